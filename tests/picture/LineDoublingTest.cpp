// Line doubling (both forms) and the hot-point cross.
#include "viewer/LineDoubling.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

namespace
{

using Doubler = int (*)(const uint8_t*, uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t);

struct Form {
    const char* name;
    Doubler fn;
};
// kForms[0] must stay the plain form and kForms[1] the SIMD form, because the agreement tests and
// the 32-bit test pick them by index rather than by name.
const Form kForms[] = {{.name = "plain", .fn = InterpolateFieldLines},
                       {.name = "simd", .fn = InterpolateFieldLinesMMX}};

constexpr uint8_t kGuard = 0xA5;
constexpr size_t kGuardBytes = 64;

// Only the low 8 bits of each mt19937 draw are kept, and a fixed seed gives the same picture on
// every run, so any failure reproduces.
std::vector<uint8_t> Random(size_t n, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v)
        b = uint8_t(rng());
    return v;
}

// Output with guard bytes behind the part the doubler may write.
struct Output {
    // size is the region the doubler may write, outWidth * 3 * outRows bytes. The buffer is
    // kGuardBytes longer, and every byte starts as kGuard so that stray writes show up.
    explicit Output(size_t n) : size(n), bytes(n + kGuardBytes, kGuard) {}
    // Checks only the tail past size, so a normal call that fills the whole region still passes.
    bool GuardIntact() const
    {
        return std::all_of(bytes.begin() + ptrdiff_t(size), bytes.end(),
                           [](uint8_t b) { return b == kGuard; });
    }
    // Checks the whole buffer, including the region itself; this proves that a refused call wrote
    // nothing at all.
    bool Untouched() const
    {
        return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == kGuard; });
    }
    // rowBytes is the row stride: 3 * width for packed doubler output, or the pitch for the 32-bit
    // form.
    const uint8_t* Row(size_t i, size_t rowBytes) const { return bytes.data() + i * rowBytes; }
    size_t size;
    std::vector<uint8_t> bytes;
};

// The expectations are EXPECT rather than ASSERT, so the buffer is still returned after a failure
// and the caller's byte comparison reports the details. For example, 704 wide and 480 rows gives
// 704 * 3 * 480 = 1,013,760 bytes plus the guard.
Output Double(const Form& form, const std::vector<uint8_t>& src, uint32_t srcWidth, uint32_t srcRows,
              uint32_t outWidth, uint32_t outRows)
{
    Output out(size_t(outWidth) * 3 * outRows);
    EXPECT_EQ(form.fn(src.data(), out.bytes.data(), srcWidth, srcRows, outWidth, outRows), 1) << form.name;
    EXPECT_TRUE(out.GuardIntact()) << form.name;
    return out;
}

// The filter as its weights define it, in exact hundredths: what both forms must give.
uint8_t Filter6(int a2, int m1, int c0, int c1, int p2, int p3)
{
    // The weights are 0.08, -0.22 and 0.64 scaled by 100. They sum to 8*2 - 22*2 + 64*2 = 100, so
    // six equal taps v give exactly v. For 10,20,30,40,50,60 the sum is 560 - 1540 + 4480 = 3500,
    // which gives 35. Division happens only for a positive sum, so it truncates down.
    const int sum = 8 * (a2 + p3) - 22 * (m1 + p2) + 64 * (c0 + c1);
    return sum <= 0 ? 0 : uint8_t(std::min(sum / 100, 255));
}

// The floating-point form of the filter, within one of which the output may lie.
int FloatFilter6(int a2, int m1, int c0, int c1, int p2, int p3)
{
    // 0.08f, 0.22f and 0.64f are not exact in binary, so a sum that is a whole number in
    // hundredths can land just below it. The result is then truncated one lower than Filter6.
    const float w8 = 0.08f, w22 = 0.22f, w64 = 0.64f;
    const double sum = double(w8) * float(a2) + double(w8) * float(p3) - double(w22) * float(m1) -
                       double(w22) * float(p2) + double(w64) * float(c0) + double(w64) * float(c1);
    // The double sum is narrowed to float before the clamp and the truncation, so this reproduces
    // the float form's rounding step.
    const float s = float(sum);
    if (s >= 255.0f) return 255;
    return s > 0.0f ? int(s) : 0;
}

enum class RowKind { Copy, Average, Filter };

