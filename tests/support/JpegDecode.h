#pragma once
// Decodes a JPEG with the programs' own codec at the size a frame header gives.
#include "platform/Jpeg.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace hxtest
{

// The pixels, three bytes each, or nothing when the codec refuses the data.
inline std::optional<std::vector<uint8_t>> DecodeJpeg(const std::vector<uint8_t>& jpeg, int width, int height)
{
    hx::JpegProperties p;
    hx::JpegInit(&p);
    p.jpegBytes = jpeg.data();
    p.jpegSize = jpeg.size();
    std::vector<uint8_t> pixels(size_t(width) * height * 3);
    p.pixels = pixels.data();
    p.pixelsCapacity = pixels.size();
    p.pixelsWidth = width;
    p.pixelsHeight = height;
    const bool ok = hx::JpegRead(&p, hx::JpegMode::ReadImage) == hx::JPEG_OK;
    hx::JpegFree(&p);
    if (!ok) return std::nullopt;
    return pixels;
}

} // namespace hxtest
