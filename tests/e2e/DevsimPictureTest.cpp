// The simulator's test picture and the player's on-screen texts: the rows where
// the player draws its own are a dark ground, clear of the texts the simulator
// burns in.
#include "devsim/TestPattern.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace
{

using devsim::FrameSize;

// Rows of the picture as the player shows it (w x h): one line of text of
// 12-pixel characters from row 10 down, and one from row h - 20 down.
bool PlayerTextRow(int row, int h)
{
    return (row >= 10 && row < 26) || (row >= h - 20 && row < h - 4);
}

TEST(DevsimPicture, ThePlayersTextRowsAreDarkAndClearOfTheBurnedInTexts)
{
    const FrameSize sizes[] = {{704, 288}, {352, 288}, {704, 240}, {352, 240}, {640, 240}, {320, 240}};
    for (const FrameSize size : sizes) {
        for (const bool alarm : {false, true}) {
            SCOPED_TRACE(std::to_string(size.width) + "x" + std::to_string(size.height) +
                         (alarm ? " alarm" : ""));
            devsim::BgrImage image;
            devsim::PatternInfo info;
            info.frame = 4321;
            info.time = {2026, 12, 3, 16, 23, 59, 58, 0};
            info.size = size;
            info.alarm = alarm;
            devsim::DrawTestPattern(image, info);
            // A field (the full-width pictures) is shown at twice its rows.
            const int shown = size.width >= 640 ? 2 : 1;
            const int h = size.height * shown;
            // The texts' plates are the one place of this exact grey.
            int top = 0, bottom = 0;
            for (int y = 0; y < image.height; ++y)
                for (int x = 0; x < image.width; ++x) {
                    const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 3];
                    if (p[0] != 24 || p[1] != 24 || p[2] != 24) continue;
                    (y < image.height / 2 ? top : bottom) += 1;
                    for (int r = y * shown; r < (y + 1) * shown; ++r)
                        ASSERT_FALSE(PlayerTextRow(r, h)) << "a text plate at " << x << "," << y;
                }
            EXPECT_GT(top, 0) << "the channel and time";
            EXPECT_GT(bottom, 0) << "the size";
            // Under the player's texts, all across: neither the bars, the
            // checkerboard, the moving bar nor the alarm's frame.
            int dark = 0;
            for (int y = 0; y < image.height; ++y) {
                if (!PlayerTextRow(y * shown, h) && !PlayerTextRow(y * shown + shown - 1, h)) continue;
                for (int x = 0; x < image.width; ++x) {
                    const uint8_t* p = &image.pixels[(size_t(y) * image.width + x) * 3];
                    ASSERT_LE(std::max({p[0], p[1], p[2]}), 48)
                        << "a light pixel at " << x << "," << y << ": " << int(p[2]) << "," << int(p[1])
                        << "," << int(p[0]);
                    ++dark;
                }
            }
            EXPECT_EQ(dark, 32 / shown * size.width) << "the rows of both texts";
        }
    }
}

} // namespace
