// The JPEG library over files made by another encoder (tests/data/jpeg, see its README).
#include "platform/Jpeg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/resource.h>
#include <unistd.h>
#include <utility>
#include <vector>

using namespace hx;
namespace fs = std::filesystem;

namespace
{

// Every byte of a Pixels buffer starts as kGuard, so a byte that no longer matches was written by
// the decoder.
constexpr uint8_t kGuard = 0xA5;
// Bytes past the capacity the decoder is told about; any change here is a write beyond the buffer.
constexpr size_t kGuardBytes = 64;

// Reads a test data file from the source tree. A missing file fails the test and yields an empty
// vector.
std::vector<uint8_t> Fixture(const char* name)
{
    const fs::path path = fs::path(HX_SOURCE_DIR) / "tests/data/jpeg" / name;
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Reads a file the test itself wrote, with no expectation on opening.
std::vector<uint8_t> ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Pixel memory with guard bytes behind the part the decoder is allowed to write.
struct Pixels {
    // The vector holds capacity plus kGuardBytes bytes, all set to kGuard.
    explicit Pixels(size_t capacity) : capacity(capacity), bytes(capacity + kGuardBytes, kGuard) {}
    // Checks only the trailing guard area, for decodes that are meant to fill the first capacity
    // bytes.
    bool GuardIntact() const
    {
        return std::all_of(bytes.begin() + capacity, bytes.end(), [](uint8_t b) { return b == kGuard; });
    }
    // Checks the whole buffer, for refused calls that must not write a single pixel.
    bool Untouched() const
    {
        return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == kGuard; });
    }
    uint8_t* data() { return bytes.data(); }
    size_t capacity;
    std::vector<uint8_t> bytes;
};

// Initialises p and reads only the header. Only the vector's address is stored in p, so the vector
// must outlive any later read on p.
int ReadHeader(const std::vector<uint8_t>& jpeg, JpegProperties& p)
{
    if (int r = JpegInit(&p); r != JPEG_OK) return r;
    p.jpegBytes = jpeg.data();
    p.jpegSize = jpeg.size();
    return JpegRead(&p, JpegMode::ReadHeader);
}

// The callers' sequence: initialise, header, describe the memory at the JPEG's size, decode, free.
int Decode(const std::vector<uint8_t>& jpeg, Pixels& px, int channels = 3, JpegColor color = JpegColor::Bgr,
           int padding = 0)
{
    JpegProperties p;
    int r = ReadHeader(jpeg, p);
    if (r == JPEG_OK) {
        p.pixels = px.data();
        p.pixelsCapacity = px.capacity;
        // The pixel description takes the JPEG's own size, which a matching read requires.
        p.pixelsWidth = p.jpegWidth;
        p.pixelsHeight = p.jpegHeight;
        p.pixelsPadding = padding;
        p.pixelsChannels = channels;
        p.pixelsColor = color;
        r = JpegRead(&p, JpegMode::ReadImage);
    }
    // JpegFree runs even after a failed step. The first error is returned; otherwise the result of
    // freeing is returned.
    const int f = JpegFree(&p);
    return r != JPEG_OK ? r : f;
}

// Offset of the frame header (SOFn marker) of a JPEG, or 0.
size_t FindSof(const std::vector<uint8_t>& j)
{
    // Starts after the two-byte SOI marker and walks segments by their big-endian length, which
    // counts the length bytes but not the marker. For example, a segment at 2 with length 16 moves
    // i to 2 + 2 + 16 = 20.
    size_t i = 2;
    while (i + 4 <= j.size() && j[i] == 0xFF) {
        const uint8_t m = j[i + 1];
        // C4, C8 and CC lie in the C0 to CF range but are other segment kinds, not frame headers.
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) return i;
        i += 2 + ((size_t(j[i + 2]) << 8) | j[i + 3]);
    }
    // 0 also results when a non-marker byte or the end comes first; 0 can never be a real offset
    // because SOI sits there.
    return 0;
}

struct FixtureCase {
    const char* file;
    int width, height, channels;
    JpegColor color;
};

