#pragma once
// The free space of the volume that holds a folder, as the recording floors
// ask for it. One query for every such check, so tests can stand in for a
// nearly full disk.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace hx
{

// Bytes the calling user may still write on the volume that holds `path`
// (blocks reserved for the super-user are not counted, as a normal user can
// never fill them); nothing when the volume cannot be asked.
std::optional<uint64_t> FreeBytesForUser(const std::string& path);

using FreeSpaceQuery = std::function<std::optional<uint64_t>(const std::string& path)>;
// Tests: answers in place of the file system; an empty query restores it.
void SetFreeSpaceQuery(FreeSpaceQuery query);

} // namespace hx
