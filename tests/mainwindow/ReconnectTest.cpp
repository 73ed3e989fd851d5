// The window against halvex-devsim through a lost link: the stream ends during a
// manual recording, the message thread restarts the pipeline, the relogin logs
// in again with its status texts, and the stream and the recording go on.
#include "SessionFixture.h"

using namespace mwtest;

namespace
{

using ReconnectTest = SessionTest;

TEST_F(ReconnectTest, TheDeviceClosingTheStreamKeepsTheRecordingInItsFile)
{
    StatusLogDialog& d = StartSession({"--resolution", "352x240", "--fps", "50"});
    ASSERT_TRUE(ServeUntil([&] { return d.FramesDrawn() >= 3; })) << sim.Log();
    d.OnSave();
    ASSERT_EQ(k.f_Recording.load(), 1u);
    const fs::path file = k.m_strRecordFile;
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
    EXPECT_EQ(k.m_strRecordFile, file.string());
    EXPECT_EQ(d.m_btnRecord.ImageIndex(), 1);
    EXPECT_EQ(d.m_btnRecord.toolTip(), "RECORDING");
    EXPECT_EQ(d.m_btnConnect.ImageIndex(), 0);

    d.OnSave();
    EXPECT_EQ(Recordings(), std::vector<fs::path>{file});
    ExpectWholeAndContinuous(file);
    EXPECT_TRUE(messages.Ids().empty());
}

TEST_F(ReconnectTest, AStreamThatStalledReopensTheRecordingToAppend)
{
    // The receive wait of 10 s passes five times faster than the device's stall.
    hx::Clock::SetScale(5);
    StatusLogDialog& d = StartSession({"--resolution", "352x240", "--fps", "50"});
    ASSERT_TRUE(ServeUntil([&] { return d.FramesDrawn() >= 3; })) << sim.Log();
    d.OnSave();
    const fs::path file = k.m_strRecordFile;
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
