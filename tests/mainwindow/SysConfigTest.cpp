// The SYSTEM CONFIG button: the fetch before the sheet, what the sheet is
// given, and what its result changes in the window and the kernel.
#include "MainWindowFixture.h"
#include "config/ConfigPeer.h"

#include "core/DeviceTypeTable.h"
#include "core/MainControlIds.h"
#include "core/MessageIds.h"
#include "viewer/SysConfigSheet.h"

using namespace mwtest;

namespace
{

class SysConfigTest : public MainWindowTest
{
protected:
    // Points the window at the local ConfigPeer, so every fetch OnSysConfig makes is answered and
    // traced by the peer.
    void SetUp() override
    {
        MainWindowTest::SetUp();
        g_strServerName = "127.0.0.1";
        g_wServerPort = peer.Port();
    }
    void TearDown() override
    {
        // Clears the runner, so no later test calls a lambda that captures this fixture.
        SetSysConfigSheetRunner({});
        MainWindowTest::TearDown();
    }

    // The sheet stand-in: records what it was given, then does `act`.
    void Install(std::function<void(SysConfigSheetRun&)> act)
    {
        // Copies run and both channel devices as the sheet receives them, before act can change
        // either; runs counts how many times the sheet was shown.
        SetSysConfigSheetRunner([this, act](QWidget*, SysConfigSheetRun& run) {
            ++runs;
            given = run;
            givenDevices[0] = k.b_ChannelDevice[0];
            givenDevices[1] = k.b_ChannelDevice[1];
            act(run);
        });
    }

