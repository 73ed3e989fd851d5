// The alarm recording: the pre-alarm ring, the state machine, and what its
// files hold.
#include "AlarmFixture.h"

using namespace alarmtest;

namespace
{

// These are what one frame does to the alarm writer: no writer left, a new writer, the same writer
// with one more frame, the same writer unchanged, or the writer closed.
enum class Effect { None, Open, Append, Keep, Close };

// Each row builds a starting state, feeds one frame, then checks the next state, the change to the
// writer and whether the record button went back to idle.
TEST_F(AlarmTest, StateMachineTable)
{
    struct Row {
        const char* name;
        uint8_t state;
        bool alarm;  // f_AlarmRecording
        bool writer; // a file is open before the frame
        bool tail;   // the tail count is 1 (else 0)
        bool manual; // f_Recording
        uint8_t next;
        Effect effect;
        bool idleButton; // the record button back to image 0 and "RECORD"
    } rows[] = {
        {.name = "start",
         .state = 0,
         .alarm = true,
         .writer = false,
         .tail = false,
         .manual = false,
         .next = 1,
         .effect = Effect::Open,
         .idleButton = false},
        {.name = "append",
         .state = 1,
         .alarm = true,
         .writer = true,
         .tail = true,
         .manual = false,
         .next = 1,
         .effect = Effect::Append,
         .idleButton = false},
        {.name = "append without a file opens one",
         .state = 1,
         .alarm = true,
         .writer = false,
         .tail = false,
         .manual = false,
         .next = 1,
         .effect = Effect::Open,
         .idleButton = false},
        {.name = "stop click",
         .state = 3,
         .alarm = true,
         .writer = true,
         .tail = true,
         .manual = true,
         .next = 0,
         .effect = Effect::Close,
         .idleButton = true},
        {.name = "stop requested, alarm still flagged",
         .state = 4,
         .alarm = true,
         .writer = true,
         .tail = true,
         .manual = false,
         .next = 4,
         .effect = Effect::Keep,
         .idleButton = false},
        {.name = "error",
         .state = 5,
         .alarm = true,
         .writer = false,
         .tail = false,
         .manual = false,
         .next = 5,
         .effect = Effect::None,
         .idleButton = true},
        {.name = "error during a manual recording",
         .state = 5,
         .alarm = true,
         .writer = false,
         .tail = false,
         .manual = true,
         .next = 5,
         .effect = Effect::None,
         .idleButton = false},
        {.name = "tail frame",
         .state = 4,
         .alarm = false,
         .writer = true,
         .tail = true,
         .manual = false,
         .next = 4,
         .effect = Effect::Append,
         .idleButton = false},
        {.name = "after the tail",
         .state = 4,
         .alarm = false,
         .writer = true,
         .tail = false,
         .manual = false,
         .next = 0,
         .effect = Effect::Close,
         .idleButton = true},
        {.name = "after the tail, manual recording on",
         .state = 4,
         .alarm = false,
         .writer = true,
         .tail = false,
         .manual = true,
         .next = 0,
         .effect = Effect::Close,
         .idleButton = false},
        {.name = "tail with the file gone",
         .state = 4,
         .alarm = false,
         .writer = false,
         .tail = true,
         .manual = false,
         .next = 0,
         .effect = Effect::None,
         .idleButton = true},
        {.name = "stop click the alarm's end overtook",
         .state = 3,
         .alarm = false,
         .writer = true,
         .tail = true,
         .manual = true,
         .next = 0,
         .effect = Effect::Close,
         .idleButton = true},
        {.name = "alarm gone while appending",
         .state = 1,
         .alarm = false,
         .writer = true,
         .tail = true,
         .manual = false,
         .next = 0,
         .effect = Effect::Close,
         .idleButton = false},
        {.name = "idle",
         .state = 0,
         .alarm = false,
         .writer = false,
         .tail = false,
         .manual = false,
         .next = 0,
         .effect = Effect::None,
         .idleButton = false},
    };
    // Each row starts with a fresh recorder and no writer; three idle frames then put frames into
    // the pre-alarm ring.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        recorder = std::make_unique<CAlarmRecorder>(*k);
        {
            std::lock_guard lock(CRecordFileWriterBase::Lock());
            delete k->lp_AlarmRecordFile;
            k->lp_AlarmRecordFile = nullptr;
        }
        dlg = RecordingDialog();
        k->f_Recording = 0;
        k->b_AlarmRecordState = 0;
        k->f_AlarmRecording = 0;
        Frames(3);
        // A writer or a tail count of 1 needs a real recording, which one alarm frame opens in
        // state 1. For a tail count of 0, a tail frame in state 4 uses the count up. Without a
        // writer, the file is then deleted under the writers' lock.
        if (r.writer || r.tail) {
            // A running recording leaves the tail count at 1.
            k->f_AlarmRecording = 1;
            Frame();
            ASSERT_EQ(k->b_AlarmRecordState.load(), 1);
            if (!r.tail) {
                k->f_AlarmRecording = 0;
                k->b_AlarmRecordState = 4;
                Frame(); // the tail frame
                ASSERT_EQ(recorder->TailCount(), 0u);
            }
            if (!r.writer) {
                std::lock_guard lock(CRecordFileWriterBase::Lock());
                delete k->lp_AlarmRecordFile;
                k->lp_AlarmRecordFile = nullptr;
            }
        }
        // The row's flags are set only after the set-up frames, so those frames never saw them.
        dlg = RecordingDialog();
        k->f_Recording = r.manual;
        k->b_AlarmRecordState = r.state;
        k->f_AlarmRecording = r.alarm;
        // The writer and its frame count are read before the frame, so Append can mean exactly one
        // more frame in the same writer.
        CRecordFileWriter* before = Writer();
        const uint32_t framesBefore = before ? before->FramesWritten() : 0;

        Frame();

        CRecordFileWriter* after = Writer();
        EXPECT_EQ(k->b_AlarmRecordState.load(), r.next);
        switch (r.effect) {
        case Effect::None:
            EXPECT_EQ(after, nullptr);
            break;
        case Effect::Open:
            ASSERT_NE(after, nullptr);
            EXPECT_NE(after, before);
            EXPECT_GE(after->FramesWritten(), 1u);
            break;
        case Effect::Append:
            ASSERT_NE(after, nullptr);
            EXPECT_EQ(after, before);
            EXPECT_EQ(after->FramesWritten(), framesBefore + 1);
            break;
        case Effect::Keep:
            EXPECT_EQ(after, before);
            EXPECT_EQ(after->FramesWritten(), framesBefore);
            break;
        case Effect::Close:
            EXPECT_NE(before, nullptr);
            EXPECT_EQ(after, nullptr);
            break;
        }
        // The button counts as reset only if image 0 and the "RECORD" tip were both set. A fresh
        // RecordingDialog holds -1 and an empty tip, so nothing set reads as false.
        EXPECT_EQ(dlg.recordImage == 0 && dlg.recordTip == "RECORD", r.idleButton)
            << dlg.recordImage << " " << dlg.recordTip;
        // State 3 is a stop click: it closes the manual recording once and clears both recording
        // flags.
        if (r.state == 3) {
            EXPECT_EQ(dlg.manualCloses, 1);
            EXPECT_EQ(k->f_Recording.load(), 0u);
            EXPECT_EQ(k->f_AlarmRecording.load(), 0u);
        }
    }
    // No row may raise a message box.
    EXPECT_TRUE(messages.Ids().empty());
}

