// The live picture: decoding frames made by another encoder (tests/data/jpeg, see its
// README), hostile frames, and drawing by the picture's size.
#include "viewer/JpegPicture.h"

#include "core/AppKernelObject.h"
#include "platform/Jpeg.h"
#include "support/QtApp.h"
#include "viewer/LineDoubling.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QPainter>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// Tests for CJpegPicture. It must decode fixture frames from another encoder and uniform frames
// written by hx::JpegWrite into top-down BGR pixels with a 40-byte header. Damaged, unsupported or
// oversized frames must fail, leave an empty picture, and keep the pixel buffer untouched. The
// PictureDraw fixture makes its own kernel the global g_lpAppKernelObject and restores the
// previous one afterwards. This lets DrawPicture double fields through the kernel's resize buffer,
// stretch small frames, skip sizes it has no rule for, draw the counted hot-point cross and ask a
// window to repaint.
std::vector<uint8_t> ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in) << path;
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<uint8_t> Fixture(const char* name)
{
    // HX_SOURCE_DIR roots the path in the source tree, so the fixtures are found whatever the
    // working directory of the test binary is.
    return ReadFile(fs::path(HX_SOURCE_DIR) / "tests/data/jpeg" / name);
}

// A frame of one colour (blue, green, red) from our encoder, for sizes no fixture has.
std::vector<uint8_t> Uniform(int w, int h, uint8_t b = 40, uint8_t g = 120, uint8_t r = 200)
{
    // Three bytes per pixel in blue, green, red order; the size is computed in size_t before the
    // vector is allocated.
    std::vector<uint8_t> px(size_t(w) * h * 3);
    for (size_t i = 0; i < px.size(); i += 3) {
        px[i] = b;
        px[i + 1] = g;
        px[i + 2] = r;
    }
    // The encoder is driven in its file mode, so the frame goes to disk and back. The process id
    // and size in the name keep test processes running at the same time from sharing a file, which
    // is removed once read.
    const fs::path file = fs::temp_directory_path() / ("hx_picture_" + std::to_string(::getpid()) + "_" +
                                                       std::to_string(w) + "x" + std::to_string(h) + ".jpg");
    hx::JpegProperties p;
    // JpegInit comes before the fields are filled in, and JpegFree follows the write, whether or
    // not it succeeded.
    EXPECT_EQ(hx::JpegInit(&p), hx::JPEG_OK);
    p.pixels = px.data();
    p.pixelsWidth = p.jpegWidth = w;
    p.pixelsHeight = p.jpegHeight = h;
    p.jpegFile = file.string();
    EXPECT_EQ(hx::JpegWrite(&p, hx::JpegMode::WriteImageFile), hx::JPEG_OK);
    hx::JpegFree(&p);
    auto bytes = ReadFile(file);
    fs::remove(file);
    return bytes;
}

// Offset of the frame header (SOFn marker), or 0.
size_t FindSof(const std::vector<uint8_t>& j)
{
    // Scanning starts at 2 to step over the two-byte start-of-image marker, so 0 can never be a
    // real frame-header offset and doubles as "not found".
    size_t i = 2;
    // Each pass needs a marker byte plus two length bytes inside the buffer; a non-0xFF byte
    // (entropy data) or the end of the buffer stops the walk.
    while (i + 4 <= j.size() && j[i] == 0xFF) {
        const uint8_t m = j[i + 1];
        // C4, C8 and CC lie in the C0–CF range but are not frame headers, so they are stepped over
        // like any other segment.
        if (m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC) return i;
        // The big-endian segment length counts its own two bytes but not the marker. Example: an
        // APP0 segment at offset 2 with length 16 puts the next marker at 2 + 2 + 16 = 20.
        i += 2 + ((size_t(j[i + 2]) << 8) | j[i + 3]);
    }
    return 0;
}

bool Decode(CJpegPicture& pic, const std::vector<uint8_t>& jpeg)
{
    return pic.DecodeJpegBuffer(jpeg.data(), jpeg.size());
}

