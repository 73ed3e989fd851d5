#pragma once
// Writing the drawn picture as a JPEG file.
#include "platform/Clock.h"

#include <cstdint>
#include <string>

// "YYMMDDThhmmssCC.jpg": two digits each, CC the milliseconds modulo 100.
std::string SnapshotFileName(const hx::LocalTime& t);

enum class SnapshotResult { Written, NothingToWrite, Failed };

// Writes `pixels` (width x height, 3 bytes a pixel, rows from the top) into
// `folder` under the time's name; a name already taken gets "_1", "_2", ...
// before ".jpg". A field (`field`) is doubled to full height into `doubled`
// (kPlayImageBufferSize bytes) first. Widths other than 320, 352, 640 and 704
// write nothing. The file appears whole or not at all. `folder` gains a
// trailing '/' when it has none and is not empty; empty means the current folder.
SnapshotResult WriteSnapshot(std::string& folder, const hx::LocalTime& t, const uint8_t* pixels,
                             uint16_t width, uint16_t height, bool field, uint8_t* doubled,
                             std::string* writtenPath = nullptr);
