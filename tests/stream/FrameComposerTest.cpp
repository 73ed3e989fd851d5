// The compose thread's frame assembly, fed slots by hand. Each slot is a heap
// block of exactly one slot, so a read outside it shows under the sanitizer.
#include "devlink/StreamFrameComposer.h"
#include "support/RowNames.h"
#include "support/StreamTestSupport.h"

#include <gtest/gtest.h>
#include <memory>

using namespace streamtest;

namespace
{

// Slots are 8192 bytes, and the layout cases place frames by this size. Each frame takes its JPEG
// length plus 32 header bytes, as the offsets traced in RestOfSlotCarriesIntoTheNextFrame show.
constexpr uint32_t kSlot = 8192;

// Everything one Feeder run gathers: the header and JPEG bytes of each completed frame in order,
// how many slots went to the composer, how many it gave back, and how often its header hook fired.
struct Composed {
    std::vector<StreamFrameHeader> headers;
    std::vector<Bytes> jpegs;
    uint32_t slotsFed = 0;
    uint32_t slotsReleased = 0;
    uint32_t headerCalls = 0;
};

// Feeds `stream` slot by slot (the last slot padded with `pad`) as the compose
// thread does and collects every completed frame.
class Feeder
{
public:
    // The defaults give the composer the kernel's show-buffer size as its JPEG limit and the
    // kernel's JPEG buffer size as its assembly buffer. Tests pass smaller values to reach the
    // skip paths.
    explicit Feeder(uint32_t maxJpeg = CAppKernelObject::kShowImageBufferSize,
                    uint32_t capacity = CAppKernelObject::kJPEGImageBufferSize)
        : m_buffer(new uint8_t[capacity]), m_composer(m_buffer.get(), capacity, kSlot, maxJpeg)
    {
        // Counts header reports, so tests can check that the hook fires once per delivered frame
        // and not for skipped ones.
        m_composer.SetHeaderHook([this](const StreamFrameHeader&) { ++out.headerCalls; });
    }

    // Copies the whole stream into slots first, then alternates BeginFrame, Process and
    // AppendSlot. A run stops only when Process asks for a slot and none is left, so bytes after
    // the last complete frame are never reported.
    void Run(const Bytes& stream, uint8_t pad = 0)
    {
        // For example, a 20000-byte stream makes three slots; the last holds 3616 stream bytes and
        // 4576 pad bytes.
        for (size_t at = 0; at < stream.size(); at += kSlot) {
            // Each slot is its own heap block of exactly kSlot bytes, so a read past a slot's end
            // leaves its allocation.
            auto slot = std::make_unique<uint8_t[]>(kSlot);
            std::memset(slot.get(), pad, kSlot);
            std::memcpy(slot.get(), stream.data() + at, std::min<size_t>(kSlot, stream.size() - at));
            m_slots.push_back(std::move(slot));
        }
        for (;;) {
            m_composer.BeginFrame();
            while (m_composer.Process() == CStreamFrameComposer::Step::NeedSlot) {
                if (m_next == m_slots.size()) return; // the stream ends inside a frame
                // AppendSlot returns how many earlier slots the composer no longer needs. Summed
                // with FinishFrame's returns, this total must equal the slots fed minus those
                // still held.
                out.slotsReleased += m_composer.AppendSlot(m_slots[m_next++].get());
                ++out.slotsFed;
                // Whatever the stream holds, the receive thread keeps the rest of the ring.
                EXPECT_EQ(m_composer.SlotsTaken(), 1u);
            }
            // The header and JPEG bytes are copied out while the frame is still current, before
            // FinishFrame hands slots back.
            out.headers.push_back(m_composer.Header());
            out.jpegs.emplace_back(m_composer.JpegData(), m_composer.JpegData() + m_composer.JpegLength());
            out.slotsReleased += m_composer.FinishFrame();
            ExpectSound();
        }
    }