void ExpectEmpty(const CJpegPicture& pic)
{
    EXPECT_EQ(pic.Width(), 0u);
    EXPECT_EQ(pic.Height(), 0u);
    EXPECT_EQ(pic.Channels(), 0u);
}

std::vector<uint8_t> PixelBuffer(const CJpegPicture& pic)
{
    // The whole fixed-size buffer is copied, not just width × height × 3 bytes, so a comparison
    // can show that no byte anywhere was written.
    return {pic.Pixels(), pic.Pixels() + CJpegPicture::kPixelBufferSize};
}

} // namespace

TEST(JpegPicture, DecodesFilesOfAnotherEncoder)
{
    const struct {
        const char* file;
        uint32_t width, height;
    } cases[] = {
        {.file = "baseline420.jpg", .width = 64, .height = 48},
        {.file = "baseline422.jpg", .width = 64, .height = 48},
        {.file = "progressive.jpg", .width = 64, .height = 48},
        {.file = "grey.jpg", .width = 63, .height = 47},
        {.file = "frame704x288.jpg", .width = 704, .height = 288},
        {.file = "frame704x240.jpg", .width = 704, .height = 240},
        {.file = "frame352x288.jpg", .width = 352, .height = 288},
        {.file = "frame352x240.jpg", .width = 352, .height = 240},
    };
    CJpegPicture pic;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        ASSERT_TRUE(Decode(pic, Fixture(c.file)));
        EXPECT_EQ(pic.Width(), c.width);
        EXPECT_EQ(pic.Height(), c.height);
        EXPECT_EQ(pic.Channels(), 3u);
        // The header describes a 24-bit, single-plane, uncompressed picture; its height is the
        // negative of the picture height, matching the top-down row order checked below.
        const PictureHeader& h = pic.Header();
        EXPECT_EQ(h.size, 40u);
        EXPECT_EQ(h.width, int32_t(c.width));
        EXPECT_EQ(h.height, -int32_t(c.height));
        EXPECT_EQ(h.planes, 1);
        EXPECT_EQ(h.bitCount, 24);
        EXPECT_EQ(h.compression, 0u);
        EXPECT_EQ(h.sizeImage, 0u);
        EXPECT_EQ(h.clrUsed, 0u);
    }
}

// Red at the top, blue at the bottom: blue comes first in memory and rows run down.
TEST(JpegPicture, ColourFramesAreTopDownBgr)
{
    CJpegPicture pic;
    for (const char* file : {"baseline420.jpg", "baseline422.jpg", "progressive.jpg"}) {
        SCOPED_TRACE(file);
        ASSERT_TRUE(Decode(pic, Fixture(file)));
        // Offsets are (row × 64 + column) × 3 in a 64-wide frame: row 1 is near the top and row 46
        // near the bottom of the 48 rows. Byte 0 is blue and byte 2 is red.
        const uint8_t* top = pic.Pixels() + (64 * 1 + 30) * 3;
        const uint8_t* bottom = pic.Pixels() + (64 * 46 + 30) * 3;
        EXPECT_LT(top[0], 40);
        EXPECT_LT(top[1], 40);
        EXPECT_GT(top[2], 215);
        EXPECT_GT(bottom[0], 215);
        EXPECT_LT(bottom[1], 40);
        EXPECT_LT(bottom[2], 40);
    }
}

TEST(JpegPicture, GreyFrameGivesThreeEqualBytes)
{
    CJpegPicture pic;
    ASSERT_TRUE(Decode(pic, Fixture("grey.jpg")));
    const uint8_t* px = pic.Pixels();
    for (size_t i = 0; i < 63 * 47; ++i)
        ASSERT_TRUE(px[i * 3] == px[i * 3 + 1] && px[i * 3 + 1] == px[i * 3 + 2]) << "pixel " << i;
    // Pixel 10 of the first row must be near white and pixel 10 of row 46 near black, so the grey
    // frame keeps its top-to-bottom ramp.
    EXPECT_GT(px[10 * 3], 235);
    EXPECT_LT(px[(63 * 46 + 10) * 3], 20);
}

