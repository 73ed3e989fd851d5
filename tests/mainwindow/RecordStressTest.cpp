// The window under load: the show thread appends every frame and takes
// snapshots while the GUI thread starts and stops the recording and writes the
// settings file, over and over. Every recording left behind is valid.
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
        // The folders as the settings keep them, with their separator.
        k.m_strRecordPath += '/';
        k.m_strSnapshotPath += '/';
    }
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
        dlg->OnSave();
        WriteSettingFile();
    }
    if (k.f_Recording) dlg->OnSave();
    stop = true;
    ASSERT_TRUE(ServeUntil([&] { return true; }));
    show.join();
    Serve(20);

    int files = 0;
    uint32_t records = 0;
    for (const auto& e : fs::directory_iterator(k.m_strRecordPath)) {
        SCOPED_TRACE(e.path().string());
        const hxtest::RecordingWalk w = hxtest::WalkRecording(e.path().string());
        ASSERT_TRUE(w.opened);
        EXPECT_EQ(w.headerCount, w.records);
        EXPECT_EQ(w.size, w.wholeEnd);
        EXPECT_TRUE(w.indexesInOrder);
        EXPECT_TRUE(w.trailersMatch);
        ++files;
        records += w.records;
    }
    EXPECT_EQ(files, kToggles / 2);
    EXPECT_GE(records, uint32_t(kToggles / 2));
    EXPECT_TRUE(messages.Ids().empty());
    EXPECT_FALSE(fs::is_empty(k.m_strSnapshotPath));
}

} // namespace