// Row classes named explicitly: every even row is source row i / 2.
struct RowClasses {
    // averaged holds the odd output rows that use a two-row mean. firstFiltered to lastFiltered is
    // the range of the six-tap rows, and lastCopy is the final row, which is copied even when it
    // is odd.
    uint32_t width, srcRows, outRows;
    std::set<uint32_t> averaged;
    uint32_t firstFiltered, lastFiltered;
    uint32_t lastCopy;
};

// Even rows and the final row are copies, and the listed rows are means. Any other row must fall
// in the filtered range; otherwise the case table itself is wrong, and the test reports the row.
RowKind KindOf(const RowClasses& c, uint32_t i)
{
    if (i % 2 == 0 || i == c.lastCopy) return RowKind::Copy;
    if (c.averaged.count(i)) return RowKind::Average;
    EXPECT_TRUE(i >= c.firstFiltered && i <= c.lastFiltered) << "row " << i;
    return RowKind::Filter;
}

} // namespace

TEST(LineDoubling, RowClassesOfTheStreamSizes)
{
    // Output row i reads source row d = i / 2, and the filter needs rows d-2 to d+3. With 240
    // source rows, row 5 (d=2) is the first filtered row and row 473 (d=236, d+3=239) is the last.
    // Rows 1 and 3 lack d-2, and rows 475 and 477 lack d+3, so those take the mean. Row 479 has no
    // row d+1 and is copied.
    const RowClasses cases[] = {
        {.width = 704,
         .srcRows = 240,
         .outRows = 480,
         .averaged = {1, 3, 475, 477},
         .firstFiltered = 5,
         .lastFiltered = 473,
         .lastCopy = 479},
        {.width = 704,
         .srcRows = 288,
         .outRows = 576,
         .averaged = {1, 3, 571, 573},
         .firstFiltered = 5,
         .lastFiltered = 569,
         .lastCopy = 575},
        {.width = 640,
         .srcRows = 240,
         .outRows = 480,
         .averaged = {1, 3, 475, 477},
         .firstFiltered = 5,
         .lastFiltered = 473,
         .lastCopy = 479},
    };
    for (const RowClasses& c : cases) {
        // The source is exactly srcRows rows and is seeded by the row count, so each stream size
        // gets different bytes.
        const auto src = Random(size_t(c.width) * 3 * c.srcRows, c.srcRows);
        const size_t row = size_t(c.width) * 3;
        for (const Form& form : kForms) {
            SCOPED_TRACE(testing::Message() << form.name << " " << c.width << "x" << c.srcRows);
            const Output out = Double(form, src, c.width, c.srcRows, c.width, c.outRows);
            for (uint32_t i = 0; i < c.outRows; ++i) {
                const uint32_t d = i / 2;
                const uint8_t* s = src.data() + d * row;
                const uint8_t* o = out.Row(i, row);
                // bad stays equal to row while every byte matches. A mismatch records its byte
                // index, which also ends the inner loop.
                size_t bad = row;
                for (size_t j = 0; j < row && bad == row; ++j) {
                    uint8_t want = s[j];
                    switch (KindOf(c, i)) {
                    case RowKind::Copy:
                        break;
                    case RowKind::Average:
                        // The mean truncates, so bytes 3 and 4 give 3.
                        want = uint8_t((s[j] + s[j + row]) / 2);
                        break;
                    case RowKind::Filter:
                        // j - 2 * row stays inside src because KindOf only returns Filter for rows
                        // with d >= 2.
                        want = Filter6(s[j - 2 * row], s[j - row], s[j], s[j + row], s[j + 2 * row],
                                       s[j + 3 * row]);
                        break;
                    }
                    if (o[j] != want) bad = j;
                }
                // ASSERT stops at the first bad row, so one fault does not print hundreds of rows.
                ASSERT_EQ(bad, row) << "output row " << i;
            }
        }
    }
}

// A 640-wide picture with more than 240 rows is doubled from its first 240.
TEST(LineDoubling, TallerSourceUsesItsFirstRows)
{
    const auto src = Random(640 * 3 * 300, 9);
    for (const Form& form : kForms) {
        SCOPED_TRACE(form.name);
        // Both calls ask for 480 output rows from the same leading bytes. Equal buffers, guard
        // tails included, mean that source rows 245 to 299 have no effect on the output.
        const Output tall = Double(form, src, 640, 300, 640, 480);
        const std::vector<uint8_t> first(src.begin(), src.begin() + 640 * 3 * 245);
        const Output exact = Double(form, first, 640, 245, 640, 480);
        EXPECT_EQ(tall.bytes, exact.bytes);
    }
}