// The three colour files share size and stored colour and differ in chroma subsampling or
// progressive coding.
const FixtureCase kColourFixtures[] = {
    {.file = "baseline420.jpg", .width = 64, .height = 48, .channels = 3, .color = JpegColor::YCbCr},
    {.file = "baseline422.jpg", .width = 64, .height = 48, .channels = 3, .color = JpegColor::YCbCr},
    {.file = "progressive.jpg", .width = 64, .height = 48, .channels = 3, .color = JpegColor::YCbCr},
};

} // namespace

// Only the header is read here, so the CMYK file reports its channels and colour even though
// decoding it is refused.
TEST(Jpeg, HeaderOfEveryKind)
{
    const FixtureCase cases[] = {
        kColourFixtures[0],
        kColourFixtures[1],
        kColourFixtures[2],
        {.file = "grey.jpg", .width = 63, .height = 47, .channels = 1, .color = JpegColor::Gray},
        {.file = "cmyk.jpg",
         .width = 64,
         .height = 48,
         .channels = 4,
         .color = JpegColor::Ycck}, // CMYK as encoders usually store it
    };
    for (const FixtureCase& c : cases) {
        SCOPED_TRACE(c.file);
        const auto jpeg = Fixture(c.file);
        JpegProperties p;
        ASSERT_EQ(ReadHeader(jpeg, p), JPEG_OK);
        EXPECT_EQ(p.jpegWidth, c.width);
        EXPECT_EQ(p.jpegHeight, c.height);
        EXPECT_EQ(p.jpegChannels, c.channels);
        EXPECT_EQ(p.jpegColor, c.color);
        EXPECT_EQ(JpegFree(&p), JPEG_OK);
    }
}

// The fixtures run red at the top to blue at the bottom: blue comes first in memory.
TEST(Jpeg, ColourJpegsDecodeToTopDownBgr)
{
    // Each file is decoded to packed BGR at the default three channels, into a buffer of exactly
    // width * 3 * height bytes.
    for (const FixtureCase& c : kColourFixtures) {
        SCOPED_TRACE(c.file);
        const size_t row = size_t(c.width) * 3;
        Pixels px(row * c.height);
        ASSERT_EQ(Decode(Fixture(c.file), px), JPEG_OK);
        EXPECT_TRUE(px.GuardIntact());
        // Row 1 and row height-2, at column 30, stay away from the edges. In BGR memory byte 0 is
        // blue and byte 2 is red.
        const uint8_t* top = px.data() + row * 1 + 30 * 3;
        const uint8_t* bottom = px.data() + row * (c.height - 2) + 30 * 3;
        EXPECT_LT(top[0], 40);     // blue
        EXPECT_GT(top[2], 215);    // red
        EXPECT_GT(bottom[0], 215); // blue
        EXPECT_LT(bottom[2], 40);  // red
        // Green stays low at both ends of the gradient.
        EXPECT_LT(top[1], 40);
        EXPECT_LT(bottom[1], 40);
    }
}

TEST(Jpeg, GreyJpegGivesThreeEqualBytesOrOneByte)
{
    const auto jpeg = Fixture("grey.jpg"); // 63 x 47, white at the top to black at the bottom
    const int w = 63, h = 47;
    Pixels bgr(size_t(w) * 3 * h);
    ASSERT_EQ(Decode(jpeg, bgr), JPEG_OK);
    EXPECT_TRUE(bgr.GuardIntact());
    // Each grey pixel expanded to BGR must have three equal bytes.
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        const uint8_t* px = bgr.data() + i * 3;
        ASSERT_TRUE(px[0] == px[1] && px[1] == px[2]) << "pixel " << i;
    }
    // Pixel 10 of the top row must be near white and pixel 10 of the bottom row near black.
    EXPECT_GT(bgr.bytes[3 * 10], 235);
    EXPECT_LT(bgr.bytes[size_t(w) * 3 * (h - 1) + 3 * 10], 20);

    Pixels grey(size_t(w) * h);
    ASSERT_EQ(Decode(jpeg, grey, 1, JpegColor::Gray), JPEG_OK);
    EXPECT_TRUE(grey.GuardIntact());
    // The one-channel decode must equal the blue byte of the three-channel decode exactly.
    for (size_t i = 0; i < size_t(w) * h; ++i)
        ASSERT_EQ(grey.bytes[i], bgr.bytes[i * 3]) << "pixel " << i;
}

