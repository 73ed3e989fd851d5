#include "player/FrameTimingThread.h"

#include "platform/Clock.h"
#include "viewer/RecordFile.h"

namespace
{
// A schedule further behind than this (a slow machine at top speed) starts
// again from now instead of rushing to catch up.
constexpr uint64_t kMaxLagMs = 100;
} // namespace

uint32_t FrameDelay(uint32_t prev, uint32_t cur, double speed)
{
    if (prev == cur || prev == 0 || cur == 0 || !(speed > 0)) return 0;
    const double delta = double(uint32_t(cur - prev));
    const double delay = delta / speed;
    if (delay >= kMaxFrameDelayMs) return kMaxFrameDelayMs;
    return static_cast<uint32_t>(delay);
}

int Frame_Timing_Thread(PlayKernel& k)
{
    const hx::SemaphoreHandle own = k.h_FrameShownSemaphore;
    const hx::SemaphoreHandle read = k.h_ReadFrameSemaphore;
    const hx::SemaphoreHandle gate = k.h_ShowGateSemaphore;
    const hx::EventHandle stop = k.h_StopPlayEvent;
    for (;;) {
        if (hx::WaitForAny({stop.get(), own.get()}, hx::INFINITE_WAIT) != hx::WAIT_SIGNALLED + 1) return 1;
        RecFrameHeader header{};
        {
            auto hold = k.h_RecordFile.Hold();
            const uint64_t at = k.h_RecordFile.Position();
            if (k.h_RecordFile.Read(&header, sizeof header) != long(sizeof header)) return 1;
            if (header.dw_Magic != kRecFrameMagic) continue;
            k.h_RecordFile.Seek(at);
        }
        k.dw_PrevTimeStamp = k.dw_CurTimeStamp.load();
        k.dw_CurTimeStamp = header.dw_TimeStamp;
        const double speed = k.d_SpeedFactor.load();
        if (k.dw_PrevTimeStamp != 0 && k.dw_CurTimeStamp != 0)
            k.d_TimeDelta = double(uint32_t(k.dw_CurTimeStamp - k.dw_PrevTimeStamp));
        const uint32_t delay = FrameDelay(k.dw_PrevTimeStamp, k.dw_CurTimeStamp, speed);
        read->Release();

        // The deadline counts from the last gate opening, not from now, so the
        // time spent reading and decoding does not add up over a recording.
        uint64_t now = hx::Clock::NowMs();
        uint64_t deadline = now;
        if (delay > 0) {
            deadline = k.qw_GateOpenMs.load() + delay;
            if (deadline + kMaxLagMs < now) deadline = now;
            if (deadline > now && hx::WaitUntil(*stop, deadline) != hx::WAIT_TIMED_OUT) return 1;
        } else if (stop->IsSet()) {
            return 1;
        }
        if (!k.f_Paused.load()) {
            k.qw_GateOpenMs = deadline;
            gate->Release();
        }
    }
}