// Six source rows: output row 5 is the filtered one (d = 2).
TEST(LineDoubling, FilterValues)
{
    // Each source row is uniform, and output row 5 reads d = 5 / 2 = 2. Its six taps are therefore
    // exactly rows 0 to 5, that is, the six values of a case.
    const struct {
        uint8_t s[6]; // rows d-2 .. d+3
        uint8_t want;
    } cases[] = {
        {.s = {0, 255, 0, 0, 255, 0}, .want = 0},           // sum -112.2 floors at 0
        {.s = {255, 0, 255, 255, 0, 255}, .want = 255},     // 367.2 clamps to 255
        {.s = {0, 255, 255, 255, 0, 0}, .want = 255},       // 270.3
        {.s = {0, 0, 1, 0, 0, 0}, .want = 0},               // 0.64
        {.s = {0, 0, 2, 0, 0, 0}, .want = 1},               // 1.28
        {.s = {255, 0, 0, 0, 0, 255}, .want = 40},          // 40.8
        {.s = {10, 20, 30, 40, 50, 60}, .want = 35},        // exactly 35: hundredths are exact
        {.s = {0, 1, 0, 0, 0, 0}, .want = 0},               // below zero after the first tap
        {.s = {200, 255, 200, 200, 255, 200}, .want = 175}, // 175.8
    };
    for (const auto& c : cases) {
        // Widths 1, 6, 16 and 23 give rows of 3, 18, 48 and 69 bytes. Only 48 is a whole number of
        // 16-byte groups, so the other widths exercise the remainder path of the SIMD form.
        for (uint32_t width : {1u, 6u, 16u, 23u}) {
            std::vector<uint8_t> src;
            for (uint8_t v : c.s)
                src.insert(src.end(), size_t(width) * 3, v);
            for (const Form& form : kForms) {
                SCOPED_TRACE(testing::Message()
                             << form.name << " width " << width << " want " << int(c.want));
                const Output out = Double(form, src, width, 6, width, 12);
                const uint8_t* row5 = out.Row(5, size_t(width) * 3);
                EXPECT_TRUE(std::all_of(row5, row5 + width * 3, [&](uint8_t b) { return b == c.want; }));
            }
        }
    }
}

TEST(LineDoubling, UniformPictureKeepsItsValue)
{
    // The weights sum to 100 and the mean of v and v is v, so copy, mean and filter rows must all
    // return v. All 256 values are tried, which covers the floor at 0 and the clamp at 255 without
    // disturbing a uniform picture.
    for (int v = 0; v < 256; ++v) {
        const std::vector<uint8_t> src(704 * 3 * 12, uint8_t(v));
        for (const Form& form : kForms) {
            const Output out = Double(form, src, 704, 12, 704, 24);
            ASSERT_TRUE(std::all_of(out.bytes.begin(), out.bytes.begin() + ptrdiff_t(out.size),
                                    [&](uint8_t b) { return b == v; }))
                << form.name << " value " << v;
        }
    }
}

// The integer filter lies within one of the floating-point weights everywhere.
TEST(LineDoubling, FilterStaysWithinOneOfTheFloatWeights)
{
    std::mt19937 rng(5);
    int differing = 0;
    // 200,000 random tap sets. Each may differ from the float filter by at most one, and fewer
    // than 1% (2,000) may differ at all.
    for (int n = 0; n < 200000; ++n) {
        int s[6];
        for (int& b : s)
            b = int(rng() & 0xFF);
        const int exact = Filter6(s[0], s[1], s[2], s[3], s[4], s[5]);
        const int real = FloatFilter6(s[0], s[1], s[2], s[3], s[4], s[5]);
        ASSERT_LE(std::abs(exact - real), 1)
            << s[0] << " " << s[1] << " " << s[2] << " " << s[3] << " " << s[4] << " " << s[5];
        differing += exact != real;
    }
    EXPECT_LT(differing, 2000);
}

