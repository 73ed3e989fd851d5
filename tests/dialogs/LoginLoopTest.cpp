// Runs inside the loopback-only network namespace that scripts/test makes.
#include "DialogFixture.h"

#include "app/halvex/LoginLoop.h"
#include "devlink/DeviceProtocol.h"
#include "dialogs/ConnectingDialog.h"
#include "dialogs/LoginDialog.h"
#include "platform/Sync.h"
#include "platform/Thread.h"
#include "support/LoopbackDevice.h"
#include "widgets/KdrButton.h"

#include <QLineEdit>
#include <QTest>

#include <string>

using hxtest::ModalScript;
using hxtest::TypeInto;

namespace
{

// A login reply without "TYPE": key, the text at 16, the tail from the end.
std::string LoginReply(const std::string& text)
{
    std::string r(64, '\0');
    r.replace(16, text.size(), text);
    r.replace(64 - 21, 7, "1.0.5.5");
    for (int i = 0; i < 4; ++i)
        r[64 - 13 + i] = '\xFF'; // unlimited
    r[63] = 50;
    return r;
}

// Each test gets a loopback device and login globals aimed at it. TearDown finishes the device,
// then stops every kernel thread before the fixture's own teardown.
class LoginLoopTest : public hxtest::DialogFixture
{
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        g_strUserName = "admin";
        g_strServerName = "127.0.0.1";
        g_strServerIP.clear();
        g_wServerPort = device.Port();
        g_bPortChangePending = false;
        // The login's pauses pass faster; the device's script is real time.
        hx::Clock::SetScale(5);
    }
    void TearDown() override
    {
        // The device is finished before the threads are stopped, then the dialogs' fixture tears
        // down last.
        device.Finish();
        StopEverything();
        DialogFixture::TearDown();
    }

    // As the clean-up would: end events first, then the bounded stops.
    void StopEverything()
    {
        CAppKernelObject& k = Kernel();
        // Only events that exist are set; a thread handle that was never made is left to
        // StopThread.
        for (hx::EventHandle* e : {&k.h_EndofGetJpegImageEvent, &k.h_EndofShowImageEvent})
            if (*e) (*e)->Set();
        for (hx::ThreadHandle* t :
             {&k.h_LoginThread, &k.h_ConnectionThread, &k.h_GetJpegImageThread, &k.h_ComposeImageDataThread,
              &k.h_ShowImageDataThread, &k.h_AlarmRecordThread, &k.h_TelephoneHandleThread,
              &k.h_ProcessControlThread})
            hx::StopThread(*t, 100);
    }

    // Types the password over whatever the edit holds and clicks OK. An empty password therefore
    // leaves the field empty.
    static void LogIn(RDlgLgoin& d, const char* password)
    {
        TypeInto(d.Edit(RDlgLgoin::IDC_PASSWORD), password);
        QTest::mouseClick(d.Button(RDlgLgoin::ID_OK), Qt::LeftButton);
    }

    hxtest::LoopbackDevice device;
};

} // namespace

TEST_F(LoginLoopTest, CancelEndsWithoutMessageAndWithoutAnyThread)
{
    // The loop opens the login dialog modally, and the only step presses Cancel in the first one.
    ModalScript<RDlgLgoin> script(
        {[](RDlgLgoin& d) { QTest::mouseClick(d.Button(RDlgLgoin::ID_CANCEL), Qt::LeftButton); }});
    // The loop returns 0 when it ends without a login; the success tests expect 1.
    EXPECT_EQ(RunLoginLoop(), 0);
    EXPECT_EQ(script.Seen(), 1u);
    EXPECT_TRUE(MessageIds().empty());
    // Cancel starts no login thread and opens no connection to the device, and the stored user
    // name stays.
    EXPECT_EQ(Kernel().h_LoginThread, nullptr);
    EXPECT_FALSE(device.ConnectionPending());
    EXPECT_EQ(g_strUserName, "admin");
}

TEST_F(LoginLoopTest, EmptyPasswordEndsWithMessageAndNoSecondDialog)
{
    // An empty password is caught in the dialog with 4081 and ends the loop without reopening the
    // dialog.
    ModalScript<RDlgLgoin> script({[](RDlgLgoin& d) { LogIn(d, ""); }});
    EXPECT_EQ(RunLoginLoop(), 0);
    EXPECT_EQ(script.Seen(), 1u);
    EXPECT_EQ(MessageIds(), std::vector<uint32_t>{4081});
    EXPECT_EQ(Kernel().h_LoginThread, nullptr);
}

