#pragma once
// Shared pieces of the stream tests: frames built by hand, a kernel set up as
// the start-up does, and a main dialog that records what the pipeline does.
#include "core/AppKernelObject.h"
#include "core/MainDialogLink.h"
#include "devlink/StreamFrameHeader.h"
#include "devlink/StreamThreads.h"
#include "platform/Sync.h"

#include "PipelineKernel.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace streamtest
{

using Bytes = std::vector<uint8_t>;

struct FrameDesc {
    uint16_t length = 100; // JPEG bytes, FF D8 first when at least 2
    uint16_t width = 352;
    uint16_t height = 288;
    uint8_t flags = 0;
    uint8_t alarmInputs = 0;
    uint8_t channel = 1;
    uint8_t quality = kStreamQualityHigh;
    uint16_t users = 1;
    uint32_t seed = 1; // fills the JPEG body
    int sofAt = -1;    // position of an FF C0 marker in the JPEG data, -1 none
};

inline StreamFrameHeader MakeHeader(const FrameDesc& f)
{
    StreamFrameHeader h{};
    std::memset(h.bMark, kStreamFrameMarkByte, sizeof h.bMark);
    h.wJpegLength = f.length;
    h.wOnlineUsers = f.users;
    h.wHeight = f.height;
    h.wWidth = f.width;
    std::snprintf(reinterpret_cast<char*>(h.bText), sizeof h.bText, "cam%u", f.seed % 1000);
    h.bFlags = f.flags;
    h.bAlarmInputs = f.alarmInputs;
    h.bChannel = f.channel;
    h.bQuality = f.quality;
    return h;
}

// JPEG bytes of a frame: FF D8, then a body that never holds the mark byte, so
// that frames are found exactly where they were put.
inline Bytes MakeJpeg(const FrameDesc& f)
{
    Bytes jpeg(f.length);
    std::mt19937 rng(f.seed);
    for (auto& b : jpeg) {
        b = static_cast<uint8_t>(rng());
        if (b == kStreamFrameMarkByte) b = 0x2B;
    }
    if (f.length >= 1) jpeg[0] = 0xFF;
    if (f.length >= 2) jpeg[1] = 0xD8;
    if (f.sofAt >= 0 && f.sofAt + 9 <= f.length) {
        jpeg[f.sofAt] = 0xFF;
        jpeg[f.sofAt + 1] = 0xC0;
        for (int i = 5; i < 9; ++i)
            jpeg[f.sofAt + i] = 0; // lines and samples, to be patched
    }
    return jpeg;
}

inline Bytes MakeFrame(const FrameDesc& f)
{
    const StreamFrameHeader h = MakeHeader(f);
    Bytes out(reinterpret_cast<const uint8_t*>(&h), reinterpret_cast<const uint8_t*>(&h) + sizeof h);
    const Bytes jpeg = MakeJpeg(f);
    out.insert(out.end(), jpeg.begin(), jpeg.end());
    return out;
}

// Bytes free of the mark byte.
inline Bytes MakeGarbage(size_t n, uint32_t seed)
{
    Bytes g(n);
    std::mt19937 rng(seed);
    for (auto& b : g) {
        b = static_cast<uint8_t>(rng());
        if (b == kStreamFrameMarkByte) b = 0x00;
    }
    return g;
}

inline void Append(Bytes& to, const Bytes& what)
{
    to.insert(to.end(), what.begin(), what.end());
}

// The JPEG bytes as the show buffer holds them once the frame size is patched in.
inline Bytes PatchedJpeg(const FrameDesc& f)
{
    Bytes jpeg = MakeJpeg(f);
    if (f.sofAt >= 0 && f.sofAt + 9 <= f.length) {
        jpeg[f.sofAt + 5] = static_cast<uint8_t>(f.height >> 8);
        jpeg[f.sofAt + 6] = static_cast<uint8_t>(f.height);
        jpeg[f.sofAt + 7] = static_cast<uint8_t>(f.width >> 8);
        jpeg[f.sofAt + 8] = static_cast<uint8_t>(f.width);
    }
    return jpeg;
}

struct Posted {
    uint32_t message;
    intptr_t lParam;
    bool operator==(const Posted& o) const { return message == o.message && lParam == o.lParam; }
};

// The main dialog as the pipeline sees it: records every call; SQShowImage
// copies the frame out of the show buffer and finishes the job.
class RecordingDialog : public CMainDialogLink
{
public:
    explicit RecordingDialog(CAppKernelObject& k) : m_k(k) {}

    void PostMessage(uint32_t message, uintptr_t, intptr_t lParam) override
    {
        std::lock_guard g(m_mutex);
        posted.push_back({message, lParam});
    }
    void ShowStatusText(const std::string&) override {}
    void SQShowImage() override
    {
        {
            std::lock_guard g(m_mutex);
            const uint8_t* p = m_k.lpb_ShowImageBuffer;
            frames.emplace_back(p, p + m_k.dw_JPEGImageBufferLength);
        }
        m_cv.notify_all();
        m_k.h_FinishShowImageJobEvent->Set();
    }
    void ChangeLayoutNVGA() override { Call("NVGA"); }
    void ChangeLayoutNQVGA() override { Call("NQVGA"); }
    void ChangeLayoutPVGA() override { Call("PVGA"); }
    void ChangeLayoutPQVGA() override { Call("PQVGA"); }
    void RebuildPanel() override { Call("RebuildPanel"); }
    void SetButtonState(uint32_t controlId, int state) override
    {
        Call("Button " + std::to_string(controlId) + "=" + std::to_string(state));
    }
    void RepaintAll() override { Call("RepaintAll"); }

    // Waits (bounded) until `n` frames were shown.
    bool WaitForFrames(size_t n, std::chrono::milliseconds limit = std::chrono::seconds(20))
    {
        std::unique_lock lock(m_mutex);
        return m_cv.wait_for(lock, limit, [&] { return frames.size() >= n; });
    }
    std::vector<Bytes> Frames()
    {
        std::lock_guard g(m_mutex);
        return frames;
    }
    std::vector<Posted> Posts()
    {
        std::lock_guard g(m_mutex);
        return posted;
    }
    void Clear()
    {
        std::lock_guard g(m_mutex);
        posted.clear();
        calls.clear();
        frames.clear();
    }

    std::vector<Posted> posted;
    std::vector<std::string> calls;
    std::vector<Bytes> frames;

private:
    void Call(std::string what)
    {
        std::lock_guard g(m_mutex);
        calls.push_back(std::move(what));
    }

    CAppKernelObject& m_k;
    std::mutex m_mutex;
    std::condition_variable m_cv;
};

// A kernel object as the start-up leaves it for the picture pipeline: buffers,
// ring parameters, pipeline semaphores, events and the mailbox.
class StreamKernel
{
public:
    StreamKernel() : dialog(k)
    {
        g_lpAppKernelObject = &k;
        hxtest::SetUpPipelineKernel(k);
        k.lp_MainDialog = &dialog;
    }
    ~StreamKernel()
    {
        k.lp_MainDialog = nullptr;
        if (g_lpAppKernelObject == &k) g_lpAppKernelObject = nullptr;
    }
    StreamKernel(const StreamKernel&) = delete;
    StreamKernel& operator=(const StreamKernel&) = delete;

    CAppKernelObject k;
    RecordingDialog dialog;
};

// Starts the receive thread (and the compose and show threads) and the stream.
inline void StartStreamPipeline(CAppKernelObject& k, bool receiveOnly = false)
{
    k.h_GetJpegImageThread = hx::Worker::Start(Get_Image_Data_Thread, "stream-get");
    if (!receiveOnly) {
        k.h_ComposeImageDataThread = hx::Worker::Start(Compose_Image_Data_Thread, "stream-compose");
        k.h_ShowImageDataThread = hx::Worker::Start(Show_Image_Data_Thread, "stream-show");
    }
    k.h_StartToGetJpegImageEvent->Set();
}

// As the pipeline restart does it: end events first, then bounded stops.
inline void StopStreamPipeline(CAppKernelObject& k)
{
    k.h_EndofShowImageEvent->Set();
    k.h_EndofGetJpegImageEvent->Set();
    hx::StopThread(k.h_ShowImageDataThread, 500);
    hx::StopThread(k.h_ComposeImageDataThread, 500);
    hx::StopThread(k.h_GetJpegImageThread, 30);
}

} // namespace streamtest
