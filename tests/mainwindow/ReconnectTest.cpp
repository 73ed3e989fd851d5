// The window against halvex-devsim through a lost link: the stream ends during a
// manual recording, the message thread restarts the pipeline, the relogin logs
// in again with its status texts, and the stream and the recording go on.
#include "SessionFixture.h"

using namespace mwtest;

namespace
{

class ReconnectTest : public SessionTest
{
protected:
    static size_t Count(const std::string& text, const std::string& what)
    {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            ++n;
        return n;
    }

    // A manual recording into `file` runs when the device goes away: the stream
    // ends by the device's close, the file stays open, the relogin tries meanwhile.
    StatusLogDialog& RecordingWhenTheDeviceGoesAway(fs::path& file)
    {
        // The relogin's waits of seconds pass twenty times faster.
        hx::Clock::SetScale(20);
        StatusLogDialog& d = StartSession({"--resolution", "352x240", "--fps", "50"});
        EXPECT_TRUE(ServeUntil([&] { return d.FramesDrawn() >= 3; })) << sim.Log();
        d.OnSave();
        file = k.m_strRecordFile.Get();
        EXPECT_TRUE(RecordMore(5));
        d.ClearTexts();
        EXPECT_EQ(sim.Control("away on"), "ok");
        EXPECT_TRUE(ServeUntil([&] { return d.Saw("Start login") && k.f_ResumeRecording.load() == 1; }))
            << sim.Log();
        EXPECT_EQ(k.f_StreamClosedByDevice.load(), 1u);
        EXPECT_TRUE(d.HoldsManualRecording()) << "the device's close keeps the file open";
        return d;
    }

    // The device is back and the relogin's success steps have run: the stream
    // came again after them, and what they asked of the window is shown.
    void DeviceBack(StatusLogDialog& d)
    {
        ASSERT_EQ(sim.Control("away off"), "ok");
        ASSERT_TRUE(ServeUntil([&] { return k.f_Receiving.load() == 1 && d.m_btnConnect.ImageIndex() == 0; }))
            << sim.Log();
        const uint32_t drawn = d.FramesDrawn();
        ASSERT_TRUE(ServeUntil([&] { return d.FramesDrawn() > drawn + 3; }));
        DrainUi();
    }

    // The record button says what the window holds.
    void ExpectButtonSays(StatusLogDialog& d, bool recording)
    {
        EXPECT_EQ(k.f_Recording.load(), recording ? 1u : 0u);
        EXPECT_EQ(d.HoldsManualRecording(), recording);
        EXPECT_EQ(d.m_btnRecord.ImageIndex(), recording ? 1 : 0);
        EXPECT_EQ(d.m_btnRecord.toolTip(), recording ? "RECORDING" : "RECORD");
    }
};

TEST_F(ReconnectTest, TheDeviceClosingTheStreamKeepsTheRecordingInItsFile)
{
    StatusLogDialog& d = StartSession({"--resolution", "352x240", "--fps", "50"});
    ASSERT_TRUE(ServeUntil([&] { return d.FramesDrawn() >= 3; })) << sim.Log();
    d.OnSave();
    ASSERT_EQ(k.f_Recording.load(), 1u);
    const fs::path file = k.m_strRecordFile.Get();
    ASSERT_TRUE(RecordMore(5));
    const hx::SemaphoreHandle firstRing = k.h_ImageSocketBufferSemaphore;

    d.ClearTexts();
    ASSERT_EQ(sim.Control("drop"), "ok");
    // Lost, restarted, logged in again: the stream and the same file go on.
    ASSERT_TRUE(ServeUntil([&] { return d.Saw("Start login"); })) << sim.Log();
    ASSERT_TRUE(ServeUntil([&] { return k.f_ResumeRecording.load() == 0 && k.f_Receiving.load() == 1; }));
    EXPECT_NE(k.h_ImageSocketBufferSemaphore, firstRing) << "the pipeline was rebuilt";
    EXPECT_EQ(k.w_ImageSocketBufferCount, 11);
    ASSERT_TRUE(RecordMore(5));
    EXPECT_EQ(k.f_Recording.load(), 1u);
    EXPECT_EQ(k.m_strRecordFile.Get(), file.string());
    EXPECT_EQ(d.m_btnRecord.ImageIndex(), 1);
    EXPECT_EQ(d.m_btnRecord.toolTip(), "RECORDING");
    EXPECT_EQ(d.m_btnConnect.ImageIndex(), 0);

    d.OnSave();
    EXPECT_EQ(Recordings(), std::vector<fs::path>{file});
    ExpectWholeAndContinuous(file);
    EXPECT_TRUE(messages.Ids().empty());
}

TEST_F(ReconnectTest, ARecordingStoppedWhileTheDeviceIsAwayStaysStoppedAfterTheRelogin)
{
    fs::path file;
    StatusLogDialog& d = RecordingWhenTheDeviceGoesAway(file);
    d.OnSave(); // stop
    ExpectButtonSays(d, false);
    EXPECT_EQ(k.f_ResumeRecording.load(), 0u) << "nothing left to go on with";

    DeviceBack(d);
    ExpectButtonSays(d, false);
    EXPECT_EQ(Recordings(), std::vector<fs::path>{file});

    // The next press starts a new file, as the button says.
    d.OnSave();
    ExpectButtonSays(d, true);
    const fs::path second = k.m_strRecordFile.Get();
    EXPECT_NE(second, file);
    ASSERT_TRUE(RecordMore(5));
    d.OnSave();
    ExpectButtonSays(d, false);
    std::vector<fs::path> files = Recordings();
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<fs::path>{std::min(file, second), std::max(file, second)}));
    for (const fs::path& f : files)
        ExpectWholeAndContinuous(f);
    EXPECT_TRUE(messages.Ids().empty());
}

