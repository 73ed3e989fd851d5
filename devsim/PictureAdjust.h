#pragma once
// The camera's brightness, contrast and saturation (commands 5 and 12) applied
// to the test picture, so a change shows in the live picture.
#include "devsim/TestPattern.h"

#include <cstdint>

namespace devsim
{

struct PictureAdjust {
    int8_t brightness = 0;    // -90..90 added to each channel
    uint8_t contrast = 96;    // 96 leaves the picture as it is
    uint8_t saturation = 127; // 127 leaves the colours as they are; 0 grey
    bool operator==(const PictureAdjust&) const = default;
    bool Neutral() const { return *this == PictureAdjust{}; }
};

void ApplyPictureAdjust(BgrImage& image, const PictureAdjust& adjust);

} // namespace devsim
