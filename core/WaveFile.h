#pragma once
// The alarm sound's wave file: its PCM data and the playback block that one
// playback of it uses (format, data, read position, eight output buffers).
#include "platform/Sync.h"
#include "platform/WaveOut.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

struct WavePlaybackBlock {
    static constexpr int kBufferCount = 8;
    static constexpr uint32_t kBufferSize = 8000;

    std::unique_ptr<hx::WaveOut> hWaveOut; // the output device while it plays
    hx::EventHandle hDoneEvent;            // h_PlayAudioWavDoneEvent, given by the starter
    hx::WaveFormat wfx{};
    std::vector<uint8_t> lpSoundData;
    uint32_t dwReadPosition = 0;
    uint32_t dwSoundSize = 0;
    hx::WaveHeader whdr[kBufferCount];
    uint8_t bBuffer[kBufferCount][kBufferSize] = {};
};

class CWaveFile
{
public:
    // The largest wave file read: far above any alarm sound, and a bound on
    // what a wrong path can make the program read.
    static constexpr size_t kMaxFileSize = 64u << 20;

    // Loads `path`, or the program folder's "alarm.wav" when `path` does not
    // open, into a new playback block. 1 when a sound was loaded: the file has
    // a "fmt " chunk of 16 bytes or more (channels and block alignment at least
    // 1) and a "data" chunk with at least one whole sample frame; 0 otherwise.
    int LoadWaveFile(const std::string& path);
    // The block of the last load; each playback keeps its own.
    std::shared_ptr<WavePlaybackBlock> Block() const { return m_pBlock; }
    const std::string& Path() const { return m_strPath; }

    // Parses a wave file's bytes into `block`; false as LoadWaveFile's 0.
    static bool ParseWave(const std::string& bytes, WavePlaybackBlock& block);
    // Fills buffer `index` with the next 8000 bytes of the sound, looping, and
    // readies its header to be queued again.
    static void FillWaveBuffer(WavePlaybackBlock& block, int index);

private:
    std::string m_strPath;
    std::shared_ptr<WavePlaybackBlock> m_pBlock;
};
