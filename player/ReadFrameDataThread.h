#pragma once
#include "player/PlayKernel.h"

// The reader: on each turn reads one frame record (header, data, trailer) into
// the kernel and hands it to the display thread. Ends at a short or failed read,
// a length over the frame buffer, or the stop event; returns 1.
int Read_Frame_Data_Thread(PlayKernel& k);