    hx::MessageRecorder messages;
    hxtest::ConfigPeer peer;
    int runs = 0;
    SysConfigSheetRun given;
    uint8_t givenDevices[2] = {};
};

TEST_F(SysConfigTest, FailedFetchesShowTheirMessageAndNoSheet)
{
    CMirvaneDlg& d = Open();
    Install([](SysConfigSheetRun&) {});
    peer.RefuseType(CMD_GET_SYSTEM_CONFIG);
    d.OnSysConfig();
    peer.RefuseType(CMD_GET_ONLINE_USERS);
    d.OnSysConfig();
    // Each refused fetch gives its own message, and the sheet is never shown.
    EXPECT_EQ(messages.Ids(), (std::vector<uint32_t>{Msg::GetConfigError, Msg::GetUserDatabaseError}));
    EXPECT_EQ(runs, 0);
    // The trace holds three requests: one from the first call and two from the second, which stops
    // at the user fetch.
    EXPECT_EQ(peer.Trace(), "6 6 10");
}

// Pan-tilt-zoom channels show the sheet their own device and get the
// pan-tilt-zoom record of the device type back, unless APPLY changed the model.
TEST_F(SysConfigTest, PanTiltZoomChannelsAreRemappedByDeviceType)
{
    struct Case {
        uint8_t type;
        int result;
        bool modelChanged;
        uint8_t channel1;
        uint32_t ptz1;
    };
    // Each case starts with PTZ on for channel 0, saved device 2 and current device 8, so the
    // sheet is given 2. Afterwards channel 0 takes the record of its device type: 8 for
    // VideoServer, 11 for Mpeg2Dvr and 17 for Dvr4, even when the result is 0. When the sheet sets
    // the device to 5, that value is kept and PTZ control turns off. Channel 1, which has no PTZ,
    // stays at 3 throughout.
    const Case cases[] = {
        {.type = DeviceType::VideoServer, .result = 0, .modelChanged = false, .channel1 = 8, .ptz1 = 1},
        {.type = DeviceType::VideoServer, .result = 3, .modelChanged = false, .channel1 = 8, .ptz1 = 1},
        {.type = DeviceType::Mpeg2Dvr, .result = 2, .modelChanged = false, .channel1 = 11, .ptz1 = 1},
        {.type = DeviceType::Dvr4, .result = 3, .modelChanged = false, .channel1 = 17, .ptz1 = 1},
        {.type = DeviceType::VideoServer, .result = 3, .modelChanged = true, .channel1 = 5, .ptz1 = 0},
    };
    CMirvaneDlg& d = Open();
    for (const Case& c : cases) {
        // Labels each case as type*10+result; for example, a Dvr4 case with result 3 shows as
        // Dvr4*10+3.
        SCOPED_TRACE(int(c.type) * 10 + c.result);
        k.b_DeviceType = c.type;
        k.f_PtzControl[0] = 1;
        k.b_SavedChannelDevice[0] = 2;
        k.b_ChannelDevice[0] = 8;
        k.f_PtzControl[1] = 0;
        k.b_ChannelDevice[1] = 3;
        Install([&c, this](SysConfigSheetRun& run) {
            run.result = c.result;
            if (c.modelChanged) k.b_ChannelDevice[0] = 5;
        });
        d.OnSysConfig();
        EXPECT_EQ(givenDevices[0], 2);
        EXPECT_EQ(k.b_ChannelDevice[0], c.channel1);
        EXPECT_EQ(k.f_PtzControl[0].load(), c.ptz1);
        EXPECT_EQ(k.b_ChannelDevice[1], 3);
    }
}

TEST_F(SysConfigTest, AppliedSheetHandsBackPathsAndTurboStep)
{
    CMirvaneDlg& d = Open();
    k.b_TurboStep = 5;
    k.m_strAlarmAudioPath = "/sounds/alarm.wav";
    const std::string records = (m_out / "new-rec").string(), snaps = (m_out / "new-snap").string();
    for (const int result : {0, 3}) {
        Install([&](SysConfigSheetRun& run) {
            run.recordPath = records;
            run.snapshotPath = snaps;
            run.alarmAudioPath = "/sounds/other.wav";
            run.turboStepChoice = 8;
            run.result = result;
        });
        d.OnSysConfig();
    }
    // given holds the second run's input. The sheet sees step 5 as choice 4, and the returned
    // choice 8 becomes step 9. The alarm path is still the original, so the result-0 run applied
    // nothing; the result-3 run applied the paths and created both folders.
    EXPECT_EQ(given.turboStepChoice, 4);
    EXPECT_EQ(given.alarmAudioPath, "/sounds/alarm.wav");
    EXPECT_EQ(runs, 2);
    EXPECT_EQ(k.b_TurboStep, 9);
    EXPECT_EQ(k.m_strAlarmAudioPath.Get(), "/sounds/other.wav");
    EXPECT_TRUE(fs::is_directory(records));
    EXPECT_TRUE(fs::is_directory(snaps));
    EXPECT_EQ(k.m_strRecordPath.Get().rfind(records, 0), 0u);
}

TEST_F(SysConfigTest, RemoteTriggerChangeSetsTheKeyAndSendsAlarmForMpeg2Recorders)
{
    CMirvaneDlg& d = Open();
    // The ALARM key's command of record 15, as the control file would give it.
    CtrlFileDevice device;
    // Two command bytes for key 61, owned by a device that lives only in this test.
    uint8_t alarm[2] = {0x41, 0x4C};
    device.keys[61].count = 2;
    device.keys[61].bytes = alarm;
    device.keys[61].owner = &device;
    // The table entry is saved here so it can be restored at the end.
    CtrlFileDevice* saved = g_DeviceTypeTable[15].lp_CtrlFileDevice;
    g_DeviceTypeTable[15].lp_CtrlFileDevice = &device;

    k.b_ChannelDevice[0] = 15;
    k.b_AlarmTriggerRecord = 0;
    Install([this](SysConfigSheetRun& run) {
        k.b_AlarmTriggerRecord = 1;
        run.result = 3;
    });
    d.OnSysConfig();
    EXPECT_EQ(k.f_RemoteTriggerOn.load(), 1u);
    ASSERT_NE(d.Control(MainControl::RemoteTrigger), nullptr);
    EXPECT_EQ(d.Control(MainControl::RemoteTrigger)->toolTip(), "Q.O.L.M.(Enable)");
    // The trace gains one request after the two fetches, because record 15's trigger changed to
    // on.
    EXPECT_EQ(peer.Trace(), "6 10 11");

    // Off again on another record: the key follows, nothing is sent.
    k.b_ChannelDevice[0] = 2;
    Install([this](SysConfigSheetRun& run) {
        k.b_AlarmTriggerRecord = 0;
        run.result = 3;
    });
    d.OnSysConfig();
    EXPECT_EQ(k.f_RemoteTriggerOn.load(), 0u);
    EXPECT_EQ(d.Control(MainControl::RemoteTrigger)->toolTip(), "Q.O.L.M.(Disable)");
    EXPECT_EQ(peer.Trace(), "6 10 11 6 10");
    // Unhooks the local device and restores the entry before device leaves scope.
    device.keys[61].bytes = nullptr;
    device.keys[61].count = 0;
    g_DeviceTypeTable[15].lp_CtrlFileDevice = saved;
}

} // namespace
