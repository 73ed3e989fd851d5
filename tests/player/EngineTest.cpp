// The playback engine without a window: the reader, display and pacing threads
// against a display that records what is drawn.
#include "PlayerFixture.h"
#include "player/FrameTimingThread.h"
#include "player/PlayEngine.h"
#include "player/ShowFrameDataThread.h"
#include "player/SpeedTable.h"
#include "support/Eventually.h"
#include "support/HoldClock.h"
#include "support/QtApp.h"

#include <atomic>
#include <chrono>
#include <thread>

using namespace playertest;

namespace
{

// Each test gets the Qt application, a reset clock, a PlayKernel with its buffers allocated and a
// RecordingDisplay bound to that kernel.
class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        hxtest::QtApp();
        // Reset here and in TearDown so a scale or hold set by one test never carries into the
        // next.
        hx::Clock::Reset();
        ASSERT_TRUE(k.AllocateBuffers());
    }
    void TearDown() override
    {
        StopEngine(k);
        hx::Clock::Reset();
    }
    // ASSERT inside a void helper returns only from the helper, so a failed open or header read
    // does not stop the calling test body.
    void Open(const std::string& path)
    {
        ASSERT_TRUE(k.h_RecordFile.Open(path));
        ASSERT_EQ(ReadRecordHeader(k), HeaderResult::Ok);
    }
    // Plays until `n` frames are drawn and nothing more comes.
    std::vector<DrawnFrame> PlayUntilHalted(size_t n)
    {
        EXPECT_EQ(StartEngine(k, display), 1);
        EXPECT_TRUE(display.WaitFrames(n)) << "drawn " << display.Count() << " of " << n;
        // The extra 100 ms of real time lets any frame drawn beyond n reach the returned list, so
        // callers can catch extra frames.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        return display.Frames();
    }

    // Members are built in declaration order, so k exists before display is constructed from it.
    ScratchDir dir;
    PlayKernel k;
    RecordingDisplay display{k};
};

// The cases show how the delay is computed. It is the stamp difference divided by the speed,
// truncated, and capped at 2000 ms. For example, 40 to 80 at 0.03125 gives 40 / 0.03125 = 1280,
// and 8000 at 8x gives 1000. The difference is taken in unsigned 32 bits, so 0xFFFFFFF0 to 24
// gives 40. A first frame (prev 0) and equal stamps give 0.
TEST(FrameDelay, FollowsTheStampsAndTheSpeed)
{
    struct Case {
        uint32_t prev, cur;
        double speed;
        uint32_t delay;
    } cases[] = {
        {.prev = 0, .cur = 40, .speed = 1.0, .delay = 0},
        {.prev = 40, .cur = 40, .speed = 1.0, .delay = 0},
        {.prev = 40, .cur = 0, .speed = 1.0, .delay = 0},
        {.prev = 40, .cur = 80, .speed = 1.0, .delay = 40},
        {.prev = 40, .cur = 80, .speed = 2.0, .delay = 20},
        {.prev = 40, .cur = 80, .speed = 0.03125, .delay = 1280},
        {.prev = 1000, .cur = 9000, .speed = 1.0, .delay = 2000},
        {.prev = 1000, .cur = 9000, .speed = 4.0, .delay = 2000},
        {.prev = 1000, .cur = 9000, .speed = 8.0, .delay = 1000},
        {.prev = 9000, .cur = 1000, .speed = 45.0, .delay = 2000},
        {.prev = 0xFFFFFFF0u, .cur = 24, .speed = 1.0, .delay = 40},
        {.prev = 1000, .cur = 2999, .speed = 1.0, .delay = 1999},
        {.prev = 1000, .cur = 3000, .speed = 1.0, .delay = 2000},
        {.prev = 1000, .cur = 1001, .speed = 45.0, .delay = 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FrameDelay(c.prev, c.cur, c.speed), c.delay)
            << c.prev << " -> " << c.cur << " at " << c.speed;
}

// The cases match frame * 100 / (count - 1), truncated and capped at 100, with a 64-bit product.
// For example, 49 of 100 gives 4900 / 99 = 49, and a count of 0 or 1 gives 0.
TEST(PlayPercent, FromTheHeaderCount)
{
    EXPECT_EQ(PlayPercent(0, 0), 0);
    EXPECT_EQ(PlayPercent(5, 1), 0);
    EXPECT_EQ(PlayPercent(99, 100), 100);
    EXPECT_EQ(PlayPercent(49, 100), 49);
    EXPECT_EQ(PlayPercent(150, 100), 100);
    EXPECT_EQ(PlayPercent(0xFFFFFFFFu, 0xFFFFFFFFu), 100); // no overflow in the product
}

// The result is percent * count / 100, capped at count - 1, so 100% of 1000 frames is frame 999.
// An empty recording gives 0.
TEST(FrameAtPercent, ClampsToTheLastFrame)
{
    EXPECT_EQ(FrameAtPercent(0, 1000), 0u);
    EXPECT_EQ(FrameAtPercent(50, 1000), 500u);
    EXPECT_EQ(FrameAtPercent(100, 1000), 999u);
    EXPECT_EQ(FrameAtPercent(100, 0), 0u);
    EXPECT_EQ(FrameAtPercent(99, 0xFFFFFFFFu), uint32_t(uint64_t(99) * 0xFFFFFFFFu / 100));
}

TEST_F(EngineTest, PlaysEveryFrameInOrderAndHaltsAtTheEnd)
{
    Open(WriteRecording(dir.File("a.hxr"), 12));
    // Program time runs 20 times faster than real time, so the recording's stamp gaps pass
    // quickly.
    hx::Clock::SetScale(20);
    const std::vector<DrawnFrame> frames = PlayUntilHalted(12);
    ASSERT_EQ(frames.size(), 12u);
    for (size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].frameNumber, i);
        EXPECT_EQ(frames[i].width, 320);
        EXPECT_EQ(frames[i].height, 240);
    }
    EXPECT_EQ(frames.back().percent, 100);
    // This matches 5 * 100 / 11 = 45 for the sixth of 12 frames.
    EXPECT_EQ(frames[5].percent, 45);
    // Halted: the last picture stays and playback still counts as playing.
    EXPECT_TRUE(k.f_Playing.load());
    EXPECT_EQ(display.relayouts, std::vector<uint16_t>{1});
    // Stop, rewind and start again: the recording plays from its first frame.
    StopEngine(k);
    // Playback starts again from frame 0 only after the stop and rewind; counting from before
    // separates the second run's frames from the first.
    Rewind(k);
    const size_t before = display.Count();
    EXPECT_EQ(StartEngine(k, display), 1);
    ASSERT_TRUE(display.WaitFrames(before + 12));
    EXPECT_EQ(display.Frames()[before].frameNumber, 0u);
}