// Frames that must fail: each leaves an empty picture, so that nothing stale is drawn.
TEST(JpegPicture, DamagedFramesFailAndLeaveNoPicture)
{
    const auto whole = Fixture("frame704x288.jpg");
    auto noSoi = whole;
    // Byte 1 of the start-of-image marker is zeroed, so the frame no longer begins with a valid
    // marker.
    noSoi[1] = 0x00;
    std::vector<std::vector<uint8_t>> bad = {noSoi, Fixture("cmyk.jpg"), std::vector<uint8_t>(4096, 0)};
    // The cuts cover 1, 2 and 200 bytes, half the frame, and frames missing all or half of the
    // two-byte end-of-image marker. Each of them must fail.
    for (size_t n : {size_t(1), size_t(2), size_t(200), whole.size() / 2, whole.size() - 2, whole.size() - 1})
        bad.emplace_back(whole.begin(), whole.begin() + ptrdiff_t(n));
    CJpegPicture pic;
    for (size_t i = 0; i < bad.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "case " << i << ", " << bad[i].size() << " bytes");
        // A good frame is decoded first each time, so the emptiness check proves the failure
        // cleared an earlier picture.
        ASSERT_TRUE(Decode(pic, whole));
        EXPECT_FALSE(Decode(pic, bad[i]));
        ExpectEmpty(pic);
    }
    // A null buffer and a zero length are refused as well, and they also leave the picture empty.
    EXPECT_FALSE(pic.DecodeJpegBuffer(nullptr, 0));
    EXPECT_FALSE(pic.DecodeJpegBuffer(whole.data(), 0));
    ExpectEmpty(pic);
}

// One picture decodes a stream's frames one after another, keeping its codec: a
// frame after any other (another size, progressive, grey, damaged) gives the same
// pixels as a fresh picture.
TEST(JpegPicture, EachFrameDecodesAsInAFreshPicture)
{
    const auto whole = Fixture("frame704x288.jpg");
    const std::vector<uint8_t> cut(whole.begin(), whole.begin() + ptrdiff_t(whole.size() / 2));
    // The sequence puts a frame of a different size, a progressive frame, a truncated frame or a
    // four-component fixture right after each successful decode. Any state kept between frames
    // would therefore show up in the next comparison.
    const std::vector<std::vector<uint8_t>> frames = {
        whole,
        Fixture("progressive.jpg"),
        cut,
        Fixture("frame352x240.jpg"),
        Fixture("cmyk.jpg"),
        Fixture("grey.jpg"),
        whole,
        Fixture("baseline422.jpg"),
        cut,
        cut,
        whole,
    };
    CJpegPicture stream;
    for (size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "frame " << i);
        CJpegPicture fresh;
        const bool decoded = Decode(fresh, frames[i]);
        ASSERT_EQ(Decode(stream, frames[i]), decoded);
        ASSERT_EQ(stream.Width(), fresh.Width());
        ASSERT_EQ(stream.Height(), fresh.Height());
        // After a failure the fresh picture's width is 0, so no bytes are compared and only the
        // return value and the sizes are checked.
        const size_t bytes = size_t(fresh.Width()) * fresh.Height() * 3;
        EXPECT_TRUE(std::equal(fresh.Pixels(), fresh.Pixels() + bytes, stream.Pixels()));
    }
}