TEST(Jpeg, ColourJpegToOneGreyChannel)
{
    Pixels grey(64 * 48);
    ASSERT_EQ(Decode(Fixture("baseline420.jpg"), grey, 1, JpegColor::Gray), JPEG_OK);
    EXPECT_TRUE(grey.GuardIntact());
    // Pure red and pure blue give luma of about 0.299 * 255 = 76 and 0.114 * 255 = 29; the margin
    // of 12 allows for compression loss.
    EXPECT_NEAR(grey.bytes[64 * 1 + 30], 76, 12);  // luma of red
    EXPECT_NEAR(grey.bytes[64 * 46 + 30], 29, 12); // luma of blue
}

TEST(Jpeg, RowPaddingKeepsRowsApart)
{
    const auto jpeg = Fixture("baseline422.jpg");
    // Rows of 192 pixel bytes plus 5 padding bytes, so row y of the padded buffer starts at y *
    // 197.
    const size_t row = 64 * 3, pad = 5;
    Pixels packed(row * 48), padded((row + pad) * 48);
    ASSERT_EQ(Decode(jpeg, packed), JPEG_OK);
    ASSERT_EQ(Decode(jpeg, padded, 3, JpegColor::Bgr, int(pad)), JPEG_OK);
    EXPECT_TRUE(padded.GuardIntact());
    // Only the 192 pixel bytes of each row are compared; the padding bytes are not checked.
    for (size_t y = 0; y < 48; ++y)
        ASSERT_TRUE(std::equal(packed.data() + y * row, packed.data() + (y + 1) * row,
                               padded.data() + y * (row + pad)))
            << "row " << y;
}

TEST(Jpeg, CmykIsRefusedWithoutWriting)
{
    Pixels px(64 * 48 * 4);
    // The CMYK file, stored as YCCK, is refused even though the buffer is large enough.
    EXPECT_EQ(Decode(Fixture("cmyk.jpg"), px), JPEG_ERR_UNSUPPORTED);
    EXPECT_TRUE(px.Untouched());
}

TEST(Jpeg, PixelFormatsOtherThanBgrAndGreyAreRefused)
{
    const auto jpeg = Fixture("baseline420.jpg");
    const struct {
        int channels;
        JpegColor color;
    } cases[] = {{.channels = 4, .color = JpegColor::Bgr}, {.channels = 2, .color = JpegColor::Bgr},
                 {.channels = 0, .color = JpegColor::Bgr}, {.channels = 3, .color = JpegColor::Gray},
                 {.channels = 1, .color = JpegColor::Bgr}, {.channels = 3, .color = JpegColor::YCbCr}};
    // Only three-channel BGR and one-channel grey are accepted; each case here pairs some other
    // channel count or colour.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.channels);
        Pixels px(64 * 48 * 4);
        EXPECT_EQ(Decode(jpeg, px, c.channels, c.color), JPEG_ERR_UNSUPPORTED);
        EXPECT_TRUE(px.Untouched());
    }
}

TEST(Jpeg, CapacityIsCheckedAgainstRowsWithPadding)
{
    const auto jpeg = Fixture("baseline420.jpg");
    // (64 * 3 + 2) * 48 = 9312 bytes. Padding counts after every row, the last one included, so
    // 9311 must be refused.
    const size_t need = (64 * 3 + 2) * 48;
    Pixels exact(need), shortBy1(need - 1);
    EXPECT_EQ(Decode(jpeg, exact, 3, JpegColor::Bgr, 2), JPEG_OK);
    EXPECT_TRUE(exact.GuardIntact());
    EXPECT_EQ(Decode(jpeg, shortBy1, 3, JpegColor::Bgr, 2), JPEG_ERR_CAPACITY);
    EXPECT_TRUE(shortBy1.Untouched());
}

