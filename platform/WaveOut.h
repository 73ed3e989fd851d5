#pragma once
// Wave output: PCM buffers queued to the default audio device and played in
// order, each handed back (its done flag set, the callback told) once the
// device has taken all of it. Over SDL2's audio; SDL_AUDIODRIVER=dummy or disk
// in tests.
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>

namespace hx
{

// The wave format record as a wave file's "fmt " chunk holds its first 16 bytes.
#pragma pack(push, 1)
struct WaveFormat {
    uint16_t wFormatTag; // 1 integer PCM, 3 IEEE float
    uint16_t nChannels;
    uint32_t nSamplesPerSec;
    uint32_t nAvgBytesPerSec;
    uint16_t nBlockAlign;
    uint16_t wBitsPerSample;
};
#pragma pack(pop)
static_assert(sizeof(WaveFormat) == 16);

constexpr uint16_t kWaveFormatPcm = 1;
constexpr uint16_t kWaveFormatFloat = 3;

// One buffer to play. The owner keeps it alive and unchanged while it is queued.
struct WaveHeader {
    const uint8_t* lpData = nullptr;
    uint32_t dwBufferLength = 0;
    std::atomic<bool> fDone{false}; // set when the device hands it back
};

enum class WaveOutMessage { Open, Done, Close };
// Called on the device's own thread: Open once, Done per buffer handed back,
// Close once. It must not call back into the WaveOut.
using WaveOutCallback = void (*)(WaveOutMessage message, void* instance);

class WaveOut
{
public:
    // Opens the default output for `format`; nullptr when the format is not one
    // the device plays (integer PCM of 8 or 16 bits, float of 32, 1 to 8
    // channels, a matching block alignment) or no device opens.
    static std::unique_ptr<WaveOut> Open(const WaveFormat& format, WaveOutCallback callback, void* instance);
    // Resets and closes the device.
    ~WaveOut();
    WaveOut(const WaveOut&) = delete;
    WaveOut& operator=(const WaveOut&) = delete;

    // Queues `header` behind the others (its done flag cleared); false for an
    // empty one. One thread writes; the first write starts the device.
    bool Write(WaveHeader& header);
    // Stops playing: every queued buffer is handed back at once.
    void Reset();

private:
    WaveOut() = default;
    static void Pull(void* self, uint8_t* stream, int length);

    uint32_t m_device = 0;
    uint8_t m_silence = 0;
    bool m_bStarted = false; // the writer's thread only
    WaveOutCallback m_callback = nullptr;
    void* m_instance = nullptr;
    // Guarded by the device lock (the pull runs under it).
    std::deque<WaveHeader*> m_queue;
    uint32_t m_dwPlayed = 0; // bytes of the front buffer already taken
};

} // namespace hx
