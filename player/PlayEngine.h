#pragma once
// The engine operations of the player window: the synchronisation objects, the
// three playback threads, seeking and the small sequences the commands use.
// Each returns 1 on success and 0 on failure unless said otherwise.
#include "player/PlayKernel.h"

#include <cstdint>

class IPlayerDisplay;

constexpr uint64_t kFirstFrameOffset = 80;

// Closes any existing objects, then makes the four semaphores and the stop event.
int CreateSyncObjects(PlayKernel& k);
// Stops any threads still recorded, clears the stop event and starts the
// reader, the display and the pacing threads; sets f_Playing.
int StartPlayThreads(PlayKernel& k, IPlayerDisplay& display);
// Waits for each recorded thread to end and empties its slot; clears
// f_Playing. The caller sets the stop event first.
void StopPlayThreads(PlayKernel& k);
void CloseSyncObjects(PlayKernel& k);

// Positions the file at the header of frame n (from 0). Fails, with the file at
// the first frame, when n is not below the header's count or the walk meets a
// wrong magic, a length over the frame buffer or the end of the file.
int SeekToFrame(PlayKernel& k, uint32_t n);
// The frame a progress percent stands for, the last frame at most.
uint32_t FrameAtPercent(uint32_t percent, uint32_t frameCount);

void StopEngine(PlayKernel& k);
int StartEngine(PlayKernel& k, IPlayerDisplay& display);
// The file at the first frame, the frame number and both stamps 0.
void Rewind(PlayKernel& k);
void Resume(PlayKernel& k);
void Pause(PlayKernel& k);

enum class HeaderResult { Ok, ReadError, WrongMagic };
// Reads the 80-byte file header from the start of the open file and takes the
// frame count, the duration and the address text from it. A header shorter
// than 80 bytes is a read error and gives those of an all-zero header; the
// magic is only reported.
HeaderResult ReadRecordHeader(PlayKernel& k);