// A frame header claiming more than the buffer holds is refused before a byte of
// the picture is written.
TEST(JpegPicture, OversizedFrameHeaderIsRefusedBeforeDecoding)
{
    // Each size exceeds the 1024 × 1024-pixel buffer. 1025 × 1024 and 1024 × 1025 are one row or
    // column over, and 65535 × 17 is about 1.1 million pixels. For 65535 × 65535 the byte count
    // (about 12.9 billion) passes 2^32, so the product does not fit in 32 bits.
    const struct {
        uint16_t width, height;
    } cases[] = {{.width = 65535, .height = 65535},
                 {.width = 65500, .height = 65500},
                 {.width = 1025, .height = 1024},
                 {.width = 1024, .height = 1025},
                 {.width = 65535, .height = 17}};
    CJpegPicture pic;
    const auto good = Fixture("frame352x288.jpg");
    for (const char* file : {"frame352x288.jpg", "progressive.jpg"}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << file << " " << c.width << "x" << c.height);
            auto jpeg = Fixture(file);
            const size_t sof = FindSof(jpeg);
            ASSERT_NE(sof, 0u);
            // In a frame header the marker and length take four bytes and the precision one more,
            // so the height is at +5/+6 and the width at +7/+8, both big-endian.
            jpeg[sof + 5] = uint8_t(c.height >> 8);
            jpeg[sof + 6] = uint8_t(c.height);
            jpeg[sof + 7] = uint8_t(c.width >> 8);
            jpeg[sof + 8] = uint8_t(c.width);
            // Decoding a good frame before each case puts known pixels in the buffer; comparing
            // the whole buffer afterwards shows the refusal came before any write.
            ASSERT_TRUE(Decode(pic, good));
            const auto before = PixelBuffer(pic);
            EXPECT_FALSE(Decode(pic, jpeg));
            ExpectEmpty(pic);
            EXPECT_TRUE(PixelBuffer(pic) == before);
        }
    }
}

// The buffer holds exactly 1024 x 1024 pixels; one row more is refused.
TEST(JpegPicture, LargestPictureThatFits)
{
    CJpegPicture pic;
    ASSERT_TRUE(Decode(pic, Uniform(1024, 1024)));
    EXPECT_EQ(pic.Width(), 1024u);
    EXPECT_EQ(pic.Height(), 1024u);
    // kPixelBufferSize − 3 is the first byte of the last pixel, so the whole buffer was filled.
    // The tolerance of 3 allows for lossy coding of the default colour (blue 40, red 200).
    const uint8_t* last = pic.Pixels() + CJpegPicture::kPixelBufferSize - 3;
    EXPECT_NEAR(last[0], 40, 3);
    EXPECT_NEAR(last[2], 200, 3);
    EXPECT_FALSE(Decode(pic, Uniform(1024, 1025)));
    ExpectEmpty(pic);
}

namespace
{

// Opaque green in Qt's ARGB layout, different from every frame's colour, so any pixel the picture
// did not write is recognised.
constexpr QRgb kBackground = 0xFF00FF00;

// A kernel with the resize buffer, and a back buffer to draw into.
class PictureDraw : public ::testing::Test
{
protected:
    void SetUp() override
    {
        hxtest::QtApp();
        saved_ = g_lpAppKernelObject;
        // The resize buffer is where DrawPicture doubles field frames. Mode 1 is the normal
        // hot-point mode, in which the marker count is left alone.
        kernel_.lpb_ResizeImageBuffer = new uint8_t[CAppKernelObject::kResizeImageBufferSize];
        kernel_.b_HotPointMode = 1;
        // The global pointer is saved first, because TearDown puts it back.
        g_lpAppKernelObject = &kernel_;
    }
    void TearDown() override { g_lpAppKernelObject = saved_; }

    static QImage Target()
    {
        // 800 × 640 holds the largest drawn picture, 704 × 576 at (10, 20), which reaches x = 714
        // and y = 596, with background left on every side.
        QImage target(800, 640, QImage::Format_RGB32);
        target.fill(kBackground);
        return target;
    }

    // Draws the picture 1:1 at (10, 20) into a fresh back buffer.
    QImage Draw(CJpegPicture& pic, int w, int h, bool* result)
    {
        QImage target = Target();
        QPainter painter(&target);
        *result = pic.DrawPicture(&painter, 10, 20, w, h);
        // The painter is ended before the image is returned, so all drawing has reached it.
        painter.end();
        return target;
    }