TEST_F(ReconnectTest, ADisconnectWhileTheDeviceIsAwayReopensTheSameFileAtTheNextLogin)
{
    fs::path file;
    StatusLogDialog& d = RecordingWhenTheDeviceGoesAway(file);
    d.OnLogin(); // disconnect: the file closes, to be continued
    EXPECT_EQ(k.f_LinkActive.load(), 0u);
    EXPECT_FALSE(d.HoldsManualRecording());
    EXPECT_EQ(d.m_btnRecord.ImageIndex(), 0);
    EXPECT_EQ(k.f_Recording.load(), 1u);
    EXPECT_EQ(k.f_ResumeRecording.load(), 1u);
    d.OnLogin(); // connect: the relogin tries while the device is still away
    ASSERT_TRUE(ServeUntil([&] { return d.Saw("Login process is failed,wait a moment !!"); })) << sim.Log();

    DeviceBack(d);
    ExpectButtonSays(d, true);
    EXPECT_EQ(k.m_strRecordFile.Get(), file.string());
    ASSERT_TRUE(RecordMore(5)) << "the frames go into the reopened file";
    d.OnSave();
    ExpectButtonSays(d, false);
    EXPECT_EQ(Recordings(), std::vector<fs::path>{file});
    ExpectWholeAndContinuous(file);
    EXPECT_TRUE(messages.Ids().empty());
}

TEST_F(ReconnectTest, TheReconnectMessageDisconnectsAndConnectsAgainAndTheRecordingGoesOn)
{
    hx::Clock::SetScale(20);
    StatusLogDialog& d = StartSession({"--resolution", "352x240", "--fps", "50"});
    ASSERT_TRUE(ServeUntil([&] { return d.FramesDrawn() >= 3; })) << sim.Log();
    d.OnSave();
    const fs::path file = k.m_strRecordFile.Get();
    ASSERT_TRUE(RecordMore(5));
    const std::string logins = "request type=0 (login)";
    const size_t loginsBefore = Count(sim.Log(), logins);

    d.ClearTexts();
    EXPECT_EQ(d.OnUserMessage(Reconnect_Device_Message, 0, 0), 0);
    EXPECT_TRUE(d.Saw("DISCONNECT!!"));
    EXPECT_TRUE(d.Saw("CONNECT!!"));
    // Connected last: the stream comes again, and the recording with it.
    ASSERT_TRUE(ServeUntil([&] { return k.f_Receiving.load() == 1 && k.f_ResumeRecording.load() == 0; }))
        << sim.Log();
    EXPECT_EQ(Count(sim.Log(), logins), loginsBefore + 1);
    ASSERT_TRUE(RecordMore(5));
    DrainUi();
    EXPECT_EQ(d.m_btnConnect.ImageIndex(), 0);
    EXPECT_EQ(d.m_btnRecord.ImageIndex(), 1);
    d.OnSave();
    EXPECT_EQ(Recordings(), std::vector<fs::path>{file});
    ExpectWholeAndContinuous(file);
    EXPECT_TRUE(messages.Ids().empty());
}

