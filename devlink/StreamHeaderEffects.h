#pragma once
#include "devlink/StreamFrameHeader.h"

#include <cstdint>

class CAppKernelObject;

// What the compose thread keeps between headers.
struct StreamHeaderState {
    uint32_t dwFrameCounter = 0;     // frames completed since the thread started
    uint8_t bSoundStopCountdown = 3; // frames without alarm before the sound stop
    uint8_t bLastMappedQuality = 0;  // last quality byte that mapped to 1..3
};

// Acts on one frame header: intercom, picture size, text, alarm, remote
// trigger, sound, close time, pan-tilt-zoom, channel, quality and layout.
void ApplyStreamFrameHeader(CAppKernelObject& k, const StreamFrameHeader& header, StreamHeaderState& state);
