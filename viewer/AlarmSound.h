#pragma once
// The alarm sound's thread: plays one playback block of the wave file in an
// endless loop through the wave output until it is told to stop.
#include "core/WaveFile.h"
#include "platform/Sync.h"

#include <atomic>
#include <cstdint>
#include <memory>

// The wave output's callback; `instance` is the playback block. A finished
// buffer sets the block's done event, nothing else.
void WaveOutProc(hx::WaveOutMessage message, void* instance);

// Opens the output with the block's format (ends at once, silently, when that
// fails), keeps its eight buffers queued and refilled until `stop` is set or
// the worker is asked to stop, then resets and closes the device. `endedFlag`,
// when given, is cleared as the sound ends: its starter's "playing" flag.
void PlayAudioWavThread(std::shared_ptr<WavePlaybackBlock> block, hx::EventHandle stop,
                        std::atomic<uint32_t>* endedFlag);