TEST_F(EngineTest, PacesFromTheThirdFrameByTheStamps)
{
    FrameShape shape;
    shape.stampStep = 200;
    Open(WriteRecording(dir.File("a.hxr"), 5, shape));
    // Program time all but stands still: the steps below move it.
    hx::Clock::SetScale(0.001);
    ASSERT_EQ(StartEngine(k, display), 1);
    // The first two frames go at once; each later one is due one stamp step
    // after the one before, neither before nor after.
    ASSERT_TRUE(display.WaitFrames(2)) << display.Count();
    for (size_t i = 2; i < 5; ++i) {
        hx::Clock::Step(190);
        // A 50 ms bound here; false means the frame did not come after 190 of the 200 ms step.
        EXPECT_FALSE(display.WaitFrames(i + 1, 50)) << "frame " << i << " came early";
        hx::Clock::Step(10);
        ASSERT_TRUE(display.WaitFrames(i + 1)) << "frame " << i << " did not come when due";
    }
    const std::vector<DrawnFrame> frames = display.Frames();
    ASSERT_EQ(frames.size(), 5u);
    // Frame i comes at least (i - 1) steps after frame 1, so frame 4 comes at least 600 ms later.
    for (size_t i = 2; i < frames.size(); ++i)
        EXPECT_GE(frames[i].programMs - frames[1].programMs, (i - 1) * 200) << i;
}

TEST_F(EngineTest, StopInsideALongDelayReturnsAtOnce)
{
    // The third frame's 7000 ms gap is capped at 2000 ms of program time, and the held clock never
    // reaches that.
    const std::vector<uint32_t> stamps = {1000, 2000, 9000};
    Open(WriteRecording(dir.File("a.hxr"), 3, {}, &stamps));
    // Program time all but stands still: the third frame's delay does not end
    // by itself, so only the stop can end the wait.
    hxtest::HoldClock();
    EXPECT_EQ(StartEngine(k, display), 1);
    ASSERT_TRUE(display.WaitFrames(2));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::atomic<bool> stopped{false};
    // StopEngine runs on its own thread so the test can see whether it returns instead of blocking
    // on it.
    std::thread stopper([&] {
        StopEngine(k);
        stopped = true;
    });
    const bool returned = hxtest::Eventually([&] { return stopped.load(); });
    // 10000 ms is past the 2000 ms cap, so a wait that missed the stop still ends and the thread
    // can be joined.
    if (!returned) hx::Clock::Step(10000); // lets a wait that missed the stop end, so the test ends
    stopper.join();
    EXPECT_TRUE(returned) << "the stop did not end the frame delay";
    // Only the two frames drawn before the stop appear, and playback no longer counts as playing.
    EXPECT_EQ(display.Count(), 2u);
    EXPECT_FALSE(k.f_Playing.load());
}