TEST_F(LoginLoopTest, RefusedVersionShowsMessageAndTheDialogAgainWithEntriesKeptAndPasswordEmpty)
{
    // The device answers the login with a bare header carrying the version-error status.
    device.Serve({hxtest::SendBytes(hxtest::ReplyHeader(kLoginStatusVersionError, 0, 0))});
    const std::string port = std::to_string(device.Port());
    ModalScript<RDlgLgoin> script({
        [](RDlgLgoin& d) {
            TypeInto(d.Edit(RDlgLgoin::IDC_USERNAME), "operator");
            LogIn(d, "secret");
        },
        [&](RDlgLgoin& d) {
            EXPECT_EQ(d.Edit(RDlgLgoin::IDC_USERNAME)->text(), "operator");
            EXPECT_EQ(d.Edit(RDlgLgoin::IDC_PASSWORD)->text(), "");
            EXPECT_EQ(d.Edit(RDlgLgoin::IDC_SERVER)->text(), "127.0.0.1");
            EXPECT_EQ(d.Edit(RDlgLgoin::IDC_PORT)->text().toStdString(), port);
            QTest::mouseClick(d.Button(RDlgLgoin::ID_CANCEL), Qt::LeftButton);
        },
    });
    EXPECT_EQ(RunLoginLoop(), 0);
    EXPECT_EQ(script.Seen(), 2u);
    EXPECT_EQ(MessageIds(), std::vector<uint32_t>{4082});
    // After the version refusal the login result stays pending, and the typed user name and
    // resolved server address reach the globals.
    EXPECT_EQ(Kernel().w_LoginResult.load(), kLoginResultPending);
    EXPECT_EQ(Kernel().h_LoginThread, nullptr);
    EXPECT_EQ(g_strUserName, "operator");
    EXPECT_EQ(g_strServerIP, "127.0.0.1");

    const hxtest::LoopbackDevice::Seen seen = device.Finish();
    ASSERT_TRUE(seen.accepted);
    // The login text the device got: version, user and password.
    EXPECT_EQ(seen.request.substr(32, 24), std::string("1.0.0.1;operator;secret;", 24));
}

TEST_F(LoginLoopTest, ResultsGiveTheirMessageAndAnotherTry)
{
    struct Case {
        uint16_t status;
        uint32_t message;
    } const cases[] = {{.status = kLoginStatusTooManyUsers, .message = 4070},
                       {.status = kLoginStatusFailed, .message = 4039},
                       {.status = 0x8001, .message = 4040}};
    // Each case uses its own device and clears the messages, so no reply or message carries over.
    // Status 0x8001 is not a listed one and gives 4040.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        ClearMessages();
        hxtest::LoopbackDevice refusing;
        g_wServerPort = refusing.Port();
        refusing.Serve({hxtest::SendBytes(hxtest::ReplyHeader(c.status, 0, 0))});
        ModalScript<RDlgLgoin> script(
            {[](RDlgLgoin& d) { LogIn(d, "pw"); }, [](RDlgLgoin& d) { d.reject(); }});
        EXPECT_EQ(RunLoginLoop(), 0);
        EXPECT_EQ(script.Seen(), 2u);
        EXPECT_EQ(MessageIds(), std::vector<uint32_t>{c.message});
        refusing.Finish();
    }
}

TEST_F(LoginLoopTest, NoAnswerGivesLoginErrorAndSuccessEndsTheLoop)
{
    // First a device that closes without a word, then one that takes the login.
    device.Serve({hxtest::CloseEarly()});
    hxtest::LoopbackDevice second;
    ModalScript<RDlgLgoin> script({
        [](RDlgLgoin& d) { LogIn(d, "pw"); },
        [&](RDlgLgoin& d) {
            // The second device starts serving only when the second dialog opens, and the dialog
            // is pointed at it by typing its port.
            second.Serve({hxtest::SendBytes(hxtest::Reply(LoginReply("550;2;8;1;2;")))});
            TypeInto(d.Edit(RDlgLgoin::IDC_PORT), QString::number(second.Port()));
            LogIn(d, "pw");
        },
    });
    EXPECT_EQ(RunLoginLoop(), 1);
    EXPECT_EQ(script.Seen(), 2u);
    EXPECT_EQ(MessageIds(), std::vector<uint32_t>{4040});
    // The reply text "550;2;8;1;2;" gives login result 550 from its first field, and the device
    // version is read from the reply's tail.
    EXPECT_EQ(Kernel().w_LoginResult.load(), 550);
    EXPECT_EQ(Kernel().m_strDeviceVersion, "1.0.5.5");
    // The port typed in the second dialog becomes the stored server port.
    EXPECT_EQ(g_wServerPort, second.Port());
    EXPECT_EQ(g_strPassword, "pw");
    EXPECT_EQ(Kernel().h_LoginThread, nullptr);
    second.Finish();
}

