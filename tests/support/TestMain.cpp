// The start of every test program. What the suite needs of its environment is
// set here, so one program run on its own, from ctest or by hand, gives the
// suite's result; a value the caller set is kept.
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    // No sound device: the alarm sounds play into SDL's dummy output.
    ::setenv("SDL_AUDIODRIVER", "dummy", 0);
    // No display: windows, this program's and the programs it starts, are drawn offscreen.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
