#pragma once
// The picture the simulated camera sees: colour bars, a moving bar and a moving
// checkerboard, with the time, the channel, a frame counter and the size drawn
// in, so a viewer shows at a glance that frames arrive live and in order.
#include "devsim/SimOptions.h"
#include "platform/Clock.h"

#include <cstdint>
#include <string>
#include <vector>

namespace devsim
{

// Three bytes a pixel (blue, green, red), rows from the top, no padding.
struct BgrImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    void Resize(int w, int h);
};

struct PatternInfo {
    uint32_t frame = 0;
    int channel = 1;
    hx::LocalTime time{};
    FrameSize size{};
    bool alarm = false; // drawn with a red frame and "ALARM"
};

void DrawTestPattern(BgrImage& image, const PatternInfo& info);

// Draws `text` (digits, ':', '#', '.', '-', ' ', 'A', 'C', 'H', 'L', 'M', 'R', 'x') at x, y with
// 5x7 glyphs scaled by `scale`, clipped to the image. Other characters are blank.
void DrawText(BgrImage& image, int x, int y, int scale, const std::string& text, uint8_t b, uint8_t g,
              uint8_t r);
// Pixel width of `text` as DrawText draws it.
int TextWidth(const std::string& text, int scale);

} // namespace devsim
