#pragma once
#include "player/PlayKernel.h"

#include <cstdint>

class IPlayerDisplay;

// Progress of frame `frameNumber` of `frameCount`: 0-100, 0 for fewer than 2 frames.
uint16_t PlayPercent(uint32_t frameNumber, uint32_t frameCount);

// The display thread: decodes each frame the reader hands it, waits at the show
// gate, makes the window changes the frame calls for and draws it. A frame that
// does not decode is passed over and the cycle goes on. Returns 1 at the stop.
int Show_Frame_Data_Thread(PlayKernel& k, IPlayerDisplay& display);
