// Faults the writer must survive: names already taken, failed writes, and
// writers used and replaced from several threads.
#include "RecordFixture.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace
{

// The writer never overwrites a taken name. It puts _1, then _2, before the extension, or at the
// end of a name without one, and keeps the extension's case, so "Alarm060321T091500.HXR" yields
// "Alarm060321T091500_1.HXR".
TEST_F(RecordTest, TakenNameGetsASuffixAndTheOlderFileStays)
{
    struct Case {
        const char* name;
        const char* first;
        const char* second;
    } cases[] = {
        {"060321T091500.hxr", "060321T091500_1.hxr", "060321T091500_2.hxr"},
        {"Alarm060321T091500.HXR", "Alarm060321T091500_1.HXR", "Alarm060321T091500_2.HXR"},
        {"noext", "noext_1", "noext_2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = root / c.name;
        auto older = std::make_unique<CRecordFileWriter>(p.string(), CRecordFileWriter::MODE_NEW);
        ASSERT_EQ(0, older->Open());
        WriteFrames(*older, 0, 3);

        // A second recording within the same second, while the first is still written.
        CRecordFileWriter again(p.string(), CRecordFileWriter::MODE_NEW);
        ASSERT_EQ(0, again.Open());
        EXPECT_EQ((root / c.first).string(), again.Path());
        WriteFrames(again, 0, 1);
        WriteFrames(*older, 3, 2);
        // Closing older here puts its five records and final header on disk before the third
        // writer looks at the name.
        older.reset();
        const Bytes old = ReadBytes(p);
        EXPECT_EQ(5u, ParseRecording(old).records.size());

        // After a clock set back; the alarm path takes the same care.
        CRecordFileWriter third(p.string(), CRecordFileWriter::MODE_NEW);
        // Create takes a first-frame stamp but goes through the same suffix search as Open. The
        // older file's bytes compare equal afterwards, so neither path empties an existing file.
        ASSERT_EQ(0, third.Create(5000));
        EXPECT_EQ((root / c.second).string(), third.Path());
        EXPECT_EQ(old, ReadBytes(p)) << "the older file must not be emptied";
        EXPECT_EQ(1u, ParseRecording(again.Path()).records.size());
        EXPECT_EQ(0u, ParseRecording(third.Path()).records.size());
    }
}

TEST_F(RecordTest, NameTakenByAFolderOrAnUnwritableFolder)
{
    // A folder at the wanted path counts as a taken name, so the writer moves on to dir_1.hxr.
    fs::create_directory(root / "dir.hxr");
    CRecordFileWriter w((root / "dir.hxr").string(), CRecordFileWriter::MODE_NEW);
    ASSERT_EQ(0, w.Open());
    EXPECT_EQ((root / "dir_1.hxr").string(), w.Path());

    // With a missing parent folder no suffix helps. Open and Create both report 1, and the writer
    // stays closed.
    CRecordFileWriter missing((root / "no" / "such" / "a.hxr").string(), CRecordFileWriter::MODE_NEW);
    EXPECT_EQ(1, missing.Open());
    EXPECT_FALSE(missing.IsOpen());
    EXPECT_EQ(1, missing.Create(0));
}

// A write that fails part way (a full disk) is reported; the file is cut back
// to its last whole record, its header counts those, and it reopens for appending.
TEST_F(RecordTest, FailedWriteLeavesAConsistentFile)
{
    // The file header is 80 bytes, and each 1000-byte frame makes a record of 40 + 1000 + 40
    // bytes, so two frames end at 2240. Each limit below stops the third record at a different
    // place inside its own 1080 bytes.
    constexpr size_t kWhole = 80 + 2 * 1080;
    struct Case {
        const char* where;
        size_t limit;
    } cases[] = {
        {"at the record's first byte", kWhole},        {"inside the frame header", kWhole + 20},
        {"inside the JPEG bytes", kWhole + 500},       {"inside the trailer", kWhole + 1060},
        {"at the trailer's last byte", kWhole + 1079},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        fs::path p = root / ("full" + std::to_string(n++) + ".hxr");
        {
            CRecordFileWriter w(p.string(), CRecordFileWriter::MODE_NEW);
            ASSERT_EQ(0, w.Open());
            WriteFrames(w, 0, 2, 1000);
            Bytes d = FrameData(2, 1000);
            {
                // FileSizeLimit caps the file's size for this scope. The third write runs into the
                // cap part way, and the writer cuts the file back to 2240 bytes and rewrites the
                // count as 2.
                FileSizeLimit limit(c.limit);
                EXPECT_EQ(1, w.WriteFrame(d.data(), 1000, 6, 3, 1, 2000, fixedTime));
                EXPECT_TRUE(w.Failed());
                EXPECT_EQ(2u, w.FramesWritten());
                EXPECT_EQ(kWhole, fs::file_size(p));
                ParsedFile f = ParseRecording(p);
                EXPECT_EQ(2u, f.count) << "the header is rewritten for the records kept";
                EXPECT_EQ(2u, f.records.size());
                // Once Failed() is set, every later frame is refused, even a 10-byte one, and that
                // stays so after the limit's scope ends below.
                EXPECT_EQ(1, w.WriteFrame(d.data(), 10, 6, 3, 1, 2000, fixedTime)) << "later writes fail too";
            }
            EXPECT_EQ(1, w.WriteFrame(d.data(), 10, 6, 3, 1, 2000, fixedTime));
            EXPECT_EQ(kWhole, fs::file_size(p));
        }
        ParsedFile f = ParseRecording(p);
        EXPECT_EQ(2u, f.count);
        EXPECT_EQ(f.size, f.wholeEnd);

        // Append reads the cut file back as two whole records, so the next frame gets index 2.
        CRecordFileWriter resume(p.string(), CRecordFileWriter::MODE_APPEND);
        ASSERT_EQ(0, resume.Open());
        EXPECT_EQ(2u, resume.FramesWritten());
        WriteFrames(resume, 2, 1, 1000);
        resume.Close();
        EXPECT_EQ(2u, ParseRecording(p).records[2].index);
    }
}

TEST_F(RecordTest, HeaderThatCannotBeWrittenLeavesNoFile)
{
    fs::path p = root / "nohead.hxr";
    {
        // A 40-byte cap is below the 80-byte file header, so Open fails and no file is left at the
        // path.
        FileSizeLimit limit(40);
        CRecordFileWriter w(p.string(), CRecordFileWriter::MODE_NEW);
        EXPECT_EQ(1, w.Open());
        EXPECT_FALSE(w.IsOpen());
    }
    EXPECT_FALSE(fs::exists(p));
}

// Several threads write through one writer: every record stays whole and the
// numbering has no gap or repeat.
TEST_F(RecordTest, ConcurrentWritersKeepRecordsWhole)
{
    fs::path p = root / "shared.hxr";
    {
        CRecordFileWriter w(p.string(), CRecordFileWriter::MODE_NEW);
        ASSERT_EQ(0, w.Open());
        std::vector<std::thread> threads;
        // Four threads write 50 frames each, with length 200 + 50·t on channel t. Indexes come
        // from the writer, so the interleaving decides which frame gets which number, but the 200
        // records must still be numbered 0 to 199.
        for (uint32_t t = 0; t < 4; ++t)
            threads.emplace_back([&w, t] {
                for (uint32_t n = 0; n < 50; ++n) {
                    Bytes d = FrameData(t * 100 + n, 200 + t * 50);
                    EXPECT_EQ(
                        0, w.WriteFrame(d.data(), uint32_t(d.size()), 1, 1, uint8_t(t), n, hx::LocalTime{}));
                }
            });
        for (auto& th : threads)
            th.join();
    }
    ParsedFile f = ParseRecording(p);
    ASSERT_EQ(200u, f.records.size());
    EXPECT_EQ(200u, f.count);
    EXPECT_EQ(f.size, f.wholeEnd);
    for (uint32_t n = 0; n < 200; ++n) {
        EXPECT_EQ(n, f.records[n].index);
        EXPECT_TRUE(f.records[n].trailerMatches);
        // Because each length is tied to its channel, a record whose header and data came from
        // different threads' calls would fail this check.
        EXPECT_EQ(200u + f.records[n].channel * 50u, f.records[n].length);
    }
}

// The way the owners use the shared lock: one thread appends through the
// owner's pointer while another deletes and replaces the writer.
TEST_F(RecordTest, SharedLockGuardsReplacingTheWriter)
{
    // current is only read, replaced or deleted under CRecordFileWriter::Lock(). The appender
    // holds the same lock for each write, so a write never reaches a deleted writer.
    CRecordFileWriter* current = nullptr;
    std::atomic<bool> done{false};
    std::atomic<uint32_t> written{0};
    auto replace = [&](int n) {
        std::lock_guard g(CRecordFileWriter::Lock());
        delete current;
        current = new CRecordFileWriter((root / ("roll" + std::to_string(n) + ".hxr")).string(),
                                        CRecordFileWriter::MODE_NEW);
        EXPECT_EQ(0, current->Open());
    };
    replace(0);
    std::thread appender([&] {
        Bytes d = FrameData(1, 500);
        while (!done) {
            std::lock_guard g(CRecordFileWriter::Lock());
            if (current && current->WriteFrame(d.data(), 500, 1, 1, 1, 0, hx::LocalTime{}) == 0) ++written;
        }
    });
    // Before replacement n, the main thread waits until at least 5n frames were counted, so
    // writing and rolling interleave across the files roll0 to roll20.
    for (int n = 1; n <= 20; ++n) {
        while (written < uint32_t(n) * 5)
            std::this_thread::yield();
        replace(n);
    }
    done = true;
    appender.join();
    // The appender is joined by now, so the last writer is deleted without the lock, and closing
    // it writes its final count.
    delete current;

    uint32_t total = 0;
    for (int n = 0; n <= 20; ++n) {
        ParsedFile f = ParseRecording(root / ("roll" + std::to_string(n) + ".hxr"));
        EXPECT_EQ(f.count, f.records.size());
        EXPECT_EQ(f.size, f.wholeEnd);
        total += uint32_t(f.records.size());
    }
    // Each successful write is counted once and lands in one file, so the per-file records add up
    // to written.
    EXPECT_EQ(written.load(), total);
}

} // namespace