    CAppKernelObject kernel_;
    CAppKernelObject* saved_ = nullptr;
};

QRgb FromBgr(const uint8_t* p)
{
    // The picture's bytes are blue, green, red, while qRgb takes red, green, blue.
    return qRgb(p[2], p[1], p[0]);
}

// The target shows `w` x `h` pixels of `bgr` at (10, 20) and the background elsewhere.
void ExpectShows(const QImage& target, const uint8_t* bgr, int w, int h)
{
    for (int y = 0; y < target.height(); ++y) {
        for (int x = 0; x < target.width(); ++x) {
            const bool inside = x >= 10 && x < 10 + w && y >= 20 && y < 20 + h;
            // Inside the rectangle, target pixel (x, y) maps to source index ((y − 20) × w + (x −
            // 10)) × 3.
            const QRgb want = inside ? FromBgr(bgr + (size_t(y - 20) * w + (x - 10)) * 3) : kBackground;
            ASSERT_EQ(target.pixel(x, y), want) << "at " << x << "," << y;
        }
    }
}

bool AllBackground(const QImage& target)
{
    for (int y = 0; y < target.height(); ++y)
        for (int x = 0; x < target.width(); ++x)
            if (target.pixel(x, y) != kBackground) return false;
    return true;
}

} // namespace

TEST_F(PictureDraw, EachSizeAsTheTableSays)
{
    // 704- and 640-wide frames are doubled, and a 640 × 300 frame is drawn 480 high, not 600. 352-
    // and 320-wide frames are drawn as decoded. 704 × 480, 352 × 480, 704 × 576 and 64 × 48 are
    // not drawn, yet DrawPicture still returns true.
    const struct {
        const char* file; // or a uniform frame of width x height
        int width, height;
        int drawnHeight; // 0: not drawn
        bool doubled;
    } cases[] = {
        {.file = "frame704x288.jpg", .width = 704, .height = 288, .drawnHeight = 576, .doubled = true},
        {.file = "frame704x240.jpg", .width = 704, .height = 240, .drawnHeight = 480, .doubled = true},
        {.file = nullptr, .width = 640, .height = 240, .drawnHeight = 480, .doubled = true},
        {.file = nullptr, .width = 640, .height = 300, .drawnHeight = 480, .doubled = true},
        {.file = "frame352x288.jpg", .width = 352, .height = 288, .drawnHeight = 288, .doubled = false},
        {.file = "frame352x240.jpg", .width = 352, .height = 240, .drawnHeight = 240, .doubled = false},
        {.file = nullptr, .width = 320, .height = 240, .drawnHeight = 240, .doubled = false},
        {.file = nullptr, .width = 320, .height = 100, .drawnHeight = 100, .doubled = false},
        {.file = nullptr, .width = 704, .height = 480, .drawnHeight = 0, .doubled = false},
        {.file = nullptr, .width = 352, .height = 480, .drawnHeight = 0, .doubled = false},
        {.file = nullptr, .width = 704, .height = 576, .drawnHeight = 0, .doubled = false},
        {.file = "baseline420.jpg", .width = 64, .height = 48, .drawnHeight = 0, .doubled = false},
    };
    // Both values of f_MMXSupported must give the same pixels, since the expected image is built
    // the same way for each.
    for (uint32_t mmx : {0u, 1u}) {
        kernel_.f_MMXSupported = mmx;
        for (const auto& c : cases) {
            SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " mmx " << mmx);
            CJpegPicture pic;
            ASSERT_TRUE(Decode(pic, c.file ? Fixture(c.file) : Uniform(c.width, c.height)));
            const std::vector<uint8_t> decoded(pic.Pixels(), pic.Pixels() + size_t(c.width) * c.height * 3);
            std::vector<uint8_t> expected = decoded;
            if (c.doubled) {
                expected.assign(size_t(c.width) * c.drawnHeight * 3, 0);
                // The expected doubled image comes from InterpolateFieldLines itself, which
                // returns 1 on success. The test therefore checks that DrawPicture doubles with
                // these sizes, not how the interpolation works.
                ASSERT_EQ(InterpolateFieldLines(decoded.data(), expected.data(), c.width, c.height, c.width,
                                                c.drawnHeight),
                          1);
            }
            bool ok = false;
            const QImage target = Draw(pic, c.width, c.drawnHeight ? c.drawnHeight : c.height, &ok);
            EXPECT_TRUE(ok);
            if (c.drawnHeight) {
                ExpectShows(target, expected.data(), c.width, c.drawnHeight);
                // After doubling, Height() and the header give the drawn height, while Pixels()
                // still holds the decoded field, as checked below.
                EXPECT_EQ(pic.Height(), uint32_t(c.drawnHeight));
                EXPECT_EQ(pic.Header().height, -c.drawnHeight);
            } else {
                EXPECT_TRUE(AllBackground(target));
                EXPECT_EQ(pic.Height(), uint32_t(c.height));
            }
            // The decoded pixels stay as they were: doubling writes only the resize buffer.
            EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), pic.Pixels()));
        }
    }
}