// Plain and SIMD forms give the same bytes, also for rows that are not whole
// 16-byte groups and for sources wider than the output.
namespace
{
// The shapes include narrow widths of 1, 5, 7, 11 and 33 (3, 15, 21, 33 and 99 bytes per row), odd
// output row counts (25 from 13 and 5 from 3), and sources wider than the output (720 to 704, and
// 100 to 37).
const struct {
    uint32_t srcWidth, srcRows, outWidth, outRows;
} kShapes[] = {
    {.srcWidth = 704, .srcRows = 288, .outWidth = 704, .outRows = 576},
    {.srcWidth = 704, .srcRows = 240, .outWidth = 704, .outRows = 480},
    {.srcWidth = 640, .srcRows = 240, .outWidth = 640, .outRows = 480},
    {.srcWidth = 352, .srcRows = 288, .outWidth = 352, .outRows = 576},
    {.srcWidth = 1, .srcRows = 8, .outWidth = 1, .outRows = 16},
    {.srcWidth = 5, .srcRows = 9, .outWidth = 5, .outRows = 18},
    {.srcWidth = 7, .srcRows = 6, .outWidth = 7, .outRows = 12},
    {.srcWidth = 11, .srcRows = 13, .outWidth = 11, .outRows = 25},
    {.srcWidth = 33, .srcRows = 10, .outWidth = 33, .outRows = 20},
    {.srcWidth = 720, .srcRows = 288, .outWidth = 704, .outRows = 576},
    {.srcWidth = 100, .srcRows = 50, .outWidth = 37, .outRows = 100},
    {.srcWidth = 17, .srcRows = 3, .outWidth = 17, .outRows = 5},
};
} // namespace

TEST(LineDoubling, PlainAndSimdAgreeOnRandomPictures)
{
    for (const auto& c : kShapes) {
        for (uint32_t seed = 1; seed <= 3; ++seed) {
            SCOPED_TRACE(testing::Message() << c.srcWidth << "x" << c.srcRows << " -> " << c.outWidth << "x"
                                            << c.outRows << " seed " << seed);
            // Exactly the source's size, so that a read past the last row shows under ASan.
            const auto src = Random(size_t(c.srcWidth) * 3 * c.srcRows, seed * 7919 + c.srcWidth);
            const Output plain = Double(kForms[0], src, c.srcWidth, c.srcRows, c.outWidth, c.outRows);
            const Output simd = Double(kForms[1], src, c.srcWidth, c.srcRows, c.outWidth, c.outRows);
            // The whole buffers are compared, guard tails included, so a write past the region by
            // one form also breaks agreement.
            ASSERT_EQ(plain.bytes, simd.bytes);
        }
    }
}

// The 32-bit form: the plain doubler's bytes, each pixel as 0xFFRRGGBB, rows
// `pitch` apart; the bytes between rows are left alone.
TEST(LineDoubling, Rgb32FormIsThePlainDoublingAsPixels)
{
    for (const auto& c : kShapes) {
        for (bool simd : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.srcWidth << "x" << c.srcRows << " -> " << c.outWidth << "x"
                                            << c.outRows << (simd ? " simd" : " plain"));
            // The plain doubler's packed output is the reference for both the plain and the SIMD
            // runs of the 32-bit form.
            const auto src = Random(size_t(c.srcWidth) * 3 * c.srcRows, c.srcWidth * 31 + c.outRows);
            const Output doubled = Double(kForms[0], src, c.srcWidth, c.srcRows, c.outWidth, c.outRows);
            // Twelve spare bytes end each row. Those bytes must keep the guard value, which shows
            // that the 32-bit form advances by pitch and does not write between rows.
            const size_t pitch = size_t(c.outWidth) * 4 + 12;
            Output out(pitch * c.outRows);
            ASSERT_EQ(InterpolateFieldLinesToRgb32(src.data(), out.bytes.data(), pitch, c.srcWidth, c.srcRows,
                                                   c.outWidth, c.outRows, simd),
                      1);
            for (uint32_t i = 0; i < c.outRows; ++i) {
                const uint8_t* want = doubled.Row(i, size_t(c.outWidth) * 3);
                const uint8_t* got = out.Row(i, pitch);
                for (uint32_t x = 0; x < c.outWidth; ++x) {
                    // Each expected pixel is the three doubled bytes in their packed order,
                    // followed by 0xFF in the fourth byte.
                    const uint8_t pixel[4] = {want[3 * x], want[3 * x + 1], want[3 * x + 2], 0xFF};
                    ASSERT_TRUE(std::equal(pixel, pixel + 4, got + 4 * x)) << "row " << i << " pixel " << x;
                }
                ASSERT_TRUE(
                    std::all_of(got + 4 * c.outWidth, got + pitch, [](uint8_t b) { return b == kGuard; }))
                    << "row " << i;
            }
            EXPECT_TRUE(out.GuardIntact());
        }
    }
    // What the doublers refuse, this form refuses too, writing nothing.
    const auto src = Random(704 * 3 * 288, 5);
    Output out(704 * 4 * 576);
    EXPECT_EQ(InterpolateFieldLinesToRgb32(src.data(), out.bytes.data(), 704 * 4, 704, 287, 704, 576, true),
              0);
    EXPECT_EQ(InterpolateFieldLinesToRgb32(src.data(), out.bytes.data(), 704 * 4, 352, 288, 704, 576, true),
              0);
    EXPECT_EQ(InterpolateFieldLinesToRgb32(nullptr, out.bytes.data(), 704 * 4, 704, 288, 704, 576, false), 0);
    EXPECT_EQ(InterpolateFieldLinesToRgb32(src.data(), nullptr, 704 * 4, 704, 288, 704, 576, false), 0);
    EXPECT_TRUE(out.Untouched());
}