// The number of pre-alarm frames depends on the shown frame rate: at 15 and 2 fps two frames come
// before the alarm frame, at 1.5 fps only one.
TEST_F(AlarmTest, RecordingOpensWithThePreAlarmFramesChosenByTheFrameRate)
{
    struct Case {
        const char* name;
        float fps;
        int before; // frames shown before the alarm frame
        std::vector<uint32_t> opening;
    } cases[] = {
        {.name = "15 fps: two before", .fps = 15.0f, .before = 5, .opening = {4, 5, 6}},
        {.name = "2 fps: two before", .fps = 2.0f, .before = 5, .opening = {4, 5, 6}},
        {.name = "1.5 fps: one before", .fps = 1.5f, .before = 5, .opening = {5, 6}},
        {.name = "alarm on the second frame", .fps = 15.0f, .before = 1, .opening = {1, 2}},
        {.name = "alarm on the first frame", .fps = 15.0f, .before = 0, .opening = {1}},
        {.name = "wrapped, alarm frame in slot 5", .fps = 15.0f, .before = 15, .opening = {14, 15, 16}},
        {.name = "wrapped, alarm frame in slot 0", .fps = 15.0f, .before = 10, .opening = {9, 10, 11}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        // Files from the previous case are removed so each case finds exactly one file.
        for (const fs::path& f : Files())
            fs::remove(f, ec);
        number = 0;
        recorder = std::make_unique<CAlarmRecorder>(*k);
        k->b_AlarmRecordState = 0;
        k->f_AlarmRecording = 0;
        g_fShownFrameRate = c.fps;
        Frames(c.before);
        // The ring wraps after ten frames: 15 frames leave the write index at 5, and 10 frames
        // leave it at 0.
        if (c.before >= 10) {
            EXPECT_EQ(k->w_AlarmRecordWriteIndex, c.before % 10);
        }
        AlarmBegins();
        Frame();
        AlarmEnds();
        Frames(2); // the tail frame, then the close
        ASSERT_EQ(Files().size(), 1u);
        // After the end, one more frame is written as the tail, so each expected list gains the
        // number after its last opening frame.
        std::vector<uint32_t> expected = c.opening;
        expected.push_back(c.opening.back() + 1); // the tail frame
        EXPECT_EQ(Numbers(Files()[0]), expected);
    }
}

TEST_F(AlarmTest, AFileHoldsEveryAlarmFrameOneTailFrameAndCountsThemAll)
{
    // At 15 fps, frames 3 and 4 open the file before alarm frame 5, so it holds 3 to 18.
    Frames(4);
    AlarmBegins();
    Frames(13); // 5 .. 17
    // The alarm ends with frame 18, whose header no longer signals it.
    AlarmEnds();
    Frame(); // 18: the tail
    EXPECT_NE(Writer(), nullptr);
    Frame(); // 19: closes
    EXPECT_EQ(Writer(), nullptr);
    Frames(3);
    ASSERT_EQ(Files().size(), 1u);
    // The name does not change between runs because the test clock is fixed.
    EXPECT_EQ(Files()[0].filename(), "Alarm060321T091500.hxr");
    std::vector<uint32_t> expected;
    for (uint32_t n = 3; n <= 18; ++n)
        expected.push_back(n);
    EXPECT_EQ(Numbers(Files()[0]), expected);
    const ParsedFile parsed = ParseRecording(Files()[0]);
    EXPECT_EQ(parsed.count, expected.size());
    // The file ends exactly where its last whole record ends, with no partial record after it.
    EXPECT_EQ(parsed.wholeEnd, parsed.size);
    // Each frame keeps its own codes; the file starts at the oldest frame's stamp.
    EXPECT_EQ(parsed.records[0].resolution, 3);
    EXPECT_EQ(parsed.records[0].quality, 2);
    EXPECT_EQ(parsed.records[0].channel, 1);
    EXPECT_EQ(parsed.startSeconds, parsed.records[0].stamp / 1000);
    EXPECT_EQ(parsed.records[0].index, 0u);
    EXPECT_TRUE(messages.Ids().empty());
}

// The alarm is flagged again before the tail frame, so one file holds frames 1 and 2 from before
// the alarm and every frame up to the tail, frame 9.
TEST_F(AlarmTest, AnAlarmThatReturnsBeforeTheTailGoesOnInTheSameFile)
{
    Frames(2);
    AlarmBegins();
    Frames(3);
    AlarmEnds();
    AlarmBegins(); // the next header signals it again
    Frames(3);
    AlarmEnds();
    Frames(2);
    ASSERT_EQ(Files().size(), 1u);
    EXPECT_EQ(Numbers(Files()[0]), (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

// Both alarms open within the same fixed second, so the second file takes the _1 suffix. After the
// first end, frame 6 is the tail, frame 7 closes the file and is then in the ring with frame 8 as
// the second file's opening.
TEST_F(AlarmTest, ASecondAlarmInTheSameSecondGetsAFileOfItsOwn)
{
    Frames(3);
    for (int alarm = 0; alarm < 2; ++alarm) {
        AlarmBegins();
        Frames(2);
        AlarmEnds();
        Frames(3);
    }
    const std::vector<fs::path> files = Files();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0].filename(), "Alarm060321T091500.hxr");
    EXPECT_EQ(files[1].filename(), "Alarm060321T091500_1.hxr");
    EXPECT_EQ(Numbers(files[0]), (std::vector<uint32_t>{2, 3, 4, 5, 6}));
    EXPECT_EQ(Numbers(files[1]), (std::vector<uint32_t>{7, 8, 9, 10, 11}));
}

TEST_F(AlarmTest, SixThousandFramesRollOverToANewFileThatStartsWithTheNextFrame)
{
    Frames(2);
    AlarmBegins();
    // Two pre-alarm frames plus kFramesPerFile - 2 alarm frames fill the first file exactly, so
    // the next frame must start the second file.
    Frames(int(CAlarmRecorder::kFramesPerFile) - 2); // 6000 in the first file with the two before
    Frames(2);
    AlarmEnds();
    Frames(2);
    const std::vector<fs::path> files = Files();
    ASSERT_EQ(files.size(), 2u);
    const std::vector<uint32_t> first = Numbers(files[0]), second = Numbers(files[1]);
    ASSERT_EQ(first.size(), CAlarmRecorder::kFramesPerFile);
    EXPECT_EQ(ParseRecording(files[0]).count, CAlarmRecorder::kFramesPerFile);
    EXPECT_EQ(second.front(), first.back() + 1);
    EXPECT_EQ(second, (std::vector<uint32_t>{first.back() + 1, first.back() + 2, first.back() + 3}));
}

// Each case starts an alarm with too little room or no answer from the disk: 29 MB free gives
// message 4068, and zero bytes or no answer gives 4018. Over five alarm frames the message appears
// once, and only the alarm's end brings state 0, with no file written.
TEST_F(AlarmTest, AFailedStartShowsItsMessageOnceAndWaitsForTheStop)
{
    struct Case {
        const char* name;
        std::optional<uint64_t> free;
        uint32_t message;
    } cases[] = {
        {.name = "29 MB free", .free = uint64_t(29) << 20, .message = 4068},
        {.name = "no free byte", .free = uint64_t(0), .message = 4018},
        {.name = "the disk cannot be asked", .free = std::nullopt, .message = 4018},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        messages.Clear();
        dlg = RecordingDialog();
        freeBytes = c.free;
        Frames(3);
        AlarmBegins();
        Frames(5);
        EXPECT_EQ(k->b_AlarmRecordState.load(), 5);
        EXPECT_EQ(messages.Ids(), std::vector<uint32_t>{c.message});
        EXPECT_EQ(dlg.recordImage, 0);
        EXPECT_EQ(dlg.recordTip, "RECORD");
        AlarmEnds();
        Frames(2);
        EXPECT_EQ(k->b_AlarmRecordState.load(), 0);
        EXPECT_TRUE(Files().empty());
    }
    // 30 MB is enough.
    freeBytes = uint64_t(30) << 20;
    messages.Clear();
    AlarmBegins();
    Frame();
    EXPECT_EQ(k->b_AlarmRecordState.load(), 1);
    EXPECT_TRUE(messages.Ids().empty());
}

TEST_F(AlarmTest, AFolderThatCannotTakeTheFileIsMessage4018)
{
    // A folder that does not exist makes the open fail with 4018, not the free-space message.
    k->m_strRecordPath = (root / "missing" / "folder").string();
    Frames(2);
    AlarmBegins();
    Frames(3);
    EXPECT_EQ(k->b_AlarmRecordState.load(), 5);
    EXPECT_EQ(messages.Ids(), std::vector<uint32_t>{4018});
}

TEST_F(AlarmTest, AWriteFailureEndsTheRecordingWithOneMessage)
{
    Frames(3);
    AlarmBegins();
    Frames(3);
    {
        // Room for the file as it is and little more, as on a full disk.
        FileSizeLimit limit(fs::file_size(Files()[0]) + 100);
        Frames(6);
    }
    // After the write failure there is one 4068, state 5 and no writer; the file keeps only whole,
    // counted records.
    EXPECT_EQ(k->b_AlarmRecordState.load(), 5);
    EXPECT_EQ(messages.Ids(), std::vector<uint32_t>{4068});
    EXPECT_EQ(Writer(), nullptr);
    // What was written is whole and counted.
    const ParsedFile parsed = ParseRecording(Files()[0]);
    EXPECT_EQ(parsed.wholeEnd, parsed.size);
    EXPECT_EQ(parsed.count, parsed.records.size());
    EXPECT_GE(parsed.records.size(), 5u);

    // A failed tail frame: state 0, the message, the button back.
    AlarmEnds();
    Frames(2);
    messages.Clear();
    AlarmBegins();
    Frames(2);
    AlarmEnds();
    dlg = RecordingDialog();
    {
        // An 80-byte limit makes the tail frame's write fail. Unlike a failure while appending,
        // this ends in state 0 with the button reset.
        FileSizeLimit limit(80);
        Frame();
    }
    EXPECT_EQ(k->b_AlarmRecordState.load(), 0);
    EXPECT_EQ(messages.Ids(), std::vector<uint32_t>{4068});
    EXPECT_EQ(dlg.recordImage, 0);
}

TEST_F(AlarmTest, AFrameTooLongForASlotIsLeftOut)
{
    Frames(2);
    // One byte more than a ring slot holds.
    Bytes big(CAppKernelObject::kAlarmRecordSlotSize + 1, 0x55);
    recorder->OnFrame(big.data(), uint32_t(big.size()));
    AlarmBegins();
    Frame();
    AlarmEnds();
    Frames(2);
    ASSERT_EQ(Files().size(), 1u);
    // The oversized frame, shown between 2 and 3, is in no file, and the opening holds only frame
    // 2 before alarm frame 3.
    EXPECT_EQ(Numbers(Files()[0]), (std::vector<uint32_t>{2, 3, 4}));
}

} // namespace

namespace
{

// The alarm writer is deleted by other threads (disconnect, relogin, restart,
// record stop) while frames are appended: each does it under the writers'
// lock, so no frame goes to a deleted writer and every file stays whole.
TEST_F(AlarmTest, WritersDeletedByOtherThreadsWhileFramesAreAppended)
{
    // Fewer ends than free names of one second (the clock is fixed).
    std::atomic<int> ends{0};
    // The ender alternates ending the recording and flagging the next alarm, 300 times, while this
    // thread keeps appending frames.
    hx::ThreadHandle ender = hx::Worker::Start([&] {
        for (; ends < 300; ++ends) {
            k->EndAlarmRecording();
            std::this_thread::yield();
            k->f_AlarmRecording = 1; // the next alarm frame
            std::this_thread::yield();
        }
    });
    AlarmBegins();
    // The loop runs for at least 1000 frames, and longer until the ender has done all 300 ends.
    for (int i = 0; i < 1000 || ends < 300; ++i)
        Frame();
    hx::StopThread(ender, hx::INFINITE_WAIT);
    // A last end closes whatever writer remains, so every file is finished before parsing.
    k->EndAlarmRecording();
    EXPECT_TRUE(messages.Ids().empty());
    ASSERT_FALSE(Files().empty());
    // Every file must end on a whole record, with its count equal to the records parsed.
    for (const fs::path& f : Files()) {
        const ParsedFile parsed = ParseRecording(f);
        EXPECT_EQ(parsed.wholeEnd, parsed.size) << f;
        EXPECT_EQ(parsed.count, parsed.records.size()) << f;
    }
}

} // namespace
