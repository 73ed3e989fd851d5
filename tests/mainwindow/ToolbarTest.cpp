// The toolbar's commands: resolution and quality against halvex-devsim, the
// manual recording's name and its disk floor, connect and disconnect, and the
// relogin while the device is away.
#include "SessionFixture.h"

#include "devlink/ReLoginThread.h"
#include "platform/DiskSpace.h"
#include "support/NullDialogLink.h"

using namespace mwtest;

namespace
{

// The free space of every volume, as the test sets it.
class FreeSpace
{
public:
    FreeSpace()
    {
        hx::SetFreeSpaceQuery(
            [this](const std::string&) { return std::optional<uint64_t>(megabytes.load() << 20); });
    }
    ~FreeSpace() { hx::SetFreeSpaceQuery({}); }
    std::atomic<uint64_t> megabytes{1000};
};

class ToolbarTest : public SessionTest
{
protected:
    // The device drops the stream and the relogin comes back with `account`, at
    // `userLevel`, its rights and faces applied.
    void ReLogInAs(StatusLogDialog& d, const char* account, uint8_t userLevel)
    {
        // The stream of the last login runs, so that the drop ends it. The last
        // relogin read its account before its login took, and the next one is
        // started under the slot's lock that this stop takes after the change.
        const uint32_t drawn = d.FramesDrawn();
        ASSERT_TRUE(ServeUntil([&] { return d.FramesDrawn() > drawn + 2; })) << sim.Log();
        g_strUserName = g_strPassword = account;
        RestartReLoginThread(false);
        d.ClearLoads();
        ASSERT_EQ(sim.Control("drop"), "ok");
        ASSERT_TRUE(ServeUntil([&] {
            return k.b_UserLevel.load() == userLevel && k.f_Receiving.load() == 1;
        })) << sim.Log();
        EXPECT_TRUE(ServeUntil([&] { return d.LoadsOf(MainControl::SysConfig).size() == 1; }));
        DrainUi();
    }
};
using RecordButtonTest = MainWindowTest;

TEST(ReLoginBackOffTest, GrowsEveryTwoThousandFailuresUpToAMinute)
{
    const struct {
        uint64_t failed;
        uint32_t ms;
    } cases[] = {{.failed = 0, .ms = 3000},      {.failed = 1999, .ms = 3000},
                 {.failed = 2000, .ms = 6000},   {.failed = 4000, .ms = 9000},
                 {.failed = 38000, .ms = 60000}, {.failed = UINT64_MAX, .ms = 60000}};
    for (const auto& c : cases)
        EXPECT_EQ(ReLoginBackOffMs(c.failed), c.ms) << c.failed;
}

// The status kinds a worker posts to the window.
class StatusKinds : public hxtest::NullDialogLink
{
public:
    void PostMessage(uint32_t message, uintptr_t, intptr_t lParam) override
    {
        if (message == Show_Status_Message) kinds.push_back(lParam);
    }
    std::vector<intptr_t> kinds;
};

TEST(ReLoginOutageAlarmTest, SoundsFromThirtySecondsForASupervisorOnARecorderInRemoteTriggerMode)
{
    struct Case {
        const char* what;
        uint64_t elapsed = 30;
        uint16_t loginLevel = 0;
        uint8_t deviceType = 132;
        uint32_t remoteTrigger = 1;
        uint32_t sounding = 0;
        bool probeFailed = false;
        uint32_t gatewayReachable = 0;
        bool gatewayState = false; // kind 8 posted
        bool sound = false;        // mailbox code 4 written
    };
    const Case cases[] = {
        {.what = "29 s", .elapsed = 29},
        {.what = "30 s", .sound = true},
        {.what = "below the supervisor", .loginLevel = 500},
        {.what = "a guest", .loginLevel = 600},
        {.what = "a video server", .deviceType = 50},
        {.what = "remote trigger off", .remoteTrigger = 0},
        {.what = "the sound already plays", .sounding = 1},
        {.what = "a failed probe", .probeFailed = true, .gatewayState = true, .sound = true},
        {.what = "a failed probe, the gateway answered since",
         .probeFailed = true,
         .gatewayReachable = 1,
         .gatewayState = true},
        {.what = "a failed probe at 29 s", .elapsed = 29, .probeFailed = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CAppKernelObject k;
        ASSERT_TRUE(k.CreateMailboxSemaphores());
        StatusKinds window;
        k.lp_MainDialog = &window;
        k.w_LoginLevel = c.loginLevel;
        k.b_DeviceType = c.deviceType;
        k.f_RemoteTriggerOn = c.remoteTrigger;
        k.f_LinkLostAudioPlaying = c.sounding;
        k.f_GatewayReachable = c.gatewayReachable;
        g_lpAppKernelObject = &k;
        EXPECT_TRUE(ReLoginOutageAlarm(c.elapsed, c.probeFailed));
        g_lpAppKernelObject = nullptr;
        EXPECT_EQ(window.kinds,
                  c.gatewayState ? std::vector<intptr_t>{kStatusGatewayState} : std::vector<intptr_t>{});
        // The mailbox holds code 4, or nothing was written into it.
        EXPECT_EQ(k.h_MessageTriggerSemaphore->Count(), c.sound ? 1 : 0);
        if (c.sound) {
            EXPECT_EQ(k.dw_MessageTriggerCode.load(), uint32_t(Start_Alarm_Audio_Message));
        }
    }
}

TEST_F(RecordButtonTest, TheRecordingIsNamedByTheTimeWithOrWithoutATrailingSeparator)
{
    const hx::LocalTime at{2026, 3, 2, 9, 7, 5, 4, 0};
    hx::Clock::SetLocalOverride(&at);
    CMirvaneDlg& d = Open();
    k.f_LinkActive = 1;
    const std::string folder = k.m_strRecordPath.Get();
    for (const std::string& path : {folder, folder + "/"}) {
        k.m_strRecordPath = path;
        d.OnSave();
        ASSERT_EQ(k.f_Recording.load(), 1u);
        const std::string expected = folder + "/260309T070504.hxr";
        // The second start of the same second gets the writer's own suffix.
        EXPECT_EQ(k.m_strRecordFile.Get().rfind(folder + "/260309T070504", 0), 0u) << k.m_strRecordFile.Get();
        EXPECT_TRUE(fs::exists(k.m_strRecordFile.Get()));
        if (path == folder) {
            EXPECT_EQ(k.m_strRecordFile.Get(), expected);
        }
        d.OnSave();
        EXPECT_EQ(k.f_Recording.load(), 0u);
    }
    EXPECT_TRUE(messages.Ids().empty());
}

TEST_F(RecordButtonTest, ThirtyMegabytesAreTheFloorOfANewRecording)
{
    FreeSpace space;
    CMirvaneDlg& d = Open();
    k.f_LinkActive = 1;
    space.megabytes = 29;
    d.OnSave();
    EXPECT_EQ(k.f_Recording.load(), 0u);
    EXPECT_EQ(messages.Ids(), std::vector<uint32_t>{4068});
    EXPECT_TRUE(fs::is_empty(k.m_strRecordPath.Get()));

    space.megabytes = 30;
    d.OnSave();
    EXPECT_EQ(k.f_Recording.load(), 1u);
    EXPECT_EQ(d.m_btnRecord.ImageIndex(), 1);
    EXPECT_EQ(d.m_btnRecord.toolTip(), "RECORDING");

    // Not connected: message 4085, nothing starts.
    d.OnSave();
    messages.Clear();
    k.f_LinkActive = 0;
    d.OnSave();
    EXPECT_EQ(k.f_Recording.load(), 0u);
    EXPECT_EQ(messages.Ids(), std::vector<uint32_t>{4085});
}

TEST_F(ToolbarTest, ResolutionAndQualityCycleAndComeBackWhenTheDeviceRefuses)
{
    StatusLogDialog& d = StartSession({"--resolution", "352x240", "--fps", "30"});
    ASSERT_TRUE(ServeUntil([&] { return d.FramesDrawn() >= 3; })) << sim.Log();
    ASSERT_EQ(g_iImageResolution, 2);

    d.OnResol();
    EXPECT_EQ(g_iImageResolution, 1);
    // The stream's frames then change the layout.
    ASSERT_TRUE(ServeUntil([&] { return k.w_LayoutIndex.load() == 0; })) << sim.Log();

    ASSERT_EQ(sim.Control("refuse failed 3"), "ok");
    d.OnResol();
    EXPECT_EQ(g_iImageResolution, 1);
    EXPECT_EQ(d.Control(MainControl::Resolution)->ImageIndex(), 0);
    EXPECT_EQ(messages.Ids(), std::vector<uint32_t>{4066});

    messages.Clear();
    ASSERT_EQ(k.b_ImageQuality.load(), 1);
    d.OnQuility();
    EXPECT_EQ(k.b_ImageQuality.load(), 2);
    EXPECT_TRUE(messages.Ids().empty());
    ASSERT_TRUE(ServeUntil([&] { return d.Control(MainControl::Quality)->ImageIndex() == 1; }));
    ASSERT_EQ(sim.Control("refuse failed 4"), "ok");
    d.OnQuility();
    // The device keeps quality 2, and so do the setting and the button.
    EXPECT_EQ(k.b_ImageQuality.load(), 2);
    EXPECT_EQ(d.Control(MainControl::Quality)->ImageIndex(), 1);
    EXPECT_EQ(messages.Ids(), std::vector<uint32_t>{4011});

    // A resolution the button does not know sends nothing.
    messages.Clear();
    g_iImageResolution = 0;
    d.OnResol();
    EXPECT_EQ(g_iImageResolution, 0);
    EXPECT_TRUE(messages.Ids().empty());
}

TEST_F(ToolbarTest, DisconnectAndConnectGoOnWithTheSameRecording)
{
    StatusLogDialog& d = StartSession({"--resolution", "352x240", "--fps", "50"});
    ASSERT_TRUE(ServeUntil([&] { return d.FramesDrawn() >= 3; })) << sim.Log();
    d.OnSave();
    const fs::path file = k.m_strRecordFile.Get();
    ASSERT_TRUE(RecordMore(5));

    d.OnLogin();
    EXPECT_EQ(k.f_LinkActive.load(), 0u);
    EXPECT_EQ(d.StatusText(), "DISCONNECT!!");
    EXPECT_EQ(d.m_btnConnect.ImageIndex(), 1);
    EXPECT_EQ(d.m_pRecordWriter, nullptr);
    EXPECT_EQ(k.f_Recording.load(), 1u);
    EXPECT_EQ(k.f_ResumeRecording.load(), 1u);
    const uint32_t drawn = d.FramesDrawn();
    Serve(300);
    EXPECT_LE(d.FramesDrawn(), drawn + 1) << "the stream stopped";

    d.OnLogin();
    EXPECT_TRUE(d.Saw("CONNECT!!"));
    ASSERT_TRUE(ServeUntil([&] { return k.f_ResumeRecording.load() == 0 && k.f_Receiving.load() == 1; }));
    ASSERT_TRUE(RecordMore(5));
    EXPECT_EQ(d.m_btnConnect.ImageIndex(), 0);
    EXPECT_EQ(k.m_strRecordFile.Get(), file.string());
    d.OnSave();
    EXPECT_EQ(Recordings(), std::vector<fs::path>{file});
    ExpectWholeAndContinuous(file);
}

TEST_F(ToolbarTest, WhileTheDeviceIsAwayTheRelogInTriesAgainAndTellsTheStatusLine)
{
    // The relogin's waits of seconds pass twenty times faster.
    hx::Clock::SetScale(20);
    StatusLogDialog& d = StartSession({"--resolution", "352x240", "--fps", "30", "--device-type", "132"});
    ASSERT_TRUE(ServeUntil([&] { return d.FramesDrawn() >= 3; })) << sim.Log();
    // A supervisor watching a recorder in remote-trigger mode, no gateway to ask.
    AlarmSoundFile();
    k.dw_ConnectionCheckIP = 0;
    ASSERT_EQ(sim.Control("trigger on"), "ok");
    ASSERT_TRUE(ServeUntil([&] { return k.f_RemoteTriggerOn.load() == 1; }));

    d.ClearTexts();
    ASSERT_EQ(sim.Control("away on"), "ok");
    ASSERT_TRUE(ServeUntil([&] { return d.Saw("Login process is failed,wait a moment !!"); })) << sim.Log();
    // The first minute's count stands only three seconds of real time at this
    // scale: looked for among the texts shown, not in the one standing now.
    ASSERT_TRUE(ServeUntil([&] { return d.SawStarting("ESCAPED TIME:  00:"); }));
    EXPECT_EQ(d.m_btnConnect.ImageIndex(), 1);
    // After 30 s of outage the link-lost alarm sounds.
    ASSERT_TRUE(ServeUntil([&] { return k.f_LinkLostAudioPlaying.load() == 1; }));

    ASSERT_EQ(sim.Control("away off"), "ok");
    ASSERT_TRUE(ServeUntil([&] { return k.f_Receiving.load() == 1 && d.m_btnConnect.ImageIndex() == 0; }));
    // The login stops it again.
    ASSERT_TRUE(ServeUntil([&] { return k.f_LinkLostAudioPlaying.load() == 0; }));
    const uint32_t drawn = d.FramesDrawn();
    ASSERT_TRUE(ServeUntil([&] { return d.FramesDrawn() > drawn + 3; }));
}

// The face a button shows is the top-left of `file` from the skin folder.
bool ShowsFile(CKdrButton& button, const char* file)
{
    const QImage face = button.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage image = QImage(QString::fromUtf8(file)).convertToFormat(QImage::Format_RGB32);
    return !image.isNull() && face == image.copy(0, 0, face.width(), face.height());
}

TEST_F(ToolbarTest, ARelogInAtAnotherLevelAppliesItsRightsAndTheirFaces)
{
    StatusLogDialog& d = StartSession({"--resolution", "352x240", "--fps", "30"});
    ASSERT_TRUE(ServeUntil([&] { return d.FramesDrawn() >= 3; })) << sim.Log();
    ASSERT_TRUE(d.m_btnRecord.isEnabled());

    struct Step {
        const char* account;
        uint8_t userLevel;
        bool allowed; // record, configuration, resolution
        const char* recordFace;
        const char* configFace;
    };
    const Step steps[] = {
        {.account = "guest",
         .userLevel = 2,
         .allowed = false,
         .recordFace = "BMP/Record_Button_n.bmp",
         .configFace = "BMP/system_setting_n.bmp"},
        {.account = "admin",
         .userLevel = 0,
         .allowed = true,
         .recordFace = "BMP/Record_Button.bmp",
         .configFace = "BMP/system_setting.bmp"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.account);
        ReLogInAs(d, s.account, s.userLevel);
        EXPECT_EQ(d.m_btnRecord.isEnabled(), s.allowed);
        EXPECT_EQ(d.m_btnSysConfig.isEnabled(), s.allowed);
        EXPECT_EQ(d.m_btnResolution.isEnabled(), s.allowed);
        EXPECT_TRUE(d.m_btnConnect.isEnabled());
        EXPECT_TRUE(ShowsFile(d.m_btnRecord, s.recordFace));
        EXPECT_TRUE(ShowsFile(d.m_btnSysConfig, s.configFace));
        // The states stay: connected, VGA or QVGA as the stream has it.
        EXPECT_EQ(d.m_btnConnect.ImageIndex(), 0);
        EXPECT_EQ(d.m_btnResolution.ImageIndex(), g_iImageResolution == 2 ? 1 : 0);
    }
}

// On a four-channel recorder the power key is the supervisor's: a relogin at
// another level shows or hides it as the start does.
TEST_F(ToolbarTest, ARelogInAtAnotherLevelShowsThePowerKeyOnlyToASupervisor)
{
    StatusLogDialog& d = StartSession({"--resolution", "352x240", "--fps", "30", "--device-type", "115"});
    ASSERT_TRUE(ServeUntil([&] { return d.FramesDrawn() >= 3; })) << sim.Log();
    d.show();
    DrainUi();
    ASSERT_TRUE(d.m_btnPower.isVisible());
    for (const auto& [account, level, shown] :
         {std::tuple{"guest", 2, false}, std::tuple{"admin", 0, true}}) {
        SCOPED_TRACE(account);
        ReLogInAs(d, account, uint8_t(level));
        EXPECT_EQ(d.m_btnPower.isVisible(), shown);
    }
}

TEST_F(ToolbarTest, ARecordingThatCannotGoOnForLackOfDiskEndsWithMessage4068)
{
    FreeSpace space;
    StatusLogDialog& d = StartSession({"--resolution", "352x240", "--fps", "50"});
    ASSERT_TRUE(ServeUntil([&] { return d.FramesDrawn() >= 3; })) << sim.Log();
    d.OnSave();
    ASSERT_TRUE(RecordMore(3));
    d.OnLogin(); // disconnect: the file closes, to be continued
    space.megabytes = 29;
    d.OnLogin();
    ASSERT_TRUE(ServeUntil([&] { return k.f_ResumeRecording.load() == 0 && k.f_Receiving.load() == 1; }));
    EXPECT_EQ(k.f_Recording.load(), 0u);
    EXPECT_EQ(d.m_pRecordWriter, nullptr);
    EXPECT_EQ(messages.Ids(), std::vector<uint32_t>{4068});
}

} // namespace
