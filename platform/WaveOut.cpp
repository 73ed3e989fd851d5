#include "platform/WaveOut.h"

#include <SDL.h>

#include <cstring>

namespace hx
{

namespace
{

// The audio subsystem is started and stopped per device; SDL's init calls are
// not safe from two threads at once.
std::mutex g_sdlInit;

SDL_AudioFormat SdlFormatOf(const WaveFormat& f)
{
    if (f.wFormatTag == kWaveFormatPcm && f.wBitsPerSample == 8) return AUDIO_U8;
    if (f.wFormatTag == kWaveFormatPcm && f.wBitsPerSample == 16) return AUDIO_S16LSB;
    if (f.wFormatTag == kWaveFormatFloat && f.wBitsPerSample == 32) return AUDIO_F32LSB;
    return 0;
}

} // namespace

std::unique_ptr<WaveOut> WaveOut::Open(const WaveFormat& format, WaveOutCallback callback, void* instance)
{
    const SDL_AudioFormat sdlFormat = SdlFormatOf(format);
    if (!sdlFormat || format.nChannels < 1 || format.nChannels > 8 || format.nSamplesPerSec < 1000 ||
        format.nSamplesPerSec > 384000 ||
        format.nBlockAlign != format.nChannels * (format.wBitsPerSample / 8))
        return nullptr;

    std::unique_ptr<WaveOut> out(new WaveOut);
    out->m_callback = callback;
    out->m_instance = instance;
    {
        std::lock_guard lock(g_sdlInit);
        if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
            SDL_TLSCleanup();
            return nullptr;
        }
        SDL_AudioSpec want{};
        want.freq = int(format.nSamplesPerSec);
        want.format = sdlFormat;
        want.channels = uint8_t(format.nChannels);
        want.samples = 1024;
        want.callback = [](void* self, Uint8* stream, int length) { Pull(self, stream, length); };
        want.userdata = out.get();
        SDL_AudioSpec have{};
        // No changes allowed: SDL converts, so the buffers play as they are.
        out->m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
        if (out->m_device == 0) {
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
            SDL_TLSCleanup();
            return nullptr;
        }
        out->m_silence = have.silence;
    }
    if (callback) callback(WaveOutMessage::Open, instance);
    return out;
}

WaveOut::~WaveOut()
{
    if (m_device == 0) return; // never opened
    Reset();
    {
        std::lock_guard lock(g_sdlInit);
        // Waits for a pull still running.
        SDL_CloseAudioDevice(m_device);
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    // What SDL keeps for this thread (its error text) goes with the device:
    // SDL frees it only for threads of its own. Failed opens do the same.
    SDL_TLSCleanup();
    if (m_callback) m_callback(WaveOutMessage::Close, m_instance);
}

bool WaveOut::Write(WaveHeader& header)
{
    if (!header.lpData || header.dwBufferLength == 0) return false;
    header.fDone = false;
    SDL_LockAudioDevice(m_device);
    m_queue.push_back(&header);
    SDL_UnlockAudioDevice(m_device);
    // Playing starts with the first buffer, so nothing plays before the sound.
    if (!m_bStarted) {
        m_bStarted = true;
        SDL_PauseAudioDevice(m_device, 0);
    }
    return true;
}

void WaveOut::Reset()
{
    SDL_LockAudioDevice(m_device);
    std::deque<WaveHeader*> returned;
    returned.swap(m_queue);
    m_dwPlayed = 0;
    for (WaveHeader* h : returned)
        h->fDone = true;
    SDL_UnlockAudioDevice(m_device);
    if (m_callback)
        for (size_t i = 0; i < returned.size(); ++i)
            m_callback(WaveOutMessage::Done, m_instance);
}

void WaveOut::Pull(void* self, uint8_t* stream, int length)
{
    auto* out = static_cast<WaveOut*>(self);
    size_t left = size_t(length);
    while (left > 0) {
        if (out->m_queue.empty()) {
            // Ran dry: silence until the next buffer comes.
            std::memset(stream, out->m_silence, left);
            return;
        }
        WaveHeader* h = out->m_queue.front();
        const size_t take = std::min<size_t>(left, h->dwBufferLength - out->m_dwPlayed);
        std::memcpy(stream, h->lpData + out->m_dwPlayed, take);
        stream += take;
        left -= take;
        out->m_dwPlayed += uint32_t(take);
        if (out->m_dwPlayed == h->dwBufferLength) {
            out->m_queue.pop_front();
            out->m_dwPlayed = 0;
            h->fDone = true;
            if (out->m_callback) out->m_callback(WaveOutMessage::Done, out->m_instance);
        }
    }
}

} // namespace hx
