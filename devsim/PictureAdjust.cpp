/*
 * Adjusts a BGR picture in place: saturation first mixes each channel with the pixel's luma, then
 * one 256-entry table applies contrast and brightness.
 */
#include "devsim/PictureAdjust.h"

#include <algorithm>

namespace devsim
{

void ApplyPictureAdjust(BgrImage& image, const PictureAdjust& a)
{
    if (a.Neutral()) return;
    // One table per step: contrast about mid-grey, then brightness.
    uint8_t level[256];
    for (int v = 0; v < 256; ++v)
        level[v] = static_cast<uint8_t>(std::clamp((v - 128) * a.contrast / 96 + 128 + a.brightness, 0, 255));
    uint8_t* p = image.pixels.data();
    const size_t pixels = image.pixels.size() / 3;
    for (size_t i = 0; i < pixels; ++i, p += 3) {
        const int luma = (p[0] * 29 + p[1] * 150 + p[2] * 77) >> 8;
        for (int c = 0; c < 3; ++c) {
            const int v = luma + (p[c] - luma) * a.saturation / 127;
            p[c] = level[std::clamp(v, 0, 255)];
        }
    }
}

} // namespace devsim
