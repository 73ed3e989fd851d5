/*
 * Tests kernel creation and teardown through CreateKernelObject and CMirvaneApp on the scratch
 * folders. A MessageRecorder in each test collects the message ids that start-up would show, and
 * CtrlFile.ini in the program folder decides whether creation succeeds. InitInstance is expected
 * to stop after the local files because no login follows, which leaves a kernel for ExitInstance
 * to release. The cleanup test first plants threads on the kernel, to see that ExitInstance
 * signals and stops them before freeing what they read.
 */
#include "CoreFixture.h"

#include "core/MirvaneApp.h"
#include "platform/Display.h"
#include "platform/MessageBox.h"

#include <atomic>

using ::testing::Test;

class Kernel : public ScratchFolders
{
};

TEST_F(Kernel, CreateGivesInitialValuesAndReportsAMissingControlFile)
{
    hx::MessageRecorder boxes;
    // No CtrlFile.ini exists yet, so creation reports false with message 4094, but it still leaves
    // a kernel holding its initial values.
    EXPECT_FALSE(CreateKernelObject());
    EXPECT_EQ(boxes.Ids(), std::vector<uint32_t>{4094});
    CAppKernelObject* k = g_lpAppKernelObject;
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->dw_LifeTime, 0xFFFFFFFFu);
    EXPECT_EQ(k->b_DeviceType, 50);
    EXPECT_EQ(k->b_VideoStandard, 1);
    EXPECT_EQ(k->b_HotPointMode, 1);
    EXPECT_EQ(k->w_MarkerX, 50);
    EXPECT_EQ(k->w_MarkerY, 50);
    EXPECT_EQ(k->f_LoginAnimation, 1u);
    EXPECT_EQ(k->b_PreAlarmFrameCount, 2);
    EXPECT_EQ(k->b_TurboStep, 5);
    EXPECT_EQ(k->b_PtzNumber[0], 1);
    EXPECT_EQ(k->b_PtzNumber[1], 1);
    EXPECT_EQ(k->m_strVersion, "1.1.5.5");
    EXPECT_EQ(std::string(16, '\0'), std::string(reinterpret_cast<char*>(k->b_SessionKey), 16));
    EXPECT_EQ(k->dw_CtrlFileDeviceCount, 0u);
    EXPECT_EQ(k->lp_CtrlFileDevices, nullptr);
    EXPECT_TRUE(k->h_FinishLoginEvent);
    EXPECT_FALSE(k->h_StartToGetJpegImageEvent);
    EXPECT_FALSE(k->h_ConnectionThread);

    CMirvaneApp app;
    EXPECT_EQ(app.ExitInstance(), 0); // a kernel without records is released too
    EXPECT_EQ(g_lpAppKernelObject, nullptr);
}

TEST_F(Kernel, ControlFileThatOpensIsRead)
{
    // A control file with zero devices and an end marker is enough for creation to succeed with no
    // message.
    WriteText(program / "CtrlFile.ini", "[DEVICE NUMBER]\n0\n[EOF]\nEND\n");
    hx::MessageRecorder boxes;
    EXPECT_TRUE(CreateKernelObject());
    EXPECT_TRUE(boxes.Ids().empty());
}

