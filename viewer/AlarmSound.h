#pragma once
// The alarm sound's two halves, which the main window's start sequence calls:
// loading the wave file and the thread that plays it.
#include "platform/Sync.h"

#include <string>

class CAppKernelObject;

// Loads the wave file at `path` into the kernel's m_WaveFile; false when it
// cannot be read.
bool LoadAlarmWaveFile(CAppKernelObject& k, const std::string& path);

// Plays m_WaveFile until `stop` is set or the thread is asked to stop, then
// sets `done`.
void PlayAudioWavThread(hx::EventHandle stop, hx::EventHandle done);