    // Counters stay inside the slot whatever the stream held.
    void ExpectSound() const
    {
        EXPECT_GE(m_composer.AvailableSize(), 0);
        EXPECT_LE(m_composer.AvailableSize(), static_cast<int>(kSlot));
        if (m_composer.AvailableSize() > 0) {
            EXPECT_GE(m_composer.SocketBufferOffset(), 0);
            // AvailableSize is the unread rest of the one held slot and SocketBufferOffset is
            // where that rest starts, so the two add to 8192. A frame ending 3000 bytes in leaves
            // offset 3000 and 5192 available.
            EXPECT_EQ(m_composer.SocketBufferOffset() + m_composer.AvailableSize(), static_cast<int>(kSlot));
            EXPECT_EQ(m_composer.SlotsTaken(), 1u);
        }
    }

    Composed out;
    CStreamFrameComposer& Composer() { return m_composer; }

private:
    // m_buffer is declared before m_composer, so the buffer exists by the time the composer is
    // built on it.
    std::unique_ptr<uint8_t[]> m_buffer;
    CStreamFrameComposer m_composer;
    std::vector<std::unique_ptr<uint8_t[]>> m_slots;
    size_t m_next = 0;
};

// One stretch of a test stream: a built frame, seeded garbage, or literal bytes.
struct Piece {
    enum Kind { Frame, Garbage, Raw } kind;
    FrameDesc frame{};
    size_t garbage = 0;
    Bytes raw{};
    bool found = true; // a frame the composer must deliver
};

// The channel defaults to 1 and is later checked against the bChannel of the delivered header.
Piece F(uint16_t length, uint32_t seed, uint8_t channel = 1)
{
    FrameDesc f;
    f.length = length;
    f.seed = seed;
    f.channel = channel;
    return {Piece::Frame, f};
}
// A frame too short to hold FF D8 is a frame only when the bytes after it
// happen to start with FF D8.
Piece Lost(uint16_t length, uint32_t seed)
{
    Piece p = F(length, seed);
    p.found = false;
    return p;
}
Piece G(size_t n)
{
    return {Piece::Garbage, {}, n};
}
Piece R(Bytes b)
{
    return {Piece::Raw, {}, 0, std::move(b)};
}

struct LayoutCase {
    const char* name;
    std::vector<Piece> pieces;
};

void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

class ComposerLayouts : public ::testing::TestWithParam<LayoutCase>
{
};

// Builds the stream from the pieces, runs it through the Feeder, and demands exactly the frames
// marked found: byte for byte, in order, with one header hook call each.
TEST_P(ComposerLayouts, FindsEveryFrameByteExact)
{
    const LayoutCase& c = GetParam();
    Bytes stream;
    std::vector<FrameDesc> sent;
    for (const Piece& p : c.pieces) {
        if (p.kind == Piece::Frame) {
            Append(stream, MakeFrame(p.frame));
            if (p.found) sent.push_back(p.frame);
        } else if (p.kind == Piece::Garbage) {
            // Seeding garbage with the current stream length makes each garbage stretch differ
            // from the others.
            Append(stream, MakeGarbage(p.garbage, static_cast<uint32_t>(stream.size())));
        } else {
            Append(stream, p.raw);
        }
    }
    Feeder feeder;
    feeder.Run(stream);

    // ASSERT stops the test on a count mismatch, so the loop below never indexes past the
    // delivered frames.
    ASSERT_EQ(feeder.out.jpegs.size(), sent.size());
    EXPECT_EQ(feeder.out.headerCalls, sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
        EXPECT_EQ(feeder.out.jpegs[i], MakeJpeg(sent[i])) << "frame " << i;
        EXPECT_EQ(feeder.out.headers[i].bChannel, sent[i].channel);
    }
    // Every slot fed is given back or still held for the frame that follows.
    EXPECT_EQ(feeder.out.slotsReleased + feeder.Composer().SlotsTaken(), feeder.out.slotsFed);
}

Bytes Marks(size_t n)
{
    return Bytes(n, kStreamFrameMarkByte);
}

// A fake start: four marks and a header-sized tail without FF D8.
Bytes FakeStart()
{
    Bytes b = Marks(4);
    Append(b, MakeGarbage(40, 7));
    return b;
}

// In OneFramePerSlot, each 8000-byte frame takes 8032 bytes and 160 garbage bytes fill its slot to
// 8192. JpegStartInNextSlot ends a header exactly at the boundary. SecondByteOfJpegStartInNextSlot
// and GarbageThenLengthZeroOverTheSlotEnd leave FF as a slot's last byte and D8 as the next slot's
// first; in the second case that is 8159 garbage bytes plus the 32-byte header.
INSTANTIATE_TEST_SUITE_P(
    Stream, ComposerLayouts,
    ::testing::Values(
        LayoutCase{.name = "OneFramePerSlot", .pieces = {F(8000, 1), G(160), F(8000, 2), G(160), F(10, 3)}},
        LayoutCase{.name = "TwoFramesInOneSlot", .pieces = {F(1000, 1), F(2000, 2), F(4000, 3), G(kSlot)}},
        LayoutCase{.name = "FrameEndsOnSlotBoundary",
                   .pieces = {F(kSlot - 32, 1), F(kSlot - 32, 2), F(100, 3), G(kSlot)}},
        LayoutCase{.name = "HeaderSplitAcrossSlots",
                   .pieces = {F(kSlot - 32 - 10 - 32, 1), F(500, 2), G(kSlot)}},
        LayoutCase{.name = "JpegStartInNextSlot", .pieces = {F(kSlot - 32 - 32, 1), F(500, 2), G(kSlot)}},
        LayoutCase{.name = "SecondByteOfJpegStartInNextSlot",
                   .pieces = {F(kSlot - 32 - 33, 1), F(500, 2), G(kSlot)}},
        LayoutCase{.name = "FrameOverManySlots", .pieces = {F(65535, 1), F(65535, 2), G(kSlot)}},
        LayoutCase{.name = "GarbageFirst", .pieces = {G(100), F(3000, 1), G(kSlot)}},
        LayoutCase{.name = "GarbageThenTwoFramesInTheSameSlot",
                   .pieces = {G(100), F(300, 1), F(300, 2), F(9000, 3), G(kSlot)}},
        LayoutCase{.name = "GarbageOverSlotsThenFrame",
                   .pieces = {G(3 * kSlot + 77), F(5000, 1), F(20, 2), G(kSlot)}},
        LayoutCase{.name = "GarbageOverTheWholeRingThenFrames",
                   .pieces = {G(100 * 1024 + 5), F(3000, 1), F(20, 2), G(20 * 1024), F(65535, 3), G(kSlot)}},
        LayoutCase{.name = "MarkBytesAndFakeStartsInGarbage",
                   .pieces = {R(Marks(3)), G(50), R(FakeStart()), R(Marks(9)), F(700, 1), G(kSlot)}},
        LayoutCase{.name = "MarkAmongLastBytesOfSlotThenRealStart",
                   .pieces = {G(kSlot - 20), R(Marks(2)), G(30), F(400, 1), G(kSlot)}},
        LayoutCase{.name = "GarbageBetweenFrames",
                   .pieces = {F(5000, 1), G(333), F(5000, 2), G(7000), F(12000, 3), G(kSlot)}},
        LayoutCase{.name = "ChannelZero", .pieces = {F(200, 1, 0), F(200, 2, 2), G(kSlot)}},
        LayoutCase{.name = "LengthZeroBeforeAFrame",
                   .pieces = {Lost(0, 1), F(100, 2), Lost(1, 3), F(100, 4), G(kSlot)}},
        LayoutCase{.name = "LengthZeroBeforeJpegStart",
                   .pieces = {F(0, 1), R({0xFF, 0xD8}), G(10), F(50, 2), G(kSlot)}},
        LayoutCase{.name = "GarbageThenLengthZeroOverTheSlotEnd",
                   .pieces = {G(kSlot - 33), F(0, 1), R({0xFF, 0xD8}), F(50, 2), G(kSlot)}}),
    hxtest::RowName());

TEST(Composer, RestOfSlotCarriesIntoTheNextFrame)
{
    // A frame that ends 3000 bytes into a slot leaves 5192; a frame of 10000
    // JPEG bytes takes one more slot and ends 4840 bytes into it.
    Bytes stream;
    // The first frame's 32-byte header and 8192 + 2968 JPEG bytes end 3000 bytes into the second
    // slot.
    Append(stream, MakeFrame(F(kSlot + 3000 - 32, 1).frame));
    Append(stream, MakeFrame(F(10000, 2).frame));
    Append(stream, MakeGarbage(2 * kSlot, 3));

    Bytes slots[3];
    for (int i = 0; i < 3; ++i)
        slots[i].assign(stream.begin() + i * kSlot, stream.begin() + (i + 1) * kSlot);

    auto buffer = std::make_unique<uint8_t[]>(CAppKernelObject::kJPEGImageBufferSize);
    CStreamFrameComposer c(buffer.get(), CAppKernelObject::kJPEGImageBufferSize, kSlot, 0x180000);
    c.BeginFrame();
    ASSERT_EQ(c.Process(), CStreamFrameComposer::Step::NeedSlot);
    EXPECT_EQ(c.AppendSlot(slots[0].data()), 0u);
    ASSERT_EQ(c.Process(), CStreamFrameComposer::Step::NeedSlot);
    EXPECT_EQ(c.AppendSlot(slots[1].data()), 1u); // the first slot, copied already
    ASSERT_EQ(c.Process(), CStreamFrameComposer::Step::FrameReady);
    EXPECT_EQ(c.FinishFrame(), 0u);
    EXPECT_EQ(c.AvailableSize(), 5192);
    EXPECT_EQ(c.SocketBufferOffset(), 3000);

    c.BeginFrame();
    ASSERT_EQ(c.Process(), CStreamFrameComposer::Step::NeedSlot);
    EXPECT_EQ(c.AppendSlot(slots[2].data()), 1u); // the older slot, its rest copied
    // 13384 is the 5192 carried bytes plus the whole third slot of 8192.
    EXPECT_EQ(c.BufferOffset(), 13384);
    ASSERT_EQ(c.Process(), CStreamFrameComposer::Step::FrameReady);
    EXPECT_EQ(c.JpegLength(), 10000u);
    EXPECT_EQ(c.FinishFrame(), 0u); // the newer slot holds the next frame's start
    EXPECT_EQ(c.SlotsTaken(), 1u);
    // Frame 2 is 10032 bytes: 5192 in the second slot and 4840 in the third, so 8192 - 4840 = 3352
    // stay unread.
    EXPECT_EQ(c.AvailableSize(), 3352);
    EXPECT_EQ(c.SocketBufferOffset(), 4840);
}

// No frame candidate appears in five slots of garbage. Four slots are handed back and only the
// last is held, while BufferOffset counts all 40960 bytes.
TEST(Composer, NoCandidateHoldsOnlyTheSlotItReads)
{
    Feeder feeder;
    feeder.Run(MakeGarbage(5 * kSlot, 9));
    EXPECT_TRUE(feeder.out.jpegs.empty());
    EXPECT_EQ(feeder.Composer().SlotsTaken(), 1u);
    EXPECT_EQ(feeder.out.slotsReleased, 4u);
    EXPECT_EQ(feeder.Composer().BufferOffset(), static_cast<int>(5 * kSlot));
}

// The single mark byte sits 10 bytes before the slot end. Those 10 bytes, mark first, are kept at
// the buffer's front, since a start there would continue into the next slot.
TEST(Composer, MarkAmongTheLastBytesIsKeptAtTheFront)
{
    Bytes stream = MakeGarbage(kSlot - 10, 4);
    Append(stream, Marks(1));
    Append(stream, MakeGarbage(9, 5));
    Feeder feeder;
    feeder.Run(stream);
    EXPECT_EQ(feeder.Composer().BufferOffset(), 10);
    EXPECT_EQ(feeder.Composer().Buffer()[0], kStreamFrameMarkByte);
}

TEST(Composer, OverLongLengthIsSkippedNeverCopied)
{
    // With room for 1000 JPEG bytes, a header announcing 1001 is no frame: its
    // bytes are passed over and the frames around it come through.
    Bytes stream;
    Append(stream, MakeFrame(F(1000, 1).frame));
    Append(stream, MakeFrame(F(1001, 2).frame));
    Append(stream, MakeFrame(F(300, 3).frame));
    Append(stream, MakeFrame(F(60000, 4).frame));
    Append(stream, MakeFrame(F(10, 5).frame));
    Append(stream, MakeGarbage(kSlot, 6));
    Feeder feeder(1000);
    feeder.Run(stream);
    ASSERT_EQ(feeder.out.jpegs.size(), 3u);
    EXPECT_EQ(feeder.out.jpegs[0], MakeJpeg(F(1000, 1).frame));
    EXPECT_EQ(feeder.out.jpegs[1], MakeJpeg(F(300, 3).frame));
    EXPECT_EQ(feeder.out.jpegs[2], MakeJpeg(F(10, 5).frame));
    // The 1001- and 60000-byte frames both exceed the limit of 1000. Three hook calls show the
    // hook fires only for the delivered frames.
    EXPECT_EQ(feeder.out.headerCalls, 3u);
}

// The 4 * 8192 = 32768-byte assembly buffer cannot hold 40000 JPEG bytes, so that frame is skipped
// even though the 0x180000 JPEG limit would allow it.
TEST(Composer, LengthOverTheAssemblyBufferIsSkipped)
{
    Bytes stream;
    Append(stream, MakeFrame(F(40000, 1).frame));
    Append(stream, MakeFrame(F(200, 2).frame));
    Append(stream, MakeGarbage(kSlot, 6));
    Feeder feeder(0x180000, 4 * kSlot);
    feeder.Run(stream);
    ASSERT_EQ(feeder.out.jpegs.size(), 1u);
    EXPECT_EQ(feeder.out.jpegs[0], MakeJpeg(F(200, 2).frame));
}

// Ten slots of garbage pass through a three-slot assembly buffer before the frame. The frame must
// still arrive whole, and every slot must be accounted for.
TEST(Composer, EndlessGarbageNeverOverrunsTheBuffer)
{
    Feeder feeder(0x180000, 3 * kSlot);
    Bytes stream = MakeGarbage(10 * kSlot, 2);
    Append(stream, MakeFrame(F(500, 1).frame));
    Append(stream, MakeGarbage(kSlot, 3));
    feeder.Run(stream);
    ASSERT_EQ(feeder.out.jpegs.size(), 1u);
    EXPECT_EQ(feeder.out.jpegs[0], MakeJpeg(F(500, 1).frame));
    EXPECT_EQ(feeder.out.slotsReleased + feeder.Composer().SlotsTaken(), feeder.out.slotsFed);
}

// Random streams of frames and garbage: every frame comes through, in order.
TEST(Composer, RandomStreams)
{
    // The 40 seeds are fixed, so a failing stream repeats, and the seed is printed with each
    // mismatch.
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        Bytes stream;
        std::vector<FrameDesc> sent;
        for (int i = 0; i < 60; ++i) {
            if (rng() % 4 == 0) {
                Append(stream, MakeGarbage(rng() % 3000, rng()));
                // A third of the garbage stretches end with 1 to 6 mark bytes right before a real
                // frame.
                if (rng() % 3 == 0) Append(stream, Marks(1 + rng() % 6));
            }
            FrameDesc f;
            const uint32_t kind = rng() % 10;
            // Lengths run 2–4 for kind 0, 2–9001 for kinds 1–6 and 2–65535 for kinds 7–9. They are
            // never below 2, so every frame can hold FF D8 and all are expected. The top is 2 +
            // 65533 = 65535, the uint16_t maximum.
            f.length = static_cast<uint16_t>(kind == 0  ? 2 + rng() % 3
                                             : kind < 7 ? 2 + rng() % 9000
                                                        : 2 + rng() % 65534);
            f.seed = rng();
            Append(stream, MakeFrame(f));
            sent.push_back(f);
        }
        Append(stream, MakeGarbage(kSlot, 1));
        Feeder feeder;
        feeder.Run(stream);
        ASSERT_EQ(feeder.out.jpegs.size(), sent.size()) << "seed " << seed;
        for (size_t i = 0; i < sent.size(); ++i)
            ASSERT_EQ(feeder.out.jpegs[i], MakeJpeg(sent[i])) << seed << "/" << i;
        EXPECT_EQ(feeder.out.slotsReleased + feeder.Composer().SlotsTaken(), feeder.out.slotsFed);
    }
}

} // namespace