// A back buffer of the drawn size, drawn into whole: every pixel, the last of
// each row too, is the picture's, as through the painter.
TEST_F(PictureDraw, WholeBackBufferOfThePicturesSizeGetsItsPixels)
{
    for (const char* file : {"frame704x288.jpg", "frame352x240.jpg"}) {
        SCOPED_TRACE(file);
        CJpegPicture viaPainter, direct;
        ASSERT_TRUE(Decode(viaPainter, Fixture(file)));
        ASSERT_TRUE(Decode(direct, Fixture(file)));
        const int w = int(direct.Width());
        // Only 704-wide frames are doubled here; the 352 × 240 frame is drawn at its decoded size.
        const int h = direct.Width() == 704 ? int(direct.Height()) * 2 : int(direct.Height());
        QImage expected(w, h, QImage::Format_RGB32);
        {
            QPainter painter(&expected);
            ASSERT_TRUE(viaPainter.DrawPicture(&painter, 0, 0, w, h));
        }
        QImage back(w, h, QImage::Format_RGB32);
        back.fill(kBackground);
        {
            QPainter painter(&back);
            // Source composition replaces the destination pixels instead of blending them, so the
            // green fill cannot show anywhere, including the last pixel of each row.
            painter.setCompositionMode(QPainter::CompositionMode_Source);
            ASSERT_TRUE(direct.DrawPicture(&painter, 0, 0, w, h));
        }
        EXPECT_EQ(back, expected);
        EXPECT_EQ(back.pixel(w - 1, h - 1), expected.pixel(w - 1, h - 1));
    }
}

TEST_F(PictureDraw, SmallPictureIsStretchedOverTheRectangle)
{
    CJpegPicture pic;
    ASSERT_TRUE(Decode(pic, Uniform(320, 240)));
    bool ok = false;
    // A 320-wide frame drawn 352 wide is stretched sideways over the whole rectangle. The pixels
    // just past its right edge (x 362) and bottom edge (y 260) stay background.
    const QImage target = Draw(pic, 352, 240, &ok);
    ASSERT_TRUE(ok);
    for (int y = 20; y < 260; ++y) {
        for (int x = 10; x < 362; ++x) {
            const QRgb p = target.pixel(x, y);
            ASSERT_TRUE(std::abs(qRed(p) - 200) < 4 && std::abs(qBlue(p) - 40) < 4) << x << "," << y;
        }
    }
    EXPECT_EQ(target.pixel(362, 20), kBackground);
    EXPECT_EQ(target.pixel(10, 260), kBackground);
}

