// The window's end while workers still call into it: nothing reaches it once
// it is going, the kernel threads that call it are ended first, and the show
// thread is never left waiting for its frame.
#include "MainWindowFixture.h"

#include "core/MainDialogMessages.h"
#include "platform/Thread.h"

#include <thread>

using namespace mwtest;

namespace
{

class LifetimeTest : public MainWindowTest
{
};

// Five rounds, and each odd round also goes full screen before the window is destroyed. Both
// workers read the kernel pointer again on every pass, so they stop calling once it is cleared.
TEST_F(LifetimeTest, WorkerCallsNeverReachADestroyedWindow)
{
    const Bytes jpeg = UniformJpeg(704, 240, QColor(200, 30, 30));
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        Open<KeyPadDialog>();
        std::atomic<int> calls{0}, frames{0};
        // As the compose thread does: the pointer from the kernel, then the calls.
        k.h_ComposeImageDataThread = hx::Worker::Start([&] {
            while (!hx::CurrentThreadStopRequested()) {
                if (CMainDialogLink* d = k.lp_MainDialog.load()) {
                    // `calls & 1` alternates between 0 and 1, so the worker flips between states
                    // and layouts on each pass.
                    d->SetButtonState(1122, calls & 1);
                    d->ShowStatusText("FR:" + std::to_string(calls.load()));
                    d->PostMessage(Record_Stop_Message, 0, 1);
                    d->RepaintAll();
                    // The layout index is set before the matching switch, as the compose thread
                    // does.
                    k.w_LayoutIndex = calls & 1;
                    calls & 1 ? d->ChangeLayoutNQVGA() : d->ChangeLayoutNVGA();
                    d->RebuildPanel();
                    ++calls;
                }
            }
        });
        // And the show thread, with its frames.
        std::copy(jpeg.begin(), jpeg.end(), k.lpb_ShowImageBuffer);
        k.dw_JPEGImageBufferLength = uint32_t(jpeg.size());
        k.h_ShowImageDataThread = hx::Worker::Start([&] {
            while (!hx::CurrentThreadStopRequested()) {
                if (CMainDialogLink* d = k.lp_MainDialog.load()) {
                    d->SQShowImage();
                    // Waits at most a second for the window to finish the frame, so a lost finish
                    // event slows the loop but does not hang it.
                    if (hx::WaitFor(k.h_FinishShowImageJobEvent, 1000) == hx::WAIT_SIGNALLED) ++frames;
                }
            }
        });
        // The GUI thread has to serve for the workers' posted calls to run, and both counters must
        // pass 5 before the window goes.
        ServeUntil([&] { return calls > 5 && frames > 5; }, 10000);
        EXPECT_GT(calls.load(), 5);
        EXPECT_GT(frames.load(), 5);
        if (round % 2) dlg->OnFullScreen(); // also with the bridge call of full screen in flight

        // Destroying the window must clear the pointer and stop both kernel threads, leaving their
        // handles empty.
        dlg.reset();
        EXPECT_EQ(k.lp_MainDialog.load(), nullptr);
        EXPECT_FALSE(k.h_ComposeImageDataThread) << "ended before the window went";
        EXPECT_FALSE(k.h_ShowImageDataThread);
    }
}

// After CloseWorkerLink every worker call must do nothing. No frame is drawn, the status and the
// closed NTSC VGA size 722x608 stay, and ChangeLayoutPVGA has no effect. Still the finish event is
// signalled, so a show thread would not wait forever.
TEST_F(LifetimeTest, ClosedWindowTurnsEveryCallAwayAndStillFinishesFrames)
{
    Open();
    const Bytes jpeg = UniformJpeg(352, 240, QColor(10, 200, 10));
    dlg->CloseWorkerLink();
    EXPECT_EQ(k.lp_MainDialog.load(), nullptr);
    const uint32_t drawn = dlg->FramesDrawn();
    std::thread worker([&] {
        ShowFrame(jpeg);
        dlg->ShowStatusText("late");
        dlg->RelayoutControls();
        dlg->ChangeLayoutPVGA();
        dlg->RebuildPanel();
    });
    worker.join();
    EXPECT_EQ(hx::WaitFor(k.h_FinishShowImageJobEvent, 0), hx::WAIT_SIGNALLED);
    EXPECT_EQ(dlg->FramesDrawn(), drawn);
    EXPECT_EQ(dlg->StatusText(), "Start to get image!!");
    EXPECT_EQ(dlg->geometry().size(), QSize(722, 608));
}

TEST_F(LifetimeTest, TheAlarmRecordThreadIsToldByItsEndEventBeforeItIsStopped)
{
    Open();
    std::atomic<bool> endEventSeen{false};
    // The thread captures the stop event and waits on it with no bound. It can only end cleanly if
    // the window's end signals that event before stopping the thread.
    k.h_AlarmRecordThread = hx::Worker::Start([&, stop = k.h_StopAlarmRecordEvent] {
        if (hx::WaitFor(*stop, hx::INFINITE_WAIT) == hx::WAIT_SIGNALLED) endEventSeen = true;
    });
    dlg.reset();
    EXPECT_FALSE(k.h_AlarmRecordThread);
    EXPECT_TRUE(endEventSeen);
}

// The window's end must only unregister itself. A pointer that now names another window stays.
TEST_F(LifetimeTest, AnotherWindowRegisteredSinceIsLeftInTheKernel)
{
    Open();
    CMirvaneDlg other;
    k.lp_MainDialog = &other;
    dlg.reset();
    EXPECT_EQ(k.lp_MainDialog.load(), &other);
    // Clears the pointer before the local `other` goes out of scope.
    k.lp_MainDialog = nullptr;
}

} // namespace