// Damaged recordings: what is drawn before playback halts, or what is passed over.
TEST_F(EngineTest, DamagedRecordings)
{
    hx::Clock::SetScale(50);
    struct Case {
        const char* name;
        FrameShape shape;
        // RecordOffsets gives the file offset where each record starts; the cases patch or cut
        // bytes at fixed distances from those offsets.
        void (*damage)(const std::string& path, const std::vector<uint64_t>& at);
        size_t drawn;
        int width, height; // of the last drawn picture
    };
    // Damage to record 3 leaves frames 0 to 2 drawn, and damage to the length of record 2 leaves
    // two. The bad JPEG case draws 5 of the 6 frames. The last two cases are undamaged and pin the
    // drawn size for each shape and mark.
    const Case cases[] = {
        {.name = "cut data",
         .shape = {},
         .damage = [](const std::string& p,
                      const std::vector<uint64_t>& at) { fs::resize_file(p, at[3] + 60); },
         .drawn = 3,
         .width = 320,
         .height = 240},
        {.name = "cut trailer",
         .shape = {},
         .damage = [](const std::string& p,
                      const std::vector<uint64_t>& at) { fs::resize_file(p, at[4] - 10); },
         .drawn = 3,
         .width = 320,
         .height = 240},
        {.name = "bad magic",
         .shape = {},
         .damage =
             [](const std::string& p, const std::vector<uint64_t>& at) {
                 const uint32_t bad = 0x12345678;
                 Patch(p, at[3] + 12, &bad, 4);
             },
         .drawn = 3,
         .width = 320,
         .height = 240},
        {.name = "oversized length",
         .shape = {},
         .damage =
             [](const std::string& p, const std::vector<uint64_t>& at) {
                 const uint32_t huge = 2000000;
                 Patch(p, at[2] + 8, &huge, 4);
             },
         .drawn = 2,
         .width = 320,
         .height = 240},
        {.name = "bad jpeg is passed over",
         .shape = {},
         .damage =
             [](const std::string& p, const std::vector<uint64_t>& at) {
                 const char junk[64] = "not a jpeg at all";
                 Patch(p, at[2] + 40, junk, sizeof junk);
             },
         .drawn = 5,
         .width = 320,
         .height = 240},
        {.name = "640x480 marked 1",
         .shape = {640, 480, 1},
         .damage = nullptr,
         .drawn = 6,
         .width = 640,
         .height = 480},
        {.name = "4000x100 marked 6",
         .shape = {4000, 100, 6},
         .damage = nullptr,
         .drawn = 6,
         .width = 704,
         .height = 576},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.File(std::string(c.name) + ".hxr");
        WriteRecording(path, 6, c.shape);
        if (c.damage) c.damage(path, RecordOffsets(path));
        // Each case builds its own kernel and display so a halted engine from one case cannot
        // affect the next.
        PlayKernel kernel;
        ASSERT_TRUE(kernel.AllocateBuffers());
        RecordingDisplay sink(kernel);
        ASSERT_TRUE(kernel.h_RecordFile.Open(path));
        // The result is not checked; the case's outcome is judged by what is drawn.
        ReadRecordHeader(kernel);
        ASSERT_EQ(StartEngine(kernel, sink), 1);
        EXPECT_TRUE(sink.WaitFrames(c.drawn)) << sink.Count();
        // The extra 150 ms lets any frame beyond the expected count arrive, so the size check
        // below would catch it.
        std::this_thread::sleep_for(std::chrono::milliseconds(150));
        StopEngine(kernel);
        const std::vector<DrawnFrame> frames = sink.Frames();
        ASSERT_EQ(frames.size(), c.drawn);
        EXPECT_EQ(frames.back().width, c.width);
        EXPECT_EQ(frames.back().height, c.height);
    }
}

// A 704x288 picture marked 6 is decoded at 288 rows and drawn at 576. The kernel flags it as a
// field, and the one relayout carries 5.
TEST_F(EngineTest, FieldsAreDrawnAtDoubleHeight)
{
    Open(WriteRecording(dir.File("a.hxr"), 3, {704, 288, 6}));
    const std::vector<DrawnFrame> frames = PlayUntilHalted(3);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[0].width, 704);
    EXPECT_EQ(frames[0].height, 576);
    EXPECT_EQ(frames[0].decodedHeight, 288);
    EXPECT_TRUE(k.f_FrameIsField);
    EXPECT_EQ(display.relayouts, std::vector<uint16_t>{5});
}

