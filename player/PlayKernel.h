#pragma once
// All playback state of one player window: the open recording, the three
// playback threads and the objects that hand each frame on, the frame last
// read and the picture last drawn.
#include "platform/Clock.h"
#include "platform/Sync.h"
#include "platform/Thread.h"
#include "player/PlayFile.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

constexpr uint32_t kPlayFrameBufferSize = 1024000;
constexpr uint32_t kPlayImageBufferSize = 1536000;

struct PlayRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
};

struct PlayKernel {
    PlayKernel();
    ~PlayKernel();
    PlayKernel(const PlayKernel&) = delete;
    PlayKernel& operator=(const PlayKernel&) = delete;

    // Allocates the three buffers; false when memory is short.
    bool AllocateBuffers();

    CPlayFile h_RecordFile;
    hx::ThreadHandle h_ReadFrameThread;
    hx::ThreadHandle h_ShowFrameThread;
    hx::ThreadHandle h_FrameTimingThread;
    hx::SemaphoreHandle h_ReadFrameSemaphore;
    hx::SemaphoreHandle h_FrameReadySemaphore;
    hx::SemaphoreHandle h_ShowGateSemaphore;
    hx::SemaphoreHandle h_FrameShownSemaphore;
    hx::EventHandle h_StopPlayEvent;

    std::string m_strRecordIP;
    // Size of the last drawn picture and whether it was a field drawn at double
    // height; under the window's frame lock.
    uint16_t w_FrameWidth = 0;
    uint16_t w_FrameHeight = 0;
    bool f_FrameIsField = false;
    // Time, code, channel and percent of the drawn picture (the reader is a
    // frame ahead by then), so it can be drawn again; under the lock.
    hx::LocalTime st_ShownFrameTime{};
    uint8_t b_ShownResolution = 0;
    uint8_t b_ShownChannel = 0;
    uint16_t w_ShownPercent = 0;

    std::atomic<uint32_t> dw_FrameCount{0};
    uint16_t w_DurationDays = 0;
    uint16_t w_DurationHours = 0;
    uint16_t w_DurationMinutes = 0;
    uint16_t w_DurationSeconds = 0;

    // The frame last read: written by the reader before it hands the frame on.
    hx::LocalTime st_FrameTime{};
    uint8_t b_FrameResolution = 0;
    uint8_t b_FrameChannel = 0;
    uint8_t b_LastResolution = 0;
    std::atomic<double> d_SpeedFactor{1.0};
    double d_TimeDelta = 0;
    std::atomic<uint32_t> dw_FrameNumber{0};
    std::atomic<uint32_t> dw_PrevTimeStamp{0};
    std::atomic<uint32_t> dw_CurTimeStamp{0};
    uint32_t dw_FrameLength = 0;
    // Program time of the last opening of the show gate: the next frame's
    // deadline counts from it, so the schedule does not drift.
    std::atomic<uint64_t> qw_GateOpenMs{0};

    std::unique_ptr<uint8_t[]> lpb_FrameBuffer;
    std::unique_ptr<uint8_t[]> lpb_DoubledImage;
    std::unique_ptr<uint8_t[]> lpb_LastImage;

    std::atomic<uint16_t> w_PlayLayout{0};
    std::atomic<bool> f_FullScreen{false};
    std::atomic<bool> f_FullScreenPending{false};
    // The window covers the work area; set and cleared on the window thread only.
    std::atomic<bool> f_FullScreenShown{false};
    PlayRect rc_WorkArea;
    std::atomic<bool> f_Paused{false};
    std::atomic<bool> f_Playing{false};
    std::atomic<bool> f_ShowOsd{true};
    std::string sz_DesktopPath;
    uint16_t w_DpiX = 96;
    uint16_t w_DpiY = 96;
    float flt_DpiScale = 1.0f;
};
