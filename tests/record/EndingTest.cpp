// An ending process: the close path of the immediate exits and of the ending
// signals leaves every recording with a header that counts all its records,
// however busy the threads writing them are.
#include "RecordFixture.h"

#include "core/ImmediateExit.h"

#include <atomic>
#include <csignal>
#include <mutex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace
{

class EndingTest : public RecordTest
{
protected:
    static constexpr uint32_t kMostFrames = 100000; // about 70 MB

    void TearDown() override
    {
        SetExitProcessHook(nullptr);
        SetManualRecordingCloser(nullptr);
        {
            std::lock_guard g(CRecordFileWriterBase::Lock());
            delete g_lpAppKernelObject->lp_AlarmRecordFile;
            g_lpAppKernelObject->lp_AlarmRecordFile = nullptr;
        }
        RecordTest::TearDown();
    }

    // What the alarm recording thread does: append through the kernel's
    // writer, and start a new file whenever there is none.
    void AlarmLikeWriter(std::atomic<bool>& stop, std::atomic<uint32_t>& written)
    {
        const Bytes d = FrameData(3, 700);
        int files = 0;
        // Bounded, so a writer whose end never comes cannot fill the disk.
        while (!stop && written < kMostFrames) {
            std::lock_guard g(CRecordFileWriterBase::Lock());
            CAppKernelObject* k = g_lpAppKernelObject;
            if (!k->lp_AlarmRecordFile) {
                auto* w =
                    new CRecordFileWriter((root / ("alarm" + std::to_string(files++) + ".hxr")).string(),
                                          CRecordFileWriter::MODE_NEW);
                if (w->Open() != 0) {
                    delete w;
                    continue;
                }
                k->lp_AlarmRecordFile = w;
            }
            if (static_cast<CRecordFileWriter*>(k->lp_AlarmRecordFile)
                    ->WriteFrame(d.data(), 700, 6, 3, 1, 40 * written, fixedTime) == 0)
                ++written;
        }
    }

    void ExpectEveryFileCountsItsRecords()
    {
        for (const auto& e : fs::directory_iterator(root)) {
            SCOPED_TRACE(e.path().string());
            const ParsedFile f = ParseRecording(e.path());
            EXPECT_EQ(f.count, f.records.size());
            EXPECT_EQ(f.size, f.wholeEnd);
        }
    }
};

// After the close no writer opens a file or takes a frame, so a thread that
// keeps appending (or starts a new file) cannot leave a header behind its
// records before the process ends; when the end does not happen, writing goes on.
TEST_F(EndingTest, NoFrameOrFileAfterTheClose)
{
    std::atomic<bool> stop{false};
    std::atomic<uint32_t> written{0};
    std::thread writer([&] { AlarmLikeWriter(stop, written); });
    std::vector<uint32_t> seenInHook;
    for (int round = 0; round < 20; ++round) {
        const uint32_t before = written;
        while (written < before + 7 && written < kMostFrames)
            std::this_thread::yield();
        SetExitProcessHook([&](int) {
            // The process would be gone now: give the writer time to try.
            const uint32_t at = written;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            seenInHook.push_back(written - at);
            CRecordFileWriter late((root / "late.hxr").string(), CRecordFileWriter::MODE_NEW);
            EXPECT_EQ(1, late.Open());
            ExpectEveryFileCountsItsRecords();
        });
        ExitProcessAtOnce(0);
    }
    stop = true;
    writer.join();
    EXPECT_EQ(seenInHook, std::vector<uint32_t>(20, 0u));
    EXPECT_FALSE(fs::exists(root / "late.hxr"));
    EXPECT_GT(written.load(), 20u * 7);
}

// A child process records as the alarm thread does and is sent an ending
// signal: it ends as killed by that signal, and its files count every record.
TEST_F(EndingTest, EndingSignalsCloseTheWritersFirst)
{
    for (int signo : {SIGTERM, SIGHUP, SIGINT, SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(strsignal(signo));
        for (const auto& e : fs::directory_iterator(root))
            fs::remove(e.path());
        int ready[2];
        ASSERT_EQ(0, pipe(ready));
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            close(ready[0]);
            alarm(60); // a child left behind by a failed test ends by itself
            BlockEndingSignals();
            if (!StartEndingSignalWatch()) _exit(2);
            std::atomic<bool> stop{false};
            std::atomic<uint32_t> written{0};
            std::thread writer([&] { AlarmLikeWriter(stop, written); });
            while (written < 25)
                std::this_thread::yield();
            [[maybe_unused]] const ssize_t n = write(ready[1], "r", 1);
            writer.join(); // ended by the signal
            _exit(3);
        }
        close(ready[1]);
        char c = 0;
        ASSERT_EQ(1, read(ready[0], &c, 1));
        close(ready[0]);
        std::this_thread::sleep_for(std::chrono::milliseconds(5)); // a few more frames
        kill(pid, signo);
        int status = 0;
        ASSERT_EQ(pid, waitpid(pid, &status, 0));
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit status " << status;
        EXPECT_EQ(signo, WTERMSIG(status));
        uint32_t files = 0, records = 0;
        for (const auto& e : fs::directory_iterator(root)) {
            const ParsedFile f = ParseRecording(e.path());
            EXPECT_EQ(f.count, f.records.size()) << e.path();
            EXPECT_EQ(f.size, f.wholeEnd) << e.path();
            ++files;
            records += uint32_t(f.records.size());
        }
        EXPECT_EQ(1u, files);
        EXPECT_GE(records, 25u);
    }
}

} // namespace
