#pragma once
// The eleven playback speeds and the title line that names the current one.
#include "player/PlayKernel.h"

#include <cstdint>
#include <string>

struct SpeedEntry {
    const char* name;
    double factor;
};

constexpr int kSpeedCount = 11;
constexpr uint8_t kNormalSpeedIndex = 5;
extern const SpeedEntry SpeedTable[kSpeedCount];

// "Duration : 01days 01:01:01  1 X"; the start-up form has one blank before the
// speed name, every later title two.
std::string FormatPlayerTitle(const PlayKernel& k, uint8_t speedIndex, bool startup = false);