TEST(Jpeg, DescriptionMustMatchTheJpeg)
{
    const auto jpeg = Fixture("baseline420.jpg");
    // 65536 bytes hold even the 128x96 case at three bytes (36864), so each refusal comes from the
    // mismatch, not from capacity.
    Pixels px(1 << 16);
    const struct {
        int width, height, padding;
        bool pixels;
    } cases[] = {{.width = 32, .height = 48, .padding = 0, .pixels = true},
                 {.width = 64, .height = 24, .padding = 0, .pixels = true},
                 {.width = 128, .height = 96, .padding = 0, .pixels = true},
                 {.width = 64, .height = -48, .padding = 0, .pixels = true},
                 {.width = 64, .height = 48, .padding = -1, .pixels = true},
                 {.width = 64, .height = 48, .padding = 0, .pixels = false}};
    // Each case differs from the JPEG's 64x48 in one way: width, height, a negative height,
    // negative padding, or no pixel memory.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " pad " << c.padding);
        JpegProperties p;
        ASSERT_EQ(ReadHeader(jpeg, p), JPEG_OK);
        p.pixels = c.pixels ? px.data() : nullptr;
        p.pixelsCapacity = px.capacity;
        p.pixelsWidth = c.width;
        p.pixelsHeight = c.height;
        p.pixelsPadding = c.padding;
        EXPECT_NE(JpegRead(&p, JpegMode::ReadImage), JPEG_OK);
        EXPECT_EQ(JpegFree(&p), JPEG_OK);
        EXPECT_TRUE(px.Untouched());
    }
}

// 65535 is past the codec's own limit and fails at the header; 65500 passes it and
// must then fail the capacity check, before the codec allocates for the picture.
TEST(Jpeg, HugeFrameHeaderIsRefusedBeforeDecoding)
{
    for (const char* name : {"baseline420.jpg", "progressive.jpg"}) {
        for (const int size : {65535, 65500}) {
            SCOPED_TRACE(testing::Message() << name << " " << size);
            auto jpeg = Fixture(name);
            const size_t sof = FindSof(jpeg);
            ASSERT_NE(sof, 0u);
            // Height and width are two big-endian bytes each, at 5 and 7 past the marker: marker 2
            // bytes, length 2, precision 1.
            for (size_t at : {sof + 5, sof + 7}) { // height, then width
                jpeg[at] = uint8_t(size >> 8);
                jpeg[at + 1] = uint8_t(size);
            }
            // The live picture's buffer: far too small for what the header claims.
            Pixels px(3145728);
            JpegProperties p;
            if (ReadHeader(jpeg, p) == JPEG_OK) {
                EXPECT_EQ(p.jpegWidth, size);
                EXPECT_EQ(p.jpegHeight, size);
                p.pixels = px.data();
                p.pixelsCapacity = px.capacity;
                p.pixelsWidth = p.jpegWidth;
                p.pixelsHeight = p.jpegHeight;
                EXPECT_EQ(JpegRead(&p, JpegMode::ReadImage), JPEG_ERR_CAPACITY);
            } else {
                // Only the 65535 size may fail at the header.
                EXPECT_EQ(size, 65535);
            }
            EXPECT_TRUE(px.Untouched());
            // Free must succeed after a failed header read as well.
            EXPECT_EQ(JpegFree(&p), JPEG_OK);
        }
    }
}

