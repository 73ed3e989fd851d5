// Writing the picture size into the JPEG start-of-frame marker.
#include "devlink/PatchJpegFrameSize.h"
#include "support/RowNames.h"
#include "support/StreamTestSupport.h"

#include <gtest/gtest.h>

using namespace streamtest;

namespace
{

// One table row: the frame length, where FF C0 pairs are written into a 300-byte buffer of 0x11,
// the expected return, and which marker gets new size fields, if any.
struct PatchCase {
    const char* name;
    uint32_t length;              // frame bytes
    std::vector<uint32_t> marker; // positions of FF C0
    int expected;
    int patchedAt; // marker whose fields change, -1 none
};

void PrintTo(const PatchCase& c, std::ostream* os)
{
    *os << c.name;
}

class PatchTable : public ::testing::TestWithParam<PatchCase>
{
};

// The buffer is 300 bytes while frames are at most 200, so any write past the frame changes bytes
// that the comparison checks.
TEST_P(PatchTable, PatchesOnlyTheFirstMarkerInsideTheFrame)
{
    const PatchCase& c = GetParam();
    // The frame lies in a larger buffer whose bytes after it must not change.
    Bytes buffer(300, 0x11);
    for (uint32_t at : c.marker) {
        buffer[at] = 0xFF;
        buffer[at + 1] = 0xC0;
    }
    Bytes expected = buffer;
    if (c.patchedAt >= 0) {
        // The fields start 5 bytes after FF: big-endian 0x0120 = 288 lines, then 0x02C0 = 704
        // samples, filling marker+5 to marker+8.
        const Bytes fields = {0x01, 0x20, 0x02, 0xC0}; // 288 lines, 704 samples
        std::copy(fields.begin(), fields.end(), expected.begin() + c.patchedAt + 5);
    }
    EXPECT_EQ(PatchJpegFrameSize(buffer.data(), c.length, 704, 288), c.expected);
    EXPECT_EQ(buffer, expected);
}

// Only positions 0 to 99 are searched, and the four fields must fit inside the frame. With length
// 100, a marker at 91 writes bytes 96–99 and is patched, but at 92 byte 100 would fall outside.
// Length 8 fails the same way at byte 8.
INSTANTIATE_TEST_SUITE_P(
    Jpeg, PatchTable,
    ::testing::Values(
        PatchCase{.name = "AtStart", .length = 200, .marker = {0}, .expected = 1, .patchedAt = 0},
        PatchCase{.name = "AfterStartOfImage", .length = 200, .marker = {2}, .expected = 1, .patchedAt = 2},
        PatchCase{
            .name = "LastSearchedPosition", .length = 200, .marker = {99}, .expected = 1, .patchedAt = 99},
        PatchCase{
            .name = "BeyondTheFirst100Bytes", .length = 200, .marker = {100}, .expected = 0, .patchedAt = -1},
        PatchCase{.name = "FirstOfTwo", .length = 200, .marker = {20, 40}, .expected = 1, .patchedAt = 20},
        PatchCase{.name = "None", .length = 200, .marker = {}, .expected = 0, .patchedAt = -1},
        PatchCase{.name = "FieldsWouldPassTheFrameEnd",
                  .length = 100,
                  .marker = {92},
                  .expected = 0,
                  .patchedAt = -1},
        PatchCase{
            .name = "FieldsEndAtTheFrameEnd", .length = 100, .marker = {91}, .expected = 1, .patchedAt = 91},
        PatchCase{
            .name = "MarkerOnlyAfterTheFrame", .length = 50, .marker = {60}, .expected = 0, .patchedAt = -1},
        PatchCase{
            .name = "FrameShorterThanTheFields", .length = 8, .marker = {0}, .expected = 0, .patchedAt = -1},
        PatchCase{.name = "EmptyFrame", .length = 0, .marker = {0}, .expected = 0, .patchedAt = -1}),
    hxtest::RowName());

TEST(PatchJpeg, OtherMarkersAreNotPatched)
{
    Bytes jpeg(120, 0);
    jpeg[10] = 0xFF, jpeg[11] = 0xC2; // progressive start of frame
    jpeg[30] = 0xC0;                  // C0 without FF before it
    const Bytes before = jpeg;
    // Neither FF C2 nor a C0 without FF before it counts, so the call returns 0 and leaves every
    // byte as it was.
    EXPECT_EQ(PatchJpegFrameSize(jpeg.data(), 120, 352, 240), 0);
    EXPECT_EQ(jpeg, before);
}

// The two-argument form works on lpb_ShowImageBuffer with dw_JPEGImageBufferLength. With length 50
// the marker at 60 lies outside and byte 65 stays 0. With 200 it is patched to 0x01E0 = 480, then
// 0x0280 = 640.
TEST(PatchJpeg, KernelFormUsesTheShownFrameLength)
{
    StreamKernel s;
    std::memset(s.k.lpb_ShowImageBuffer, 0, 200);
    s.k.lpb_ShowImageBuffer[60] = 0xFF;
    s.k.lpb_ShowImageBuffer[61] = 0xC0;
    s.k.dw_JPEGImageBufferLength = 50;
    EXPECT_EQ(PatchJpegFrameSize(640, 480), 0);
    EXPECT_EQ(s.k.lpb_ShowImageBuffer[65], 0);

    s.k.dw_JPEGImageBufferLength = 200;
    EXPECT_EQ(PatchJpegFrameSize(640, 480), 1);
    EXPECT_EQ(Bytes(s.k.lpb_ShowImageBuffer + 65, s.k.lpb_ShowImageBuffer + 69),
              (Bytes{0x01, 0xE0, 0x02, 0x80}));
}

} // namespace
