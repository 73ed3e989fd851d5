// The pipeline restart and the life-time watchdog, on a clock that runs fast.
#include "support/Eventually.h"
#include "support/StreamTestSupport.h"

#include "core/ImmediateExit.h"
#include "devlink/PipelineControl.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace streamtest;

namespace
{

// Notes its own deletion, as closing the alarm recording's file.
class WriterProbe : public CRecordFileWriterBase
{
public:
    explicit WriterProbe(std::atomic<int>& deleted) : m_deleted(deleted) {}
    ~WriterProbe() override { ++m_deleted; }

private:
    std::atomic<int>& m_deleted;
};

class StatusDialog : public RecordingDialog
{
public:
    using RecordingDialog::RecordingDialog;
    void ShowStatusText(const std::string& text) override
    {
        std::lock_guard g(m_lock);
        status = text;
    }
    std::string Status()
    {
        std::lock_guard g(m_lock);
        return status;
    }

private:
    std::mutex m_lock;
    std::string status;
};

using hxtest::Eventually;

class PipelineRestartTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        s.k.lp_MainDialog = &dialog;
        SetExitProcessHook([this](int code) { exitCode = code; });
    }
    void TearDown() override
    {
        for (hx::ThreadHandle* slot :
             {&s.k.h_ProcessControlThread, &s.k.h_ConnectionThread, &s.k.h_GetJpegImageThread,
              &s.k.h_ComposeImageDataThread, &s.k.h_ShowImageDataThread, &s.k.h_AlarmRecordThread})
            hx::StopThread(*slot, 0);
        SetExitProcessHook(nullptr);
        SetPipelineThreadFunctions(nullptr, nullptr);
        hx::Clock::Reset();
        s.k.lp_MainDialog = nullptr;
    }

    // The restart's answer, waited for in real time: on the fast clock a wait of
    // program time would be only a moment of it.
    bool RestartAnswered()
    {
        return Eventually([&] { return hx::WaitFor(s.k.h_FeedBackForResetEvent, 0) == hx::WAIT_SIGNALLED; });
    }

    // Runs the watchdog for one login's stream to its end; true when it ended
    // (in real time, bounded: a watchdog that never ends fails here).
    bool RunWatchdog(uint32_t lifeSeconds)
    {
        s.k.dw_LifeTime = lifeSeconds;
        s.k.h_ConnectionThread = hx::Worker::Start(Connection_Thread, "connection");
        s.k.h_TimerEvent->Set();
        return Eventually([&] { return s.k.h_ConnectionThread->Ended(); });
    }

    StreamKernel s;
    StatusDialog dialog{s.k};
    std::atomic<int> exitCode{-1};
};

TEST_F(PipelineRestartTest, ARestartRebuildsThePipelineWithTheWholeRingFree)
{
    hx::Clock::SetScale(50);
    std::atomic<int> deleted{0};
    std::atomic<int> alarmRuns{0};
    s.k.lp_AlarmRecordFile = new WriterProbe(deleted);
    static std::atomic<int>* runs = nullptr;
    runs = &alarmRuns;
    SetPipelineThreadFunctions([] { ++*runs; }, nullptr);
    ASSERT_EQ(s.k.h_ImageSocketBufferSemaphore->Count(), 10);

    const hx::EventHandle oldTimer = s.k.h_TimerEvent;
    s.k.h_ConnectionThread = hx::Worker::Start(Connection_Thread, "connection");
    s.k.h_ProcessControlThread = hx::Worker::Start(Process_Control_Thread, "process control");
    s.k.h_ResetGetJPEGImageEvent->Set();
    ASSERT_TRUE(RestartAnswered());

    EXPECT_EQ(deleted.load(), 1);
    EXPECT_EQ(s.k.lp_AlarmRecordFile, nullptr);
    EXPECT_EQ(s.k.h_ImageSocketBufferSemaphore->Count(), 11);
    EXPECT_EQ(s.k.w_ImageSocketWriteIndex, 0);
    EXPECT_NE(s.k.h_TimerEvent, oldTimer);
    for (hx::ThreadHandle* slot :
         {&s.k.h_GetJpegImageThread, &s.k.h_ComposeImageDataThread, &s.k.h_ShowImageDataThread,
          &s.k.h_AlarmRecordThread, &s.k.h_ConnectionThread})
        EXPECT_NE(*slot, nullptr);
    EXPECT_TRUE(Eventually([&] { return alarmRuns == 1; }));
    EXPECT_EQ(s.k.h_TelephoneHandleThread, nullptr);

    // Again: the ring stays at 11 and the restart answers each time.
    s.k.h_ResetGetJPEGImageEvent->Set();
    ASSERT_TRUE(RestartAnswered());
    EXPECT_EQ(s.k.h_ImageSocketBufferSemaphore->Count(), 11);
    EXPECT_EQ(exitCode.load(), -1);
}

TEST_F(PipelineRestartTest, WatchdogEndsTheProgramWhenTheLifeTimeIsUp)
{
    hx::Clock::SetScale(400);
    const struct {
        uint32_t lifeSeconds;
        bool ends;
        uint32_t counted; // dw_LifeTimeCounter at the end
    } cases[] = {
        {.lifeSeconds = 0xFFFFFFFFu,
         .ends = false,
         .counted = 0}, // unlimited: the watchdog ends itself after its first sleep
        {.lifeSeconds = 60, .ends = true, .counted = 60},
        {.lifeSeconds = 10, .ends = true, .counted = 30}, // shorter lives still run 30 s
    };
    for (const auto& c : cases) {
        exitCode = -1;
        dialog.ShowStatusText({});
        ASSERT_TRUE(RunWatchdog(c.lifeSeconds));
        EXPECT_EQ(s.k.dw_LifeTimeCounter.load(), c.counted) << c.lifeSeconds;
        EXPECT_EQ(exitCode.load(), c.ends ? 0 : -1) << c.lifeSeconds;
        EXPECT_EQ(dialog.Status(), c.ends ? "Life time is Up.Application shutdown later" : "");
        // The stream was asked to close first.
        EXPECT_EQ(s.k.h_NotifyGetJPEGImageThreadResetEvent->IsSet(), c.ends);
        s.k.h_NotifyGetJPEGImageThreadResetEvent->Reset();
        hx::StopThread(s.k.h_ConnectionThread, 0);
    }
}

TEST_F(PipelineRestartTest, ARestartEndsTheCountWithoutEndingTheProgram)
{
    hx::Clock::SetScale(100);
    // An hour: at this scale the restart has half a minute of real time to come first.
    s.k.dw_LifeTime = 3600;
    s.k.h_ConnectionThread = hx::Worker::Start(Connection_Thread, "connection");
    s.k.h_TimerEvent->Set();
    ASSERT_TRUE(Eventually([&] { return s.k.dw_LifeTimeCounter.load() >= 12; }));
    s.k.h_LifeTimeEndEvent->Set();
    ASSERT_TRUE(Eventually([&] { return s.k.h_ConnectionThread->Ended(); }));
    EXPECT_LT(s.k.dw_LifeTimeCounter.load(), 3600u);
    EXPECT_EQ(exitCode.load(), -1);
    EXPECT_FALSE(s.k.h_NotifyGetJPEGImageThreadResetEvent->IsSet());
}

} // namespace