TEST(Jpeg, TruncatedDataFailsAtEveryLength)
{
    for (const char* name : {"baseline420.jpg", "progressive.jpg", "grey.jpg"}) {
        const auto whole = Fixture(name);
        // Every prefix shorter than the whole file, from 0 bytes up, is tried.
        for (size_t n = 0; n < whole.size(); ++n) {
            SCOPED_TRACE(testing::Message() << name << " cut to " << n);
            const std::vector<uint8_t> cut(whole.begin(), whole.begin() + n);
            Pixels px(64 * 48 * 3);
            JpegProperties p;
            ASSERT_EQ(JpegInit(&p), JPEG_OK);
            p.jpegBytes = n ? cut.data() : whole.data(); // length 0 with a valid address
            p.jpegSize = n;
            // A short prefix may still hold a complete header. The image read must then fail, and
            // in every case the guard must stay intact.
            if (JpegRead(&p, JpegMode::ReadHeader) == JPEG_OK) {
                p.pixels = px.data();
                p.pixelsCapacity = px.capacity;
                p.pixelsWidth = p.jpegWidth;
                p.pixelsHeight = p.jpegHeight;
                EXPECT_NE(JpegRead(&p, JpegMode::ReadImage), JPEG_OK);
            }
            EXPECT_EQ(JpegFree(&p), JPEG_OK);
            ASSERT_TRUE(px.GuardIntact());
        }
    }
}

// Offset of the first marker `marker` of a JPEG's header segments, or 0.
size_t FindMarker(const std::vector<uint8_t>& j, uint8_t marker)
{
    size_t i = 2;
    while (i + 4 <= j.size() && j[i] == 0xFF) {
        if (j[i + 1] == marker) return i;
        i += 2 + ((size_t(j[i + 2]) << 8) | j[i + 3]);
    }
    return 0;
}

// Two stray bytes before a marker are a warning, not damage: the whole picture
// decodes, the same as without them. Data cut before the end marker still fail.
TEST(Jpeg, StrayBytesBeforeAMarkerStillDecode)
{
    for (const char* name : {"baseline420.jpg", "progressive.jpg", "grey.jpg"}) {
        const auto whole = Fixture(name);
        Pixels clean(64 * 48 * 3);
        ASSERT_EQ(Decode(whole, clean), JPEG_OK);
        const size_t sos = FindMarker(whole, 0xDA);
        ASSERT_NE(sos, 0u);
        // Two places: before the end-of-image marker in the last two bytes, and before the
        // start-of-scan marker.
        for (size_t at : {whole.size() - 2, sos}) {
            SCOPED_TRACE(testing::Message() << name << ", stray bytes at " << at);
            auto stray = whole;
            stray.insert(stray.begin() + ptrdiff_t(at), {0x12, 0x34});
            Pixels px(64 * 48 * 3);
            EXPECT_EQ(Decode(stray, px), JPEG_OK);
            EXPECT_TRUE(px.GuardIntact());
            // The whole buffer, guard included, must equal the clean decode.
            EXPECT_EQ(px.bytes, clean.bytes);
            // Without its end marker the same frame is missing data.
            stray.resize(stray.size() - 2);
            EXPECT_NE(Decode(stray, px), JPEG_OK);
        }
    }
}

TEST(Jpeg, NotAJpegFails)
{
    auto noSoi = Fixture("baseline420.jpg");
    // Changing the second byte breaks the SOI marker while the rest of the file stays intact.
    noSoi[1] = 0x00;
    const std::vector<uint8_t> zeros(4096, 0), text{'G', 'I', 'F', '8', '9', 'a'};
    // as_const gives all three pointers the same const type, so they fit in one initialiser list.
    for (const std::vector<uint8_t>* data : {&std::as_const(noSoi), &zeros, &text}) {
        Pixels px(64 * 48 * 3);
        EXPECT_EQ(Decode(*data, px), JPEG_ERR_DATA);
        EXPECT_TRUE(px.Untouched());
    }
    JpegProperties p;
    ASSERT_EQ(JpegInit(&p), JPEG_OK);
    EXPECT_EQ(JpegRead(&p, JpegMode::ReadHeader), JPEG_ERR_ARGUMENT); // no bytes at all
    // WriteImageFile is not a read mode.
    EXPECT_EQ(JpegRead(&p, JpegMode::WriteImageFile), JPEG_ERR_ARGUMENT);
    EXPECT_EQ(JpegFree(&p), JPEG_OK);
    // Every entry point refuses a null record.
    EXPECT_NE(JpegInit(nullptr), JPEG_OK);
    EXPECT_NE(JpegRead(nullptr, JpegMode::ReadHeader), JPEG_OK);
    EXPECT_NE(JpegWrite(nullptr, JpegMode::WriteImageFile), JPEG_OK);
    EXPECT_NE(JpegFree(nullptr), JPEG_OK);
}