TEST_F(EngineTest, SeekToFrame)
{
    const std::string path = WriteRecording(dir.File("a.hxr"), 20);
    const std::vector<uint64_t> at = RecordOffsets(path);
    Open(path);
    EXPECT_EQ(SeekToFrame(k, 0), 1);
    // Position 80 is where frame 0 starts; each failed seek below also leaves the file there.
    EXPECT_EQ(k.h_RecordFile.Position(), 80u);
    EXPECT_EQ(SeekToFrame(k, 13), 1);
    EXPECT_EQ(k.h_RecordFile.Position(), at[13]);
    EXPECT_EQ(SeekToFrame(k, 19), 1);
    EXPECT_EQ(k.h_RecordFile.Position(), at[19]);
    EXPECT_EQ(SeekToFrame(k, 20), 0);
    EXPECT_EQ(k.h_RecordFile.Position(), 80u);

    // A header that promises more frames than the file holds.
    k.dw_FrameCount = 40;
    EXPECT_EQ(SeekToFrame(k, 25), 0);
    EXPECT_EQ(k.h_RecordFile.Position(), 80u);
    // A wrong magic or an oversized length on the way.
    const uint32_t bad = 1;
    Patch(path, at[7] + 12, &bad, 4);
    // Seeking to 6 still succeeds with record 7 damaged, while seeking to 10 fails. So a seek only
    // fails on damage in the records it passes on the way to its target.
    EXPECT_EQ(SeekToFrame(k, 6), 1);
    EXPECT_EQ(SeekToFrame(k, 10), 0);
    EXPECT_EQ(k.h_RecordFile.Position(), 80u);
    const uint32_t huge = 5000000;
    Patch(path, at[3] + 8, &huge, 4);
    EXPECT_EQ(SeekToFrame(k, 5), 0);
}

TEST_F(EngineTest, HeaderDurationTitleAndShortHeader)
{
    const std::string path = WriteRecording(dir.File("a.hxr"), 2);
    RecFileHeader h{};
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_EQ(std::fread(&h, sizeof h, 1, f), 1u);
    std::fclose(f);

    struct Case {
        uint32_t start, last;
        const char* title;
    } cases[] = {
        {.start = 1000, .last = 91061, .title = "Duration : 01days 01:01:01  1 X"},
        {.start = 1000, .last = 1000, .title = "Duration : 00days 00:00:00  1 X"},
        // The tick count wrapped (at 4,294,967 s) between start and end.
        {.start = 4294967 - 60, .last = 30, .title = "Duration : 00days 00:01:30  1 X"},
    };
    for (const Case& c : cases) {
        h.dw_StartSeconds = c.start;
        h.dw_LastFrameSeconds = c.last;
        Patch(path, 0, &h, sizeof h);
        PlayKernel kernel;
        ASSERT_TRUE(kernel.h_RecordFile.Open(path));
        ASSERT_EQ(ReadRecordHeader(kernel), HeaderResult::Ok);
        EXPECT_EQ(FormatPlayerTitle(kernel, kNormalSpeedIndex), c.title);
    }
    PlayKernel kernel;
    ASSERT_TRUE(kernel.h_RecordFile.Open(path));
    // No header has been read into this kernel, so the duration is zero; speed index 10 shows as
    // 32 X.
    EXPECT_EQ(FormatPlayerTitle(kernel, 10, true), "Duration : 00days 00:00:00 32 X");
    h.dw_IPAddress = 0xC0A8010A;
    h.dw_Magic = 0;
    Patch(path, 0, &h, sizeof h);
    EXPECT_EQ(ReadRecordHeader(kernel), HeaderResult::WrongMagic);
    EXPECT_EQ(kernel.m_strRecordIP, "192.168.1.10");
    // 79 bytes is less than the 80 where frame 0 starts, so the header read fails.
    fs::resize_file(path, 79);
    EXPECT_EQ(ReadRecordHeader(kernel), HeaderResult::ReadError);
    // Nothing of the header read before stays.
    EXPECT_EQ(kernel.dw_FrameCount.load(), 0u);
    EXPECT_EQ(kernel.m_strRecordIP, "0.0.0.0");
    EXPECT_EQ(FormatPlayerTitle(kernel, kNormalSpeedIndex), "Duration : 00days 00:00:00  1 X");
}

} // namespace
