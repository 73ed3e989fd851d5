#pragma once
#include "player/PlayKernel.h"

#include <cstdint>

constexpr uint32_t kMaxFrameDelayMs = 2000;

// How long frame `cur` waits after frame `prev`: none when the stamps are equal
// or either is 0, else their difference (modulo 2^32) divided by the speed,
// at most kMaxFrameDelayMs.
uint32_t FrameDelay(uint32_t prev, uint32_t cur, double speed);

// The pacing thread: peeks at the next frame's header, lets the reader read it,
// waits its delay and opens the show gate. Ends at the end of the file or the
// stop event; a header with a wrong magic halts playback. Returns 1.
int Frame_Timing_Thread(PlayKernel& k);