// Every single damaged byte: any result, but never a write outside the pixel memory.
TEST(Jpeg, DamagedBytesStayInsideTheBuffer)
{
    for (const char* name : {"baseline420.jpg", "progressive.jpg"}) {
        const auto whole = Fixture(name);
        for (size_t i = 0; i < whole.size(); ++i) {
            // XOR with 0xFF flips all bits of the byte, and XOR with 0x01 flips only the lowest.
            for (uint8_t x : {uint8_t(0xFF), uint8_t(0x01)}) {
                auto bad = whole;
                bad[i] ^= x;
                Pixels px(64 * 48 * 3);
                // The result is ignored; only the guard bytes matter here.
                Decode(bad, px);
                ASSERT_TRUE(px.GuardIntact()) << name << " byte " << i;
            }
        }
    }
}

TEST(Jpeg, ReadingTwiceOnOneRecordUsesTheNewBytes)
{
    const auto colour = Fixture("baseline420.jpg"), grey = Fixture("grey.jpg");
    JpegProperties p;
    ASSERT_EQ(ReadHeader(colour, p), JPEG_OK);
    Pixels px(64 * 48 * 3);
    p.pixels = px.data();
    p.pixelsCapacity = px.capacity;
    p.pixelsWidth = 64;
    p.pixelsHeight = 48;
    // Other bytes under a description made for the first JPEG: the sizes no longer agree.
    p.jpegBytes = grey.data();
    p.jpegSize = grey.size();
    EXPECT_EQ(JpegRead(&p, JpegMode::ReadImage), JPEG_ERR_ARGUMENT);
    EXPECT_TRUE(px.Untouched());
    EXPECT_EQ(JpegFree(&p), JPEG_OK);
    EXPECT_EQ(JpegFree(&p), JPEG_OK); // a second free has nothing left to release
}

// Each test gets its own temporary folder, removed with everything in it at teardown.
class JpegWriteTest : public testing::Test
{
protected:
    void SetUp() override
    {
        char tmpl[] = "/tmp/hx-jpeg-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }

    // A smooth BGR picture with `padding` bytes of junk after each row.
    std::vector<uint8_t> Picture(int w, int h, int padding)
    {
        // Padding bytes are 0xEE and are never part of any pixel.
        std::vector<uint8_t> px(size_t(w * 3 + padding) * h, 0xEE);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                uint8_t* p = px.data() + size_t(y) * (w * 3 + padding) + x * 3;
                // Blue rises from 0 at the left to 255 at the right, and red from top to bottom;
                // for w = 70, x = 69 gives 69 * 255 / 69 = 255.
                p[0] = uint8_t(x * 255 / (w - 1));
                p[1] = 128;
                p[2] = uint8_t(y * 255 / (h - 1));
            }
        return px;
    }

    // Gives the pixels and the JPEG the same size, writes to the file, then always frees; the
    // first error wins.
    int Write(std::vector<uint8_t>& px, int w, int h, int padding, const fs::path& file)
    {
        JpegProperties p;
        if (int r = JpegInit(&p); r != JPEG_OK) return r;
        p.pixels = px.data();
        p.pixelsWidth = w;
        p.pixelsHeight = h;
        p.pixelsPadding = padding;
        p.pixelsChannels = 3;
        p.pixelsColor = JpegColor::Bgr;
        p.jpegFile = file.string();
        p.jpegWidth = w;
        p.jpegHeight = h;
        const int r = JpegWrite(&p, JpegMode::WriteImageFile);
        const int f = JpegFree(&p);
        return r != JPEG_OK ? r : f;
    }

    fs::path dir;
};

