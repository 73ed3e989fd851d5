/*
 * Holds the speed names with their factors and builds the title line from the kernel's duration
 * fields and the current speed's name.
 */
#include "player/SpeedTable.h"

#include <cstdio>

// The two top speeds are faster than their names say.
const SpeedEntry SpeedTable[kSpeedCount] = {
    {"1/32", 0.03125}, {"1/16", 0.0625}, {"1/8", 0.125}, {"1/4", 0.25}, {"1/2", 0.5}, {"1", 1.0},
    {"2", 2.0},        {"4", 4.0},       {"8", 8.0},     {"16", 25.0},  {"32", 45.0},
};

std::string FormatPlayerTitle(const PlayKernel& k, uint8_t speedIndex, bool startup)
{
    // An out-of-range index falls back to the normal speed "1" instead of reading past the table.
    if (speedIndex >= kSpeedCount) speedIndex = kNormalSpeedIndex;
    char text[128];
    // %.2d pads to two digits, so 1 day 1:01:01 prints "01days 01:01:01".
    std::snprintf(text, sizeof text,
                  startup ? "Duration : %.2ddays %.2d:%.2d:%.2d %s X"
                          : "Duration : %.2ddays %.2d:%.2d:%.2d  %s X",
                  k.w_DurationDays, k.w_DurationHours, k.w_DurationMinutes, k.w_DurationSeconds,
                  SpeedTable[speedIndex].name);
    return text;
}