// Extreme bytes that make the filter floor, clamp or round at every lane.
TEST(LineDoubling, PlainAndSimdAgreeOnExtremes)
{
    std::mt19937 rng(11);
    // The values sit at the floor, at the clamp, and around 100 and 128. A 64-pixel row is 192
    // bytes, exactly 12 sixteen-byte groups, so every lane of the SIMD form is covered.
    const uint8_t values[] = {0, 1, 99, 100, 127, 128, 254, 255};
    std::vector<uint8_t> src(64 * 3 * 40);
    for (auto& b : src)
        b = values[rng() % 8];
    const Output plain = Double(kForms[0], src, 64, 40, 64, 80);
    const Output simd = Double(kForms[1], src, 64, 40, 64, 80);
    EXPECT_EQ(plain.bytes, simd.bytes);
}

// Rows near the end of a small source never read a row that is not there.
TEST(LineDoubling, SmallSourcesStayInside)
{
    const struct {
        uint32_t srcRows, outRows;
    } cases[] = {{.srcRows = 1, .outRows = 1}, {.srcRows = 1, .outRows = 2},  {.srcRows = 2, .outRows = 3},
                 {.srcRows = 2, .outRows = 4}, {.srcRows = 3, .outRows = 5},  {.srcRows = 3, .outRows = 6},
                 {.srcRows = 4, .outRows = 8}, {.srcRows = 5, .outRows = 10}, {.srcRows = 6, .outRows = 12}};
    for (const auto& c : cases) {
        // A row 9 pixels wide is 27 bytes, which is not a whole 16-byte group. The source holds
        // exactly srcRows rows, so a read past the end can show up under ASan.
        const auto src = Random(size_t(9) * 3 * c.srcRows, c.outRows);
        for (const Form& form : kForms) {
            SCOPED_TRACE(testing::Message() << form.name << " " << c.srcRows << " -> " << c.outRows);
            const Output out = Double(form, src, 9, c.srcRows, 9, c.outRows);
            // The last output row is the last source row it reaches, copied.
            const size_t row = 9 * 3;
            const uint32_t last = c.outRows - 1;
            // An even last row, or an odd last row with no source row d + 1, is expected to copy
            // source row last / 2. For example, 3 rows to 6 gives last = 5 and 5 / 2 + 1 = 3 >= 3,
            // so it copies row 2.
            if (last % 2 == 0 || last / 2 + 1 >= c.srcRows) {
                EXPECT_TRUE(
                    std::equal(out.Row(last, row), out.Row(last, row) + row, src.data() + (last / 2) * row));
            }
        }
    }
}