TEST_F(JpegWriteTest, RoundTripWithRowPadding)
{
    // 70 pixels: 210 bytes a row, 2 bytes of padding to a multiple of 4, as the snapshots use.
    const int w = 70, h = 50, pad = 2;
    auto px = Picture(w, h, pad);
    const fs::path file = dir / "041118T10050723.jpg";
    ASSERT_EQ(Write(px, w, h, pad, file), JPEG_OK);

    const auto jpeg = ReadAll(file);
    JpegProperties p;
    ASSERT_EQ(ReadHeader(jpeg, p), JPEG_OK);
    EXPECT_EQ(p.jpegWidth, w);
    EXPECT_EQ(p.jpegHeight, h);
    EXPECT_EQ(p.jpegChannels, 3);
    EXPECT_EQ(JpegFree(&p), JPEG_OK);
    const size_t sof = FindSof(jpeg);
    ASSERT_NE(sof, 0u);
    // Byte 11 after the marker holds the first component's sampling factors (marker 2, length 2,
    // precision 1, height 2, width 2, count 1, id 1). 0x22 means two horizontal and two vertical.
    EXPECT_EQ(jpeg[sof + 11], 0x22); // luma sampled 2x2: 4:2:0

    Pixels out(size_t(w) * 3 * h);
    ASSERT_EQ(Decode(jpeg, out), JPEG_OK);
    // The largest difference of any pixel byte, with the source's padding skipped.
    int worst = 0;
    for (int y = 0; y < h; ++y)
        for (int i = 0; i < w * 3; ++i)
            worst = std::max(worst, std::abs(int(out.bytes[size_t(y) * w * 3 + i]) -
                                             int(px[size_t(y) * (w * 3 + pad) + i])));
    EXPECT_LE(worst, 16);
}

TEST_F(JpegWriteTest, RefusedDescriptionsWriteNoFile)
{
    auto px = Picture(16, 16, 0);
    const fs::path file = dir / "x.jpg";
    JpegProperties p;
    const auto base = [&] {
        JpegInit(&p);
        p.pixels = px.data();
        p.pixelsWidth = p.jpegWidth = 16;
        p.pixelsHeight = p.jpegHeight = 16;
        p.jpegFile = file.string();
    };
    // Each change makes one thing wrong: a JPEG width unlike the pixels', one channel, RGB, no
    // pixels, no file name, negative padding, or a file in a folder that does not exist.
    const std::function<void()> changes[] = {
        [&] { p.jpegWidth = 8; },
        [&] { p.pixelsChannels = 1; },
        [&] { p.pixelsColor = JpegColor::Rgb; },
        [&] { p.pixels = nullptr; },
        [&] { p.jpegFile.clear(); },
        [&] { p.pixelsPadding = -1; },
        [&] { p.jpegFile = (dir / "missing" / "x.jpg").string(); },
    };
    for (size_t i = 0; i < std::size(changes); ++i) {
        SCOPED_TRACE(i);
        // base() calls JpegInit again, so no change carries over to the next case.
        base();
        changes[i]();
        EXPECT_NE(JpegWrite(&p, JpegMode::WriteImageFile), JPEG_OK);
        EXPECT_EQ(JpegFree(&p), JPEG_OK);
        EXPECT_FALSE(fs::exists(file));
    }
    base();
    // ReadImage is not a write mode.
    EXPECT_EQ(JpegWrite(&p, JpegMode::ReadImage), JPEG_ERR_ARGUMENT);
    EXPECT_EQ(JpegFree(&p), JPEG_OK);
}

// A file that cannot be written whole (here: over the file size limit) is removed.
TEST_F(JpegWriteTest, PartialFileIsRemoved)
{
    auto px = Picture(64, 48, 0);
    const fs::path file = dir / "partial.jpg";
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default; with the signal
    // ignored, the write fails instead.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = old;
    // The test expects a 64x48 JPEG not to fit in 100 bytes, so the write stops partway.
    small.rlim_cur = 100;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const int r = Write(px, 64, 48, 0, file);
    // Limit and handler are restored right after the write and before any check, so later tests
    // run without them.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(r, JPEG_ERR_FILE);
    EXPECT_FALSE(fs::exists(file));
}