TEST_F(PictureDraw, FailsWithoutAnActivePainterOrRows)
{
    CJpegPicture pic;
    ASSERT_TRUE(Decode(pic, Fixture("frame704x288.jpg")));
    QImage target = Target();
    // A default-constructed QPainter has no device, so it is not active.
    QPainter idle;
    EXPECT_FALSE(pic.DrawPicture(nullptr, 0, 0, 704, 576));
    EXPECT_FALSE(pic.DrawPicture(&idle, 0, 0, 704, 576));
    // The failed draws leave the picture as decoded, 288 rows.
    EXPECT_EQ(pic.Height(), 288u); // nothing changed

    // A 640-wide field of fewer than 240 rows cannot be doubled to 480.
    ASSERT_TRUE(Decode(pic, Uniform(640, 120)));
    bool ok = true;
    target = Draw(pic, 640, 480, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(AllBackground(target));

    // Without the kernel's resize buffer there is nowhere to double into.
    ASSERT_TRUE(Decode(pic, Fixture("frame704x240.jpg")));
    // The test owns the buffer, so it frees it and clears the pointer, leaving DrawPicture nothing
    // to double into.
    delete[] kernel_.lpb_ResizeImageBuffer;
    kernel_.lpb_ResizeImageBuffer = nullptr;
    target = Draw(pic, 704, 480, &ok);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(AllBackground(target));
}

TEST_F(PictureDraw, EmptyPictureDrawsNothing)
{
    CJpegPicture pic;
    bool ok = false;
    const QImage target = Draw(pic, 352, 288, &ok);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(AllBackground(target));
}

// The cross appears on as many drawn frames as w_MarkerFrames says, then no more.
TEST_F(PictureDraw, HotPointCrossOnCountedFrames)
{
    for (const char* file : {"frame352x288.jpg", "frame704x288.jpg"}) {
        SCOPED_TRACE(file);
        const auto jpeg = Fixture(file);
        // Mode 2 draws the cross and counts down w_MarkerFrames on each drawn frame. A count of 3
        // gives crosses on frames 1–3, and it stays at 0 for frames 4 and 5.
        kernel_.b_HotPointMode = 2;
        kernel_.w_MarkerFrames = 3;
        kernel_.w_MarkerX = 100;
        kernel_.w_MarkerY = 60;
        CJpegPicture pic;
        for (int frame = 1; frame <= 5; ++frame) {
            ASSERT_TRUE(Decode(pic, jpeg));
            bool ok = false;
            const QImage target = Draw(pic, int(pic.Width()), int(pic.Width() == 704 ? 576 : 288), &ok);
            ASSERT_TRUE(ok);
            // Three points of the cross, relative to the picture origin at (10, 20): the centre
            // (100, 60), a point 8 left and 1 up, and a point 1 right and 7 down.
            const bool red = target.pixel(10 + 100, 20 + 60) == qRgb(255, 0, 0) &&
                             target.pixel(10 + 92, 20 + 59) == qRgb(255, 0, 0) &&
                             target.pixel(10 + 101, 20 + 67) == qRgb(255, 0, 0);
            EXPECT_EQ(red, frame <= 3) << "frame " << frame;
            EXPECT_EQ(kernel_.w_MarkerFrames.load(), uint16_t(std::max(0, 3 - frame)));
        }
        // In the normal mode the count is left alone.
        kernel_.b_HotPointMode = 1;
        kernel_.w_MarkerFrames = 2;
        ASSERT_TRUE(Decode(pic, jpeg));
        bool ok = false;
        const QImage target = Draw(pic, int(pic.Width()), int(pic.Width() == 704 ? 576 : 288), &ok);
        EXPECT_NE(target.pixel(10 + 100, 20 + 60), qRgb(255, 0, 0));
        EXPECT_EQ(kernel_.w_MarkerFrames.load(), 2);
    }
}

namespace
{

class CountingWidget : public QWidget
{
public:
    std::atomic<int> paints{0};

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

} // namespace

// Drawn on the show thread, the window is asked to repaint on the GUI thread.
TEST_F(PictureDraw, AsksTheWindowToRepaint)
{
    CountingWidget window;
    window.resize(400, 300);
    window.show();
    QCoreApplication::processEvents();
    // The count is reset after the first show, so only repaints asked for by DrawPicture are
    // counted.
    window.paints = 0;

    CJpegPicture pic;
    ASSERT_TRUE(Decode(pic, Fixture("frame352x288.jpg")));
    QImage target = Target();
    bool ok = false;
    // The picture is drawn on a separate thread with the window passed in. The repaint must arrive
    // through the GUI thread's event loop, which the test polls for up to 50 × 2 ms.
    std::thread show([&] {
        QPainter painter(&target);
        ok = pic.DrawPicture(&painter, 0, 0, 352, 288, &window);
    });
    show.join();
    EXPECT_TRUE(ok);
    for (int i = 0; i < 50 && window.paints == 0; ++i) {
        QCoreApplication::processEvents();
        usleep(2000);
    }
    EXPECT_GT(window.paints.load(), 0);
}
