// Golden tests of the file the writer produces, and of reopening it for appending.
#include "RecordFixture.h"

#include <cstring>

namespace
{

// Open writes an 80-byte header at once. It holds the count 0 at 0, the start seconds at 4 and the
// last seconds at 8 (both the tick / 1000 at open), the server address at 12, a 32-byte
// zero-padded model name at 16, the value 1001 at 48, a fixed four-byte magic at 52, and 24 zero
// bytes to the end.
TEST_F(RecordTest, NewFileHoldsExactlyTheHeader)
{
    fs::path p = root / "new.hxr";
    {
        CRecordFileWriter w(p.string(), CRecordFileWriter::MODE_NEW);
        EXPECT_FALSE(fs::exists(p)); // the constructor opens nothing
        // The exact tick inside Open cannot be read, so ticks taken before and after it bracket
        // the start seconds.
        const uint32_t before = hx::GetTickCount() / 1000;
        ASSERT_EQ(0, w.Open());
        const uint32_t after = hx::GetTickCount() / 1000;
        EXPECT_EQ(0u, w.FramesWritten());

        Bytes b = ReadBytes(p);
        ASSERT_EQ(80u, b.size());
        EXPECT_EQ(0u, U32(b, 0));
        EXPECT_GE(U32(b, 4), before);
        EXPECT_LE(U32(b, 4), after);
        EXPECT_EQ(U32(b, 4), U32(b, 8));
        // 10.1.2.3 is 0x0A010203, little-endian on disk.
        EXPECT_EQ((Bytes{0x03, 0x02, 0x01, 0x0A}), Bytes(b.begin() + 12, b.begin() + 16));
        Bytes model(32, 0);
        std::memcpy(model.data(), "KT409", 5);
        EXPECT_EQ(model, Bytes(b.begin() + 16, b.begin() + 48));
        EXPECT_EQ((Bytes{0xE9, 0x03, 0x00, 0x00}), Bytes(b.begin() + 48, b.begin() + 52)); // 1001
        EXPECT_EQ((Bytes{0x1F, 0x3E, 0x22, 0x4F}), Bytes(b.begin() + 52, b.begin() + 56));
        EXPECT_EQ(Bytes(24, 0), Bytes(b.begin() + 56, b.end()));
    }
    EXPECT_EQ(80u, fs::file_size(p)); // closing an empty file keeps it a bare header
}

// The address is read from g_strServerIP as four dotted decimal parts, with the first part in the
// highest byte. Any other text, including three parts or an empty string, gives 0 and Open still
// succeeds.
TEST_F(RecordTest, AddressFieldFromServerText)
{
    struct Case {
        const char* text;
        uint32_t value;
    } cases[] = {
        {.text = "10.1.2.3", .value = 0x0A010203u},
        {.text = "192.168.0.254", .value = 0xC0A800FEu},
        {.text = "255.255.255.255", .value = 0xFFFFFFFFu},
        {.text = "0.0.0.0", .value = 0u},
        {.text = "not-an-address", .value = 0u},
        {.text = "", .value = 0u},
        {.text = "1.2.3", .value = 0u},
    };
    int n = 0;
    for (const Case& c : cases) {
        g_strServerIP = c.text;
        fs::path p = root / ("ip" + std::to_string(n++) + ".hxr");
        CRecordFileWriter w(p.string(), CRecordFileWriter::MODE_NEW);
        ASSERT_EQ(0, w.Open()) << c.text;
        EXPECT_EQ(c.value, U32(ReadBytes(p), 12)) << c.text;
    }
}

// An alarm recording starts at the stamp of its oldest pre-alarm frame, which becomes frame 0.
TEST_F(RecordTest, CreateTakesTheStartFromTheFirstFrame)
{
    fs::path p = root / "Alarm060321T091500.hxr";
    {
        CRecordFileWriter w(p.string(), CRecordFileWriter::MODE_NEW);
        // Create(7'654'321) sets both the start and last seconds to 7654, the millisecond stamp
        // divided by 1000 with the remainder dropped.
        ASSERT_EQ(0, w.Create(7'654'321));
        ParsedFile f = ParseRecording(p);
        EXPECT_EQ(7654u, f.startSeconds);
        EXPECT_EQ(7654u, f.lastSeconds);
        Bytes d = FrameData(0, 10);
        ASSERT_EQ(0, w.WriteFrame(d.data(), 10, 4, 1, 2, 7'654'321, fixedTime));
        ASSERT_EQ(0, w.WriteFrame(d.data(), 10, 4, 1, 2, 7'654'361, fixedTime));
    }
    ParsedFile f = ParseRecording(p);
    ASSERT_EQ(2u, f.records.size());
    EXPECT_EQ(0u, f.records[0].index);
    EXPECT_EQ(7'654'321u, f.records[0].stamp);
    EXPECT_EQ(7654u, f.startSeconds);
}

// The count and last seconds on disk are rewritten only when the frame count reaches a multiple of
// ten, and at close. WriteFrames stamps frame n at base + 40·n, so the tenth frame (n = 9) gives
// (1'000'000 + 360) / 1000 = 1000. The frames with base 2'000'000 end at n = 14, giving 2000 at
// close.
TEST_F(RecordTest, HeaderIsRewrittenEveryTenFramesAndAtClose)
{
    fs::path p = root / "lag.hxr";
    {
        CRecordFileWriter w(p.string(), CRecordFileWriter::MODE_NEW);
        ASSERT_EQ(0, w.Open());
        WriteFrames(w, 0, 9);
        EXPECT_EQ(0u, ParseRecording(p).count);
        WriteFrames(w, 9, 1);
        ParsedFile f = ParseRecording(p);
        EXPECT_EQ(10u, f.count);
        EXPECT_EQ((1'000'000u + 40 * 9) / 1000, f.lastSeconds);
        WriteFrames(w, 10, 5, 100, 2'000'000);
        f = ParseRecording(p);
        EXPECT_EQ(10u, f.count) << "the header lags until the next tenth frame or the close";
        EXPECT_EQ(15u, f.records.size()) << "the records are on disk all the same";
        EXPECT_EQ(15u, w.FramesWritten());
    }
    ParsedFile f = ParseRecording(p);
    EXPECT_EQ(15u, f.count);
    EXPECT_EQ((2'000'000u + 40 * 14) / 1000, f.lastSeconds);
    EXPECT_EQ(f.size, f.wholeEnd);
}

TEST_F(RecordTest, FrameRecordLayout)
{
    fs::path p = root / "layout.hxr";
    Bytes d = FrameData(5, 1000);
    const hx::LocalTime t{2006, 3, 2, 21, 9, 15, 7, 999};
    {
        CRecordFileWriter w(p.string(), CRecordFileWriter::MODE_NEW);
        ASSERT_EQ(0, w.Open());
        ASSERT_EQ(0, w.WriteFrame(d.data(), 1000, 6, 3, 2, 0xFFFFFFFFu, t));
        // A record is a 40-byte header, the frame bytes and a 40-byte trailer. So 1000 bytes of
        // data add 1080, and an empty frame adds 80.
        EXPECT_EQ(80u + 1080u, fs::file_size(p));               // a frame of 1000 bytes adds 1080
        ASSERT_EQ(0, w.WriteFrame(d.data(), 0, 1, 1, 1, 5, t)); // an empty frame is a bare pair of headers
        EXPECT_EQ(80u + 1080u + 80u, fs::file_size(p));
    }
    Bytes b = ReadBytes(p);
    ParsedFile f = ParseRecording(b);
    ASSERT_EQ(2u, f.records.size());
    const ParsedRecord& r = f.records[0];
    EXPECT_EQ(0u, r.index);
    EXPECT_EQ(0xFFFFFFFFu, r.stamp);
    EXPECT_EQ(1000u, r.length);
    // Offset 12 of the record header (file offset 92) holds the frame magic, little-endian, the
    // same value RawRecord puts there.
    EXPECT_EQ((Bytes{0x23, 0xCE, 0xFB, 0xAD}), Bytes(b.begin() + 92, b.begin() + 96));
    EXPECT_EQ(6, r.resolution);
    EXPECT_EQ(3, r.quality);
    EXPECT_EQ(2, r.channel);
    // Bytes 19 to 23 of the first record header stay zero.
    EXPECT_EQ(Bytes(5, 0), Bytes(b.begin() + 80 + 19, b.begin() + 80 + 24));
    const uint16_t want[8] = {2006, 3, 2, 21, 9, 15, 7, 999};
    EXPECT_TRUE(std::equal(want, want + 8, r.time));
    EXPECT_EQ(d, r.data);
    EXPECT_TRUE(r.trailerMatches);
    EXPECT_EQ(1u, f.records[1].index);
    EXPECT_TRUE(f.records[1].trailerMatches);
    // Last seconds come from the last frame written, stamp 5, not from the larger first stamp, so
    // 5 / 1000 = 0.
    EXPECT_EQ(5u / 1000, f.lastSeconds);
    // A stamp at the top of the 32-bit tick range gives 4294967 seconds; when the ticks wrap, the
    // seconds restart from 0 with them.
    EXPECT_EQ(4294967u, 0xFFFFFFFFu / 1000); // the seconds wrap with the ticks
}

TEST_F(RecordTest, LiveFrameTakesTickLocalTimeAndQuality)
{
    fs::path p = root / "live.hxr";
    // Stepping the test clock by 123'456 ms moves the tick before the live frame reads it.
    hx::Clock::Step(123'456);
    const uint32_t before = hx::GetTickCount();
    uint32_t after = 0;
    {
        CRecordFileWriter w(p.string(), CRecordFileWriter::MODE_NEW);
        ASSERT_EQ(0, w.Open());
        Bytes d = FrameData(1, 64);
        // WriteLiveFrame takes its stamp from GetTickCount and its quality from the kernel, so the
        // stamp is checked against ticks read around the call.
        ASSERT_EQ(0, w.WriteLiveFrame(d.data(), 64, 4, 2));
        after = hx::GetTickCount();
    }
    ParsedFile f = ParseRecording(p);
    ASSERT_EQ(1u, f.records.size());
    const ParsedRecord& r = f.records[0];
    EXPECT_GE(r.stamp, before);
    EXPECT_LE(r.stamp, after);
    EXPECT_EQ(r.stamp / 1000, f.lastSeconds);
    EXPECT_EQ(4, r.resolution);
    EXPECT_EQ(2, r.quality); // the kernel's b_ImageQuality
    EXPECT_EQ(2, r.channel);
    // The time fields run year, month, day of week, day, hour, minute, second, millisecond, as the
    // file name tests below show.
    const uint16_t want[8] = {2006, 3, 2, 21, 9, 15, 0, 250};
    EXPECT_TRUE(std::equal(want, want + 8, r.time));
}

TEST_F(RecordTest, EveryTrailerEqualsItsHeader)
{
    fs::path p = root / "many.hxr";
    {
        CRecordFileWriter w(p.string(), CRecordFileWriter::MODE_NEW);
        ASSERT_EQ(0, w.Open());
        for (uint32_t n = 0; n < 37; ++n) {
            // n·977 mod 4000 spreads the 37 lengths over 0 to 3999 and gives 0 at n = 0, so an
            // empty-frame record is included.
            const uint32_t length = (n * 977) % 4000; // includes 0
            Bytes d = FrameData(n, length);
            ASSERT_EQ(0, w.WriteFrame(d.data(), length, uint8_t(1 + n % 6), uint8_t(1 + n % 3),
                                      uint8_t(1 + n % 2), n * 33, fixedTime));
        }
        Bytes big = FrameData(99, 65535);
        // 65535 is the longest frame the writer accepts; 65536 is refused in the next test.
        ASSERT_EQ(0, w.WriteFrame(big.data(), 65535, 6, 3, 1, 99'999, fixedTime)); // the stream's limit
    }
    ParsedFile f = ParseRecording(p);
    ASSERT_EQ(38u, f.records.size());
    EXPECT_EQ(38u, f.count);
    EXPECT_EQ(f.size, f.wholeEnd);
    for (uint32_t n = 0; n < f.records.size(); ++n) {
        EXPECT_EQ(n, f.records[n].index);
        EXPECT_TRUE(f.records[n].trailerMatches) << "record " << n;
    }
}

TEST_F(RecordTest, RefusedFramesLeaveTheFileAndTheWriterUsable)
{
    fs::path p = root / "refuse.hxr";
    CRecordFileWriter w(p.string(), CRecordFileWriter::MODE_NEW);
    Bytes d = FrameData(0, 65536);
    // Each refusal returns 1 without writing a byte, setting Failed() or using an index, so the
    // first accepted frame still gets index 0.
    EXPECT_EQ(1, w.WriteFrame(d.data(), 10, 1, 1, 1, 0, fixedTime)) << "no file yet";
    ASSERT_EQ(0, w.Open());
    // A writer opens only one file; a second Open fails and leaves the first one open.
    EXPECT_EQ(1, w.Open()) << "one file per writer";
    EXPECT_EQ(1, w.WriteFrame(d.data(), 65536, 1, 1, 1, 0, fixedTime)) << "longer than the stream allows";
    EXPECT_EQ(1, w.WriteFrame(nullptr, 10, 1, 1, 1, 0, fixedTime));
    EXPECT_EQ(80u, fs::file_size(p));
    EXPECT_FALSE(w.Failed());
    EXPECT_EQ(0, w.WriteFrame(d.data(), 10, 1, 1, 1, 0, fixedTime));
    EXPECT_EQ(0u, ParseRecording(p).records[0].index);
}

TEST_F(RecordTest, AppendNumbersOnFromTheClosedFile)
{
    g_strServerIP = "192.168.1.20";
    fs::path p = MakeRecording("resume.hxr", 25);
    const ParsedFile before = ParseRecording(p);
    ASSERT_EQ(25u, before.count);

    // The address and clock change before the append, yet the file keeps its old address and start
    // seconds. Only the count and last seconds move, to 26 and (5'000'000 + 1000) / 1000 = 5001.
    g_strServerIP = "10.9.9.9"; // an append keeps the address and start of the file
    hx::Clock::Step(50'000);
    {
        CRecordFileWriter w(p.string(), CRecordFileWriter::MODE_APPEND);
        EXPECT_FALSE(w.IsOpen());
        ASSERT_EQ(0, w.Open());
        EXPECT_EQ(25u, w.FramesWritten());
        EXPECT_EQ(p.string(), w.Path());
        WriteFrames(w, 25, 1, 100, 5'000'000);
    }
    ParsedFile f = ParseRecording(p);
    ASSERT_EQ(26u, f.records.size());
    EXPECT_EQ(25u, f.records[25].index);
    EXPECT_EQ(26u, f.count);
    EXPECT_EQ(before.startSeconds, f.startSeconds);
    EXPECT_EQ(before.ip, f.ip);
    EXPECT_EQ((5'000'000u + 40 * 25) / 1000, f.lastSeconds);
    for (size_t n = 0; n < 25; ++n)
        EXPECT_EQ(before.records[n].data, f.records[n].data);
}

// A writer that never closed (the program ended without its clean-up) left a
// header that lags: append counts the records, not the header.
TEST_F(RecordTest, AppendCountsRecordsWhenTheHeaderLags)
{
    fs::path p = root / "lagging.hxr";
    fs::path copy = root / "copy.hxr";
    {
        CRecordFileWriter w(p.string(), CRecordFileWriter::MODE_NEW);
        ASSERT_EQ(0, w.Open());
        WriteFrames(w, 0, 17);
        // The copy is taken with the writer still open after 17 frames, so its header still says
        // 10 from the last tenth-frame rewrite.
        fs::copy_file(p, copy); // the file as an unclean end leaves it
    }
    ASSERT_EQ(10u, ParseRecording(copy).count);
    CRecordFileWriter w(copy.string(), CRecordFileWriter::MODE_APPEND);
    // Append walks the records instead of trusting the header count. It finds 17 and rewrites the
    // header at once, with last seconds from frame 16: (1'000'000 + 640) / 1000 = 1000.
    ASSERT_EQ(0, w.Open());
    EXPECT_EQ(17u, w.FramesWritten());
    ParsedFile f = ParseRecording(copy);
    EXPECT_EQ(17u, f.count) << "the header is set right at once";
    EXPECT_EQ((1'000'000u + 40 * 16) / 1000, f.lastSeconds);
    WriteFrames(w, 17, 1);
    EXPECT_EQ(17u, ParseRecording(copy).records[17].index);
}

TEST_F(RecordTest, AppendRefusesFilesThatAreNoRecording)
{
    fs::path good = MakeRecording("good.hxr", 2);
    Bytes b = ReadBytes(good);
    Bytes wrongMagic = b;
    // Byte 52 is the first byte of the file magic, so flipping it makes an otherwise valid
    // recording unrecognised.
    wrongMagic[52] ^= 0xFF;
    struct Case {
        const char* name;
        Bytes content;
        size_t size;
    } cases[] = {
        {.name = "empty.hxr", .content = b, .size = 0},
        {.name = "short.hxr", .content = b, .size = 79},
        {.name = "magic.hxr", .content = wrongMagic, .size = wrongMagic.size()},
    };
    for (const Case& c : cases) {
        fs::path p = root / c.name;
        WriteBytes(p, c.content, c.size);
        CRecordFileWriter w(p.string(), CRecordFileWriter::MODE_APPEND);
        // Each refused file keeps its size, so append neither cuts nor creates a file it does not
        // recognise; 79 bytes is one short of the header.
        EXPECT_EQ(1, w.Open()) << c.name;
        EXPECT_FALSE(w.IsOpen());
        EXPECT_EQ(c.size, fs::file_size(p)) << c.name << " must be left as it was";
    }
    CRecordFileWriter missing((root / "missing.hxr").string(), CRecordFileWriter::MODE_APPEND);
    EXPECT_EQ(1, missing.Open());
    EXPECT_FALSE(fs::exists(root / "missing.hxr"));
    CRecordFileWriter folder(root.string(), CRecordFileWriter::MODE_APPEND);
    EXPECT_EQ(1, folder.Open());
}

// A file cut at any byte (a crash, a torn write) reopens for appending with
// every whole record kept and the new frame numbered right after them.
TEST_F(RecordTest, AppendAfterCutAtEveryByteKeepsEveryWholeRecord)
{
    // Lengths 37, 0, 1, 120 and 9 make records of 117, 80, 81, 200 and 89 bytes. They end at file
    // offsets 197, 277, 358, 558 and 647.
    const uint32_t lengths[] = {37, 0, 1, 120, 9};
    fs::path ref = root / "ref.hxr";
    {
        CRecordFileWriter w(ref.string(), CRecordFileWriter::MODE_NEW);
        ASSERT_EQ(0, w.Open());
        for (uint32_t n = 0; n < 5; ++n) {
            Bytes d = FrameData(n, lengths[n]);
            ASSERT_EQ(0, w.WriteFrame(d.data(), lengths[n], 2, 2, 1, 1000 + n, fixedTime));
        }
    }
    const Bytes full = ReadBytes(ref);
    std::vector<size_t> recordEnds;
    for (const ParsedRecord& r : ParseRecording(full).records)
        recordEnds.push_back(r.offset + 80 + r.length);

    fs::path p = root / "cut.hxr";
    const Bytes extra = FrameData(77, 50);
    // Every cut from 0 to the full size is tried. Below 80 bytes there is no header and Open
    // fails. Otherwise the whole records are those ending at or before the cut: cut 196 keeps
    // none, and cut 197 keeps one.
    for (size_t cut = 0; cut <= full.size(); ++cut) {
        SCOPED_TRACE("cut at " + std::to_string(cut));
        WriteBytes(p, full, cut);
        CRecordFileWriter w(p.string(), CRecordFileWriter::MODE_APPEND);
        if (cut < 80) {
            EXPECT_EQ(1, w.Open());
            continue;
        }
        ASSERT_EQ(0, w.Open());
        uint32_t whole = 0;
        while (whole < recordEnds.size() && recordEnds[whole] <= cut)
            ++whole;
        EXPECT_EQ(whole, w.FramesWritten());
        ASSERT_EQ(0, w.WriteFrame(extra.data(), 50, 1, 1, 1, 9000, fixedTime));
        ASSERT_EQ(0, w.Close());

        ParsedFile f = ParseRecording(p);
        ASSERT_EQ(whole + 1, f.records.size());
        EXPECT_EQ(whole + 1, f.count);
        EXPECT_EQ(f.size, f.wholeEnd);
        for (uint32_t n = 0; n < whole; ++n)
            EXPECT_EQ(FrameData(n, lengths[n]), f.records[n].data);
        for (uint32_t n = 0; n <= whole; ++n) {
            EXPECT_EQ(n, f.records[n].index);
            EXPECT_TRUE(f.records[n].trailerMatches);
        }
        EXPECT_EQ(extra, f.records[whole].data);
    }
}

// One raw frame record: what the writer never writes itself (long lengths,
// damaged trailers) but a reader may still meet and pass.
Bytes RawRecord(uint32_t index, uint32_t length, uint32_t magic = 0xADFBCE23u)
{
    // The 40-byte header holds the index at 0, the stamp 1000 + 40·index at 4, the length at 8,
    // the magic at 12 and the byte 6 at 16. The same 40 bytes follow the data as the trailer.
    Bytes head(40, 0);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            head[at + i] = uint8_t(v >> (8 * i));
    };
    put(0, index);
    put(4, 1000 + 40 * index);
    put(8, length);
    put(12, magic);
    head[16] = 6;
    Bytes r = head;
    const Bytes data = FrameData(index, length);
    r.insert(r.end(), data.begin(), data.end());
    r.insert(r.end(), head.begin(), head.end());
    return r;
}

// The append walk ends the file only where a reader cannot pass: a wrong
// frame magic, a record running past the end, a length no reader takes.
// Everything before, and everything a reader plays, is kept.
TEST_F(RecordTest, AppendCutsOnlyWhereAReaderCannotPass)
{
    // Only record 2 varies. A differing trailer and lengths up to 1,024,000 let the walk keep all
    // four records. A longer length or a wrong magic stops the walk before record 2, and a file
    // one byte short stops it before record 3.
    struct Case {
        const char* what;
        uint32_t length; // of record 2
        uint32_t magic;  // of record 2
        bool badTrailer; // record 2's trailer differs from its header
        size_t shortBy;  // bytes missing at the end of the file
        uint32_t kept;
    } cases[] = {
        {.what = "all records good",
         .length = 30,
         .magic = 0xADFBCE23u,
         .badTrailer = false,
         .shortBy = 0,
         .kept = 4},
        {.what = "trailer differs from header",
         .length = 30,
         .magic = 0xADFBCE23u,
         .badTrailer = true,
         .shortBy = 0,
         .kept = 4},
        {.what = "length 65,536, over the stream's limit",
         .length = 65536,
         .magic = 0xADFBCE23u,
         .badTrailer = false,
         .shortBy = 0,
         .kept = 4},
        {.what = "length 1,024,000, the longest a reader takes",
         .length = 1024000,
         .magic = 0xADFBCE23u,
         .badTrailer = false,
         .shortBy = 0,
         .kept = 4},
        {.what = "length 1,024,001",
         .length = 1024001,
         .magic = 0xADFBCE23u,
         .badTrailer = false,
         .shortBy = 0,
         .kept = 2},
        {.what = "wrong frame magic",
         .length = 30,
         .magic = 0x00FBCE23u,
         .badTrailer = false,
         .shortBy = 0,
         .kept = 2},
        {.what = "last record runs past the end",
         .length = 30,
         .magic = 0xADFBCE23u,
         .badTrailer = false,
         .shortBy = 1,
         .kept = 3},
    };
    const Bytes header = ReadBytes(MakeRecording("empty.hxr", 0));
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes file = header;
        std::vector<size_t> ends;
        for (uint32_t i = 0; i < 4; ++i) {
            Bytes r = i == 2 ? RawRecord(i, c.length, c.magic) : RawRecord(i, 30);
            // r.size() - 36 is byte 4 of the trailer, the low byte of its stamp, so only the
            // trailer differs from the header.
            if (i == 2 && c.badTrailer) r[r.size() - 36] ^= 0x55;
            file.insert(file.end(), r.begin(), r.end());
            ends.push_back(file.size());
        }
        file.resize(file.size() - c.shortBy);
        const fs::path p = root / ("walk" + std::to_string(n++) + ".hxr");
        WriteBytes(p, file, file.size());

        CRecordFileWriter w(p.string(), CRecordFileWriter::MODE_APPEND);
        ASSERT_EQ(0, w.Open());
        EXPECT_EQ(c.kept, w.FramesWritten());
        // The walk cuts the file at the end of the last record it keeps, so the file's size equals
        // that record's end in the built file; a 1,024,001-byte length, for example, leaves
        // ends[1].
        EXPECT_EQ(c.kept == 0 ? 80u : ends[c.kept - 1], fs::file_size(p));
        WriteFrames(w, c.kept, 1, 30);
        ASSERT_EQ(0, w.Close());

        const Bytes after = ReadBytes(p);
        // Only the header and the new record may change; every kept record's bytes must match the
        // built file.
        EXPECT_TRUE(std::equal(after.begin() + 80, after.begin() + long(ends[c.kept - 1]), file.begin() + 80))
            << "the records kept stay byte for byte";
        ParsedFile f = ParseRecording(after);
        ASSERT_EQ(c.kept + 1, f.records.size());
        EXPECT_EQ(c.kept + 1, f.count);
        EXPECT_EQ(c.kept, f.records.back().index);
        EXPECT_EQ(f.size, f.wholeEnd);
    }
}

// Names are the two-digit year, month, day, T, hour, minute and second, and alarm recordings gain
// the Alarm prefix. The third LocalTime field does not appear, as 2000-12-31 with 0 there shows.
TEST(RecordFileNames, FromLocalTime)
{
    const hx::LocalTime t{2006, 3, 2, 21, 9, 15, 0, 0};
    EXPECT_EQ("060321T091500.hxr", MakeRecordFileName(t));
    EXPECT_EQ("Alarm060321T091500.hxr", MakeRecordFileName(t, true));
    EXPECT_EQ("001231T235959.hxr", MakeRecordFileName(hx::LocalTime{2000, 12, 0, 31, 23, 59, 59, 999}));
    EXPECT_EQ("990101T000000.hxr", MakeRecordFileName(hx::LocalTime{1999, 1, 5, 1, 0, 0, 0, 0}));

    // MakeRecordFilePath takes the folder by reference and adds a '/' to it when missing, so a
    // second call does not add another.
    std::string folder = "/rec/Cam";
    EXPECT_EQ("/rec/Cam/060321T091500.hxr", MakeRecordFilePath(folder, t));
    EXPECT_EQ("/rec/Cam/", folder) << "the folder itself gains the separator";
    EXPECT_EQ("/rec/Cam/Alarm060321T091500.hxr", MakeRecordFilePath(folder, t, true));
    EXPECT_EQ("/rec/Cam/", folder);
}

TEST(RecordFileNames, ExtensionInAnyCase)
{
    struct Case {
        const char* name;
        bool is;
    } cases[] = {
        {.name = "060321T091500.hxr", .is = true},
        {.name = "A.HXR", .is = true},
        {.name = "b.Hxr", .is = true},
        {.name = ".hxr", .is = true},
        {.name = "x.hxr.bak", .is = false},
        {.name = "hxr", .is = false},
        {.name = "x.hx", .is = false},
        {.name = "x_hxr", .is = false},
        {.name = "", .is = false},
    };
    // A name counts only if it ends in ".hxr", compared without case. A bare ".hxr" counts, while
    // "hxr", "x_hxr" and a suffix after the extension do not.
    for (const Case& c : cases)
        EXPECT_EQ(c.is, IsRecordFileName(c.name)) << c.name;
}

} // namespace