TEST_F(ReconnectTest, ARefusalForTooManyUsersWaitsFortySecondsBeforeTheNextAttempt)
{
    // The relogin's waits pass ten times faster.
    hx::Clock::SetScale(10);
    StatusLogDialog& d = StartSession({"--resolution", "352x240", "--fps", "50"});
    ASSERT_TRUE(ServeUntil([&] { return d.FramesDrawn() >= 3; })) << sim.Log();
    ASSERT_EQ(sim.Control("refuse users"), "ok");
    d.ClearTexts();
    ASSERT_EQ(sim.Control("drop"), "ok");
    ASSERT_TRUE(ServeUntil([&] { return d.Posted(kStatusConnected) && k.f_Receiving.load() == 1; }, 60000))
        << sim.Log();

    // The refused attempt reports kind 7 once; the next attempt starts only after
    // the 40 s wait and the usual 3 + 3 + 5 s of a failed one.
    const std::vector<StatusPost> posts = d.Posts();
    const auto tooMany = std::find_if(posts.begin(), posts.end(),
                                      [](const StatusPost& p) { return p.kind == kStatusTooManyUsers; });
    ASSERT_TRUE(tooMany != posts.end()) << "no kind 7 posted";
    EXPECT_EQ(std::count_if(posts.begin(), posts.end(),
                            [](const StatusPost& p) { return p.kind == kStatusTooManyUsers; }),
              1);
    EXPECT_TRUE(std::any_of(posts.begin(), tooMany, [](const StatusPost& p) {
        return p.kind == kStatusStartLogin;
    })) << "the refused attempt was the relogin's";
    const auto next =
        std::find_if(tooMany, posts.end(), [](const StatusPost& p) { return p.kind == kStatusStartLogin; });
    ASSERT_TRUE(next != posts.end()) << "no attempt after kind 7";
    EXPECT_GE(next->atMs - tooMany->atMs, 50000u) << "program ms from kind 7 to the next attempt";
    EXPECT_TRUE(std::any_of(next, posts.end(), [](const StatusPost& p) {
        return p.kind == kStatusConnected;
    })) << "logged in after the wait";
    EXPECT_NE(sim.Log().find("refused 0xFFFD"), std::string::npos) << sim.Log();
    EXPECT_EQ(k.w_LoginResult.load(), 0);
}

TEST_F(ReconnectTest, TheReloginEndsPanTiltZoomControlOnBothChannelsAndHotPointMode)
{
    hx::Clock::SetScale(20);
    StatusLogDialog& d = StartSession({"--resolution", "352x240", "--fps", "50"});
    ASSERT_TRUE(ServeUntil([&] { return d.FramesDrawn() >= 3; })) << sim.Log();
    // Both channels under pan-tilt-zoom control, as the PTZ key leaves them.
    k.f_PtzControl[0] = 1;
    k.f_PtzControl[1] = 1;
    k.b_HotPointMode = 2;
    d.ClearTexts();
    ASSERT_EQ(sim.Control("away on"), "ok");
    // Looked at during the outage, before the login's own rebuild of the panel.
    ASSERT_TRUE(ServeUntil([&] { return d.Posted(kStatusAttemptFailed); })) << sim.Log();
    EXPECT_EQ(int(k.b_HotPointMode.load()), 1);
    EXPECT_EQ(k.f_PtzControl[0].load(), 0u);
    EXPECT_EQ(k.f_PtzControl[1].load(), 0u);

    DeviceBack(d);
    EXPECT_EQ(int(k.b_HotPointMode.load()), 1);
    EXPECT_EQ(k.f_PtzControl[0].load(), 0u);
    EXPECT_EQ(k.f_PtzControl[1].load(), 0u);
}

TEST_F(ReconnectTest, AStreamThatStalledReopensTheRecordingToAppend)
{
    // The receive wait of 10 s passes five times faster than the device's stall.
    hx::Clock::SetScale(5);
    StatusLogDialog& d = StartSession({"--resolution", "352x240", "--fps", "50"});
    ASSERT_TRUE(ServeUntil([&] { return d.FramesDrawn() >= 3; })) << sim.Log();
    d.OnSave();
    const fs::path file = k.m_strRecordFile.Get();
    ASSERT_TRUE(RecordMore(5));

    ASSERT_EQ(sim.Control("stall 4000"), "ok");
    // The file is closed while the link is down, then continued. The relogin
    // may already be under way when a busy machine lets the test look.
    ASSERT_TRUE(ServeUntil([&] { return k.f_ResumeRecording.load() == 1 || d.Saw("Start login"); }))
        << sim.Log();
    ASSERT_TRUE(ServeUntil([&] { return k.f_ResumeRecording.load() == 0 && k.f_Receiving.load() == 1; }));
    ASSERT_TRUE(RecordMore(5));
    EXPECT_EQ(k.f_Recording.load(), 1u);
    EXPECT_TRUE(d.Saw("Start login"));

    d.OnSave();
    // Every file holds whole records with continuous indexes.
    const std::vector<fs::path> files = Recordings();
    ASSERT_FALSE(files.empty());
    EXPECT_NE(std::find(files.begin(), files.end(), file), files.end());
    for (const fs::path& f : files)
        ExpectWholeAndContinuous(f);
}

} // namespace