TEST_F(LoginLoopTest, EscInTheConnectingDialogStopsTheLoginStillRunningAndTheNextTryStartsAfresh)
{
    // The device holds the login unanswered; Esc closes the connecting dialog meanwhile.
    device.Serve({hxtest::PauseMs(1500)});
    hxtest::LoopbackDevice second;
    bool running = false;
    ModalScript<CConnectingDialog> connecting({
        [&](CConnectingDialog& d) {
            // QTimer runs on real time, unlike the scaled login pauses. After 200 ms it records
            // whether the login thread is still running, then sends Esc to this connecting dialog.
            QTimer::singleShot(200, &d, [&, dialog = &d] {
                running = Kernel().h_LoginThread && !Kernel().h_LoginThread->Ended();
                QTest::keyClick(dialog, Qt::Key_Escape);
            });
        },
        [](CConnectingDialog&) {},
    });
    ModalScript<RDlgLgoin> script({
        [](RDlgLgoin& d) { LogIn(d, "pw"); },
        [&](RDlgLgoin& d) {
            // The stopped login's end must not close the next connecting dialog early.
            second.Serve({hxtest::PauseMs(300), hxtest::SendBytes(hxtest::Reply(LoginReply("0;2;8;1;2;")))});
            TypeInto(d.Edit(RDlgLgoin::IDC_PORT), QString::number(second.Port()));
            LogIn(d, "pw");
        },
    });
    EXPECT_EQ(RunLoginLoop(), 1);
    EXPECT_EQ(connecting.Seen(), 2u);
    EXPECT_EQ(script.Seen(), 2u);
    // The timer saw the login thread alive, so Esc did interrupt a login still running.
    EXPECT_TRUE(running);
    EXPECT_EQ(Kernel().h_LoginThread, nullptr);
    // The interrupted login gives 4040 once; the second login then succeeds with result 0.
    EXPECT_EQ(MessageIds(), std::vector<uint32_t>{4040});
    EXPECT_EQ(Kernel().w_LoginResult.load(), 0);
    second.Finish();
}

TEST_F(LoginLoopTest, SessionEventsThreadsAndMailboxComeUpInOrder)
{
    // CreateSessionEvents returns 1 when it made every event, and each starts unset.
    ASSERT_EQ(CreateSessionEvents(), 1);
    CAppKernelObject& k = Kernel();
    for (hx::EventHandle* e :
         {&k.h_StartToGetJpegImageEvent, &k.h_EndofGetJpegImageEvent, &k.h_ResetGetJPEGImageEvent,
          &k.h_FeedBackForResetEvent, &k.h_NotifyGetJPEGImageThreadResetEvent,
          &k.h_FeedBackForNotifyResetEvent, &k.h_TimerEvent, &k.h_LifeTimeEndEvent, &k.h_StopAlarmRecordEvent,
          &k.h_StartTelephoneFunEvent, &k.h_EndofTelephoneFunEvent}) {
        ASSERT_TRUE(*e);
        EXPECT_FALSE((*e)->IsSet());
    }
    // The pipeline as start-up leaves it before the login.
    ASSERT_TRUE(k.AllocatePictureBuffers());
    k.SetUpPipelineRing(false);

    ASSERT_EQ(StartWorkerThreads(), 1);
    EXPECT_TRUE(k.h_GetJpegImageThread);
    EXPECT_TRUE(k.h_ComposeImageDataThread);
    EXPECT_TRUE(k.h_ShowImageDataThread);
    for (hx::EventHandle* e :
         {&k.h_StartToShowImageEvent, &k.h_EndofShowImageEvent, &k.h_FinishShowImageJobEvent})
        EXPECT_TRUE(*e);
    ASSERT_TRUE(k.h_MessageTriggerSemaphore);
    ASSERT_TRUE(k.h_FeedBackMessageTriggerSemaphore);
    // The message semaphore starts at 0 and the feedback one at 1. Releasing the feedback one
    // again fails, so its count never goes above 1.
    EXPECT_EQ(k.h_MessageTriggerSemaphore->Count(), 0);
    EXPECT_EQ(k.h_FeedBackMessageTriggerSemaphore->Count(), 1);
    EXPECT_FALSE(k.h_FeedBackMessageTriggerSemaphore->Release());
    // Idle on their start events: nothing ended by itself.
    hx::Sleep(50);
    // After 50 the workers still wait on their start events, so none of them ended on its own.
    for (hx::ThreadHandle* t :
         {&k.h_GetJpegImageThread, &k.h_ComposeImageDataThread, &k.h_ShowImageDataThread})
        EXPECT_FALSE((*t)->Ended());
}