// The last output row must reach a source row that exists. 480 rows need row 239, which 239 rows
// lack, and 5 rows need row 2, which 2 rows lack. SmallSources accepts 3 rows for 5, which marks
// the boundary.
TEST(LineDoubling, RefusesRequestsThatReadOutsideTheSource)
{
    const auto src = Random(704 * 3 * 288, 3);
    const struct {
        const char* what;
        uint32_t srcWidth, srcRows, outWidth, outRows;
        bool nullSrc, nullDst;
    } cases[] = {
        {.what = "239 rows for 480",
         .srcWidth = 704,
         .srcRows = 239,
         .outWidth = 704,
         .outRows = 480,
         .nullSrc = false,
         .nullDst = false},
        {.what = "2 rows for 5",
         .srcWidth = 704,
         .srcRows = 2,
         .outWidth = 704,
         .outRows = 5,
         .nullSrc = false,
         .nullDst = false},
        {.what = "287 rows for 576",
         .srcWidth = 704,
         .srcRows = 287,
         .outWidth = 704,
         .outRows = 576,
         .nullSrc = false,
         .nullDst = false},
        {.what = "output wider than source",
         .srcWidth = 352,
         .srcRows = 288,
         .outWidth = 704,
         .outRows = 576,
         .nullSrc = false,
         .nullDst = false},
        {.what = "no source",
         .srcWidth = 704,
         .srcRows = 288,
         .outWidth = 704,
         .outRows = 576,
         .nullSrc = true,
         .nullDst = false},
        {.what = "no destination",
         .srcWidth = 704,
         .srcRows = 288,
         .outWidth = 704,
         .outRows = 576,
         .nullSrc = false,
         .nullDst = true},
    };
    for (const auto& c : cases) {
        for (const Form& form : kForms) {
            SCOPED_TRACE(testing::Message() << form.name << ": " << c.what);
            // The output buffer is as large as the largest request, so a refusal, not a short
            // buffer, is what keeps it untouched.
            Output out(704 * 3 * 576);
            EXPECT_EQ(form.fn(c.nullSrc ? nullptr : src.data(), c.nullDst ? nullptr : out.bytes.data(),
                              c.srcWidth, c.srcRows, c.outWidth, c.outRows),
                      0);
            EXPECT_TRUE(out.Untouched());
        }
    }
}

namespace
{

// A picture inside guard bytes on both sides.
struct Canvas {
    // Guards are placed both before and after the pixels, so a clipped cross that wrapped to a
    // negative offset would still be caught.
    Canvas(uint16_t w, uint16_t h)
        : width(w), height(h), bytes(kGuardBytes + size_t(w) * h * 3 + kGuardBytes, kGuard)
    {
    }
    uint8_t* Pixels() { return bytes.data() + kGuardBytes; }
    const uint8_t* Pixel(int x, int y) const
    {
        // The canvas is packed at 3 bytes per pixel with no row padding, so (x, y) sits at byte (y
        // * width + x) * 3.
        return bytes.data() + kGuardBytes + (size_t(y) * width + x) * 3;
    }
    bool GuardsIntact() const
    {
        auto guard = [](uint8_t b) { return b == kGuard; };
        return std::all_of(bytes.begin(), bytes.begin() + kGuardBytes, guard) &&
               std::all_of(bytes.end() - kGuardBytes, bytes.end(), guard);
    }
    uint16_t width, height;
    std::vector<uint8_t> bytes;
};

bool InCross(int x, int y, int cx, int cy)
{
    // The horizontal bar spans x from cx-8 to cx+7 (16 pixels) over 3 rows, and the vertical bar
    // spans y from cy-8 to cy+7 over 3 columns. They overlap in 9 pixels, so an unclipped cross
    // paints 48 + 48 - 9 = 87.
    return (y >= cy - 1 && y <= cy + 1 && x >= cx - 8 && x <= cx + 7) ||
           (x >= cx - 1 && x <= cx + 1 && y >= cy - 8 && y <= cy + 7);
}

// Checks every pixel: the cross's pixels inside the picture carry the colour, all
// others keep the guard value. Returns the number painted.
int CheckCross(const Canvas& c, int cx, int cy, const uint8_t colour[3])
{
    int painted = 0;
    // Only coordinates inside the picture are visited, so the expected count already reflects
    // clipping, and anything outside is left to GuardsIntact.
    for (int y = 0; y < c.height; ++y) {
        for (int x = 0; x < c.width; ++x) {
            const uint8_t* p = c.Pixel(x, y);
            const bool in = InCross(x, y, cx, cy);
            const uint8_t want[3] = {in ? colour[0] : kGuard, in ? colour[1] : kGuard,
                                     in ? colour[2] : kGuard};
            EXPECT_TRUE(std::equal(p, p + 3, want)) << "pixel " << x << "," << y;
            painted += in;
        }
    }
    return painted;
}

} // namespace

