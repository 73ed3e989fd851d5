// The window under load: the show thread appends every frame and takes
// snapshots while the GUI thread starts and stops the recording, changes the
// record and snapshot folders as the configuration sheet's OK does and writes
// the settings file, over and over. Every recording left behind is valid.
#include "MainWindowFixture.h"
#include "support/RecordingWalk.h"

#include "core/Settings.h"
#include "viewer/RecordFileWriter.h"

#include <atomic>
#include <thread>

using namespace mwtest;

namespace
{

class RecordStressTest : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        k.f_LoginAnimation = 0;
        k.f_LinkActive = 1;
        k.m_strProgramPath = m_out.string() + "/";
        // Two of each, one given with its separator and one without.
        for (int i = 0; i < 2; ++i) {
            records[i] = (m_out / ("records-" + std::to_string(i))).string() + (i ? "" : "/");
            snapshots[i] = (m_out / ("snapshots-" + std::to_string(i))).string() + (i ? "" : "/");
            fs::create_directories(records[i]);
            fs::create_directories(snapshots[i]);
        }
    }
    std::string records[2], snapshots[2];
};

TEST_F(RecordStressTest, ToggledRecordingsStayValidWhileTheShowThreadAppends)
{
    Open();
    const Bytes qvga = UniformJpeg(352, 240, QColor(30, 160, 90));
    const Bytes half = UniformJpeg(704, 240, QColor(230, 120, 20));
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> shown{0};
    std::thread show([&] {
        // The show thread's hand-over: one frame in the buffer at a time.
        for (uint32_t n = 0; !stop; ++n) {
            const Bytes& jpeg = n % 7 == 3 ? half : qvga;
            std::copy(jpeg.begin(), jpeg.end(), k.lpb_ShowImageBuffer);
            k.dw_JPEGImageBufferLength = uint32_t(jpeg.size());
            if (n % 10 == 0) k.f_SnapshotRequest = 1;
            dlg->SQShowImage();
            ++shown;
        }
    });

    constexpr int kToggles = 100;
    for (int i = 0; i < kToggles; ++i) {
        const uint32_t at = shown;
        // A few frames into each recording (and each pause) before the next press.
        ASSERT_TRUE(ServeUntil([&] { return shown >= at + 1 + uint32_t(i % 4); }));
        // The sheet's OK, while the show thread reads both folders.
        SetRecordPath(records[(i / 2) % 2]);
        SetSnapshotPath(snapshots[i % 2]);
        dlg->OnSave();
        WriteSettingFile();
    }
    if (k.f_Recording) dlg->OnSave();
    stop = true;
    ASSERT_TRUE(ServeUntil([&] { return true; }));
    show.join();
    Serve(20);

    int files[2] = {};
    uint32_t frames = 0;
    for (int i = 0; i < 2; ++i) {
        for (const auto& e : fs::directory_iterator(records[i])) {
            SCOPED_TRACE(e.path().string());
            const hxtest::RecordingWalk w = hxtest::WalkRecording(e.path().string());
            ASSERT_TRUE(w.opened);
            EXPECT_EQ(w.headerCount, w.records);
            EXPECT_EQ(w.size, w.wholeEnd);
            EXPECT_TRUE(w.indexesInOrder);
            EXPECT_TRUE(w.trailersMatch);
            ++files[i];
            frames += w.records;
        }
    }
    // Each recording is in the folder set just before it started.
    EXPECT_EQ(files[0], kToggles / 4);
    EXPECT_EQ(files[1], kToggles / 4);
    EXPECT_GE(frames, uint32_t(kToggles / 2));
    EXPECT_TRUE(messages.Ids().empty());
    EXPECT_FALSE(fs::is_empty(snapshots[0]) && fs::is_empty(snapshots[1]));
}

} // namespace