TEST_F(Kernel, CleanUpSignalsEndEventsAndStopsThreadsBeforeFreeingWhatTheyUse)
{
    WriteText(program / "CtrlFile.ini", "[EOF]\nEND\n");
    CMirvaneApp app;
    hx::MessageRecorder boxes;
    ASSERT_FALSE(app.InitInstance()); // ends after the local files: no login yet
    CAppKernelObject* k = g_lpAppKernelObject;
    ASSERT_NE(k->lpb_ImageSocketBuffer, nullptr);
    // A ring of 11 buffers of 8192 bytes, 90112 bytes in all, which the compose thread below
    // walks.
    EXPECT_EQ(k->h_ImageSocketBufferSemaphore->Count(), 10);
    EXPECT_EQ(k->dw_ImageSocketBufferSize, 8192u);
    EXPECT_EQ(k->w_ImageSocketBufferCount, 11);

    // Threads as start-up would have them: one ends on its end event, one
    // keeps using a buffer until it is told to stop.
    k->h_EndofGetJpegImageEvent = hx::CreateAutoEvent();
    k->h_NotifyGetJPEGImageThreadResetEvent = hx::CreateAutoEvent();
    k->h_FeedBackForNotifyResetEvent = hx::CreateAutoEvent();
    // The receive thread answers the notify event, then ends on its end event.
    std::atomic<bool> endEventSeen{false};
    // The handles are copied into locals, so the thread uses them without going through k.
    hx::EventHandle end = k->h_EndofGetJpegImageEvent, notify = k->h_NotifyGetJPEGImageThreadResetEvent,
                    feedback = k->h_FeedBackForNotifyResetEvent;
    k->h_GetJpegImageThread = hx::Worker::Start([&, end, notify, feedback] {
        if (hx::WaitFor(*notify, hx::INFINITE_WAIT) != hx::WAIT_SIGNALLED) return;
        feedback->Set();
        if (hx::WaitFor(*end, hx::INFINITE_WAIT) == hx::WAIT_SIGNALLED) endEventSeen = true;
    });
    // The alarm record thread ends on its stop event, which must come before its wait.
    k->h_StopAlarmRecordEvent = hx::CreateAutoEvent();
    std::atomic<bool> alarmStopSeen{false};
    k->h_AlarmRecordThread = hx::Worker::Start([&, stop = k->h_StopAlarmRecordEvent] {
        if (hx::WaitFor(*stop, hx::INFINITE_WAIT) == hx::WAIT_SIGNALLED) alarmStopSeen = true;
    });
    uint8_t* ring = k->lpb_ImageSocketBuffer;
    std::atomic<uint32_t> sum{0};
    // Keeps reading the ring until asked to stop. If ExitInstance freed the ring first, these
    // reads would touch freed memory.
    k->h_ComposeImageDataThread = hx::Worker::Start([&, ring] {
        while (!hx::CurrentThreadStopRequested())
            sum += ring[sum % 90112];
    });

    // The flags are checked right after this call, so ExitInstance must have waited for both
    // threads to end.
    EXPECT_EQ(app.ExitInstance(), 0);
    EXPECT_TRUE(endEventSeen);
    EXPECT_TRUE(alarmStopSeen);
    EXPECT_EQ(g_lpAppKernelObject, nullptr);
    EXPECT_TRUE(boxes.Ids().empty());
}

TEST_F(Kernel, StartUpScalesByTheScreensLogicalDpiOver96)
{
    WriteText(program / "CtrlFile.ini", "[EOF]\nEND\n");
    struct Case {
        int dpi;
        float scale;
    };
    struct DpiOverride {
        // Resets the DPI override on every way out of the test, including a failed ASSERT inside
        // the loop.
        ~DpiOverride() { hx::SetLogicalDpiOverride(0); }
    } screen;
    // The scale is dpi / 96: 120 gives 1.25, 144 gives 1.5 and 72 gives 0.75.
    for (const Case c : {Case{96, 1.0f}, Case{120, 1.25f}, Case{144, 1.5f}, Case{72, 0.75f}}) {
        SCOPED_TRACE(c.dpi);
        hx::SetLogicalDpiOverride(c.dpi);
        // A new app and kernel for each DPI, released before the next one.
        CMirvaneApp app;
        hx::MessageRecorder boxes;
        ASSERT_FALSE(app.InitInstance()); // ends after the local files: no login yet
        ASSERT_NE(g_lpAppKernelObject, nullptr);
        EXPECT_FLOAT_EQ(g_lpAppKernelObject->fl_DpiScale, c.scale);
        EXPECT_EQ(app.ExitInstance(), 0);
        EXPECT_TRUE(boxes.Ids().empty());
    }
}
