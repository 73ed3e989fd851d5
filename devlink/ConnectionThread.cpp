// The account's life-time watchdog: counts whole seconds from 10 s after the
// stream of a login started, and ends the program when the life time is up.
#include "core/AppKernelObject.h"
#include "core/ImmediateExit.h"
#include "devlink/PipelineControl.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

namespace
{

constexpr uint32_t kUnlimited = 0xFFFFFFFFu;
constexpr uint32_t kFirstSleepMs = 10000;
constexpr uint32_t kShortestLifeSeconds = 30;

} // namespace

void Connection_Thread()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return;
    // A restart replaces both only after this thread ended.
    const hx::EventHandle timer = k->PipelineEvent(&CAppKernelObject::h_TimerEvent);
    const hx::EventHandle lifeTimeEnd = k->PipelineEvent(&CAppKernelObject::h_LifeTimeEndEvent);
    k->dw_LifeTimeCounter = 0;
    if (!timer || !lifeTimeEnd) return;
    if (hx::WaitFor(timer, hx::INFINITE_WAIT) != hx::WAIT_SIGNALLED) return;
    if (!hx::Sleep(kFirstSleepMs)) return;
    if (k->dw_LifeTime.load() == kUnlimited) return;

    k->dw_LifeTimeCounter = kFirstSleepMs / 1000;
    for (;;) {
        const uint32_t woken = hx::WaitFor(lifeTimeEnd, 1000);
        if (woken != hx::WAIT_TIMED_OUT) return; // ended early, or stopped
        const uint32_t counter = k->dw_LifeTimeCounter.fetch_add(1) + 1;
        if (counter >= k->dw_LifeTime.load() && counter >= kShortestLifeSeconds) break;
    }

    if (k->h_NotifyGetJPEGImageThreadResetEvent) k->h_NotifyGetJPEGImageThreadResetEvent->Set();
    if (k->h_FeedBackForNotifyResetEvent &&
        hx::WaitFor(k->h_FeedBackForNotifyResetEvent, 15000) == hx::WAIT_STOPPED)
        return;
    if (CMainDialogLink* dlg = k->lp_MainDialog.load()) {
        dlg->SetStreamText({});
        dlg->ShowStatusText("Life time is Up.Application shutdown later");
    }
    if (!hx::Sleep(5000) || !hx::Sleep(1000)) return;
    // Both recordings are closed first, so no file keeps a stale header; the
    // settings stay unwritten.
    ExitProcessAtOnce(0);
}