TEST(CrossMarker, CentreAt50On640WidePicture)
{
    Canvas c(640, 100);
    // The colour 0xFF0000 lands as bytes 00 00 FF, the low byte first, as the next test shows with
    // three distinct bytes.
    EXPECT_EQ(DrawCrossMarker(c.Pixels(), c.width, c.height, 0xFF0000, 50, 50), 1);
    const uint8_t red[3] = {0x00, 0x00, 0xFF};
    EXPECT_EQ(CheckCross(c, 50, 50, red), 16 * 3 + 16 * 3 - 9);
    // Columns 42 to 57 on rows 49 to 51, rows 42 to 57 on columns 49 to 51.
    EXPECT_EQ(c.Pixel(42, 49)[2], 0xFF);
    EXPECT_EQ(c.Pixel(57, 51)[2], 0xFF);
    EXPECT_EQ(c.Pixel(41, 50)[2], kGuard);
    EXPECT_EQ(c.Pixel(58, 50)[2], kGuard);
    EXPECT_EQ(c.Pixel(50, 42)[2], 0xFF);
    EXPECT_EQ(c.Pixel(50, 57)[2], 0xFF);
    EXPECT_EQ(c.Pixel(50, 41)[2], kGuard);
    EXPECT_EQ(c.Pixel(50, 58)[2], kGuard);
    EXPECT_TRUE(c.GuardsIntact());
}

TEST(CrossMarker, ColourIsWrittenLowByteFirst)
{
    Canvas c(32, 32);
    // The return value is not checked here; only the byte order of 0x123456 as 56 34 12 is.
    DrawCrossMarker(c.Pixels(), c.width, c.height, 0x123456, 16, 16);
    const uint8_t bytes[3] = {0x56, 0x34, 0x12};
    CheckCross(c, 16, 16, bytes);
}

// Centres at and beyond every edge paint only the part inside, never a wrapped
// pixel on a neighbouring row nor a byte outside the picture.
TEST(CrossMarker, ClipsAtEveryEdge)
{
    const uint16_t w = 20, h = 12;
    const struct {
        int cx, cy;
        int painted; // pixels inside the picture
    } cases[] = {
        {.cx = 10, .cy = 6, .painted = 16 * 3 + 12 * 3 - 9}, // the vertical bar reaches both edges
        {.cx = 0, .cy = 0, .painted = 8 * 2 + 8 * 2 - 4},
        {.cx = 19, .cy = 11, .painted = 9 * 2 + 9 * 2 - 4},
        {.cx = 19, .cy = 0, .painted = 9 * 2 + 8 * 2 - 4},
        {.cx = 0, .cy = 11, .painted = 8 * 2 + 9 * 2 - 4},
        {.cx = 3, .cy = 6, .painted = 11 * 3 + 12 * 3 - 9},
        {.cx = 17, .cy = 6, .painted = 11 * 3 + 12 * 3 - 9},
        {.cx = 10, .cy = 1, .painted = 16 * 3 + 9 * 3 - 9},
        {.cx = 10, .cy = 10, .painted = 16 * 3 + 10 * 3 - 9},
        {.cx = 20, .cy = 6, .painted = 8 * 3 + 12 - 3},
        {.cx = 27, .cy = 6, .painted = 1 * 3},
        {.cx = 28, .cy = 6, .painted = 0},
        {.cx = 10, .cy = 12, .painted = 16 + 8 * 3 - 3},
        {.cx = 10, .cy = 20, .painted = 0},
        {.cx = 65535, .cy = 65535, .painted = 0},
        {.cx = 65535, .cy = 6, .painted = 0},
    };
    const uint8_t red[3] = {0x00, 0x00, 0xFF};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "centre " << c.cx << "," << c.cy);
        Canvas canvas(w, h);
        EXPECT_EQ(DrawCrossMarker(canvas.Pixels(), w, h, 0xFF0000, uint16_t(c.cx), uint16_t(c.cy)), 1);
        EXPECT_EQ(CheckCross(canvas, c.cx, c.cy, red), c.painted);
        EXPECT_TRUE(canvas.GuardsIntact());
    }
}

TEST(CrossMarker, EmptyPictureIsLeftAlone)
{
    Canvas c(0, 0);
    // A 0 x 0 picture and a null pixel pointer both still return 1. Unlike the doublers, the cross
    // marker does not report these as refusals.
    EXPECT_EQ(DrawCrossMarker(c.Pixels(), 0, 0, 0xFF0000, 0, 0), 1);
    EXPECT_EQ(DrawCrossMarker(nullptr, 10, 10, 0xFF0000, 5, 5), 1);
    EXPECT_TRUE(c.GuardsIntact());
}
