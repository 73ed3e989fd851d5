#include "viewer/LineDoubling.h"

#include <cstddef>
#include <cstring>
#include <memory>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace
{

constexpr size_t kBytesPerPixel = 3;

// Source rows d-2 .. d+3 around the new row, at the same byte offset.
struct FilterRows {
    const uint8_t* r[6];
};

// The six-tap field filter 0.08, -0.22, 0.64, 0.64, -0.22, 0.08 in hundredths.
// Both forms use this integer arithmetic so that they give the same bytes: the
// sum is at most 36,720, it floors at 0 after each subtraction and is truncated
// by the division.
inline uint8_t FieldFilter(unsigned a2, unsigned m1, unsigned c0, unsigned c1, unsigned p2, unsigned p3)
{
    unsigned acc = 64u * c0 + 64u * c1 + 8u * a2 + 8u * p3;
    const unsigned t1 = 22u * m1;
    acc = acc > t1 ? acc - t1 : 0u;
    const unsigned t2 = 22u * p2;
    acc = acc > t2 ? acc - t2 : 0u;
    const unsigned q = acc / 100u;
    return q > 255u ? uint8_t(255) : uint8_t(q);
}

void FilterRowPlain(const FilterRows& s, uint8_t* out, size_t from, size_t n)
{
    for (size_t j = from; j < n; ++j)
        out[j] = FieldFilter(s.r[0][j], s.r[1][j], s.r[2][j], s.r[3][j], s.r[4][j], s.r[5][j]);
}

void FilterRowPlain(const FilterRows& s, uint8_t* out, size_t n)
{
    FilterRowPlain(s, out, 0, n);
}

#if defined(__SSE2__)
inline __m128i FilterLanes(__m128i a2, __m128i m1, __m128i c0, __m128i c1, __m128i p2, __m128i p3)
{
    const __m128i k22 = _mm_set1_epi16(22);
    // floor(x / 100) == (x * 41944) >> 22 for every x up to 36,720.
    const __m128i kDiv100 = _mm_set1_epi16(static_cast<short>(41944));
    __m128i acc =
        _mm_add_epi16(_mm_slli_epi16(_mm_add_epi16(c0, c1), 6), _mm_slli_epi16(_mm_add_epi16(a2, p3), 3));
    acc = _mm_subs_epu16(acc, _mm_mullo_epi16(m1, k22));
    acc = _mm_subs_epu16(acc, _mm_mullo_epi16(p2, k22));
    return _mm_srli_epi16(_mm_mulhi_epu16(acc, kDiv100), 6);
}

void FilterRowSse2(const FilterRows& s, uint8_t* out, size_t n)
{
    const __m128i zero = _mm_setzero_si128();
    size_t j = 0;
    // Only whole groups inside the row; the tail goes through the plain filter.
    for (; j + 16 <= n; j += 16) {
        __m128i v[6];
        for (int k = 0; k < 6; ++k)
            v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.r[k] + j));
        const __m128i lo = FilterLanes(_mm_unpacklo_epi8(v[0], zero), _mm_unpacklo_epi8(v[1], zero),
                                       _mm_unpacklo_epi8(v[2], zero), _mm_unpacklo_epi8(v[3], zero),
                                       _mm_unpacklo_epi8(v[4], zero), _mm_unpacklo_epi8(v[5], zero));
        const __m128i hi = FilterLanes(_mm_unpackhi_epi8(v[0], zero), _mm_unpackhi_epi8(v[1], zero),
                                       _mm_unpackhi_epi8(v[2], zero), _mm_unpackhi_epi8(v[3], zero),
                                       _mm_unpackhi_epi8(v[4], zero), _mm_unpackhi_epi8(v[5], zero));
        // Quotients above 255 saturate to 255.
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_packus_epi16(lo, hi));
    }
    FilterRowPlain(s, out, j, n);
}
#endif

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline __m256i FilterLanesAvx2(__m256i a2, __m256i m1, __m256i c0, __m256i c1,
                                                               __m256i p2, __m256i p3)
{
    const __m256i k22 = _mm256_set1_epi16(22);
    const __m256i kDiv100 = _mm256_set1_epi16(static_cast<short>(41944));
    __m256i acc = _mm256_add_epi16(_mm256_slli_epi16(_mm256_add_epi16(c0, c1), 6),
                                   _mm256_slli_epi16(_mm256_add_epi16(a2, p3), 3));
    acc = _mm256_subs_epu16(acc, _mm256_mullo_epi16(m1, k22));
    acc = _mm256_subs_epu16(acc, _mm256_mullo_epi16(p2, k22));
    return _mm256_srli_epi16(_mm256_mulhi_epu16(acc, kDiv100), 6);
}

// The SSE2 form's arithmetic on 32 bytes a step; unpacking and packing both work
// within each 16-byte half, so the bytes come back in their order.
__attribute__((target("avx2"))) void FilterRowAvx2(const FilterRows& s, uint8_t* out, size_t n)
{
    const __m256i zero = _mm256_setzero_si256();
    size_t j = 0;
    for (; j + 32 <= n; j += 32) {
        __m256i v[6];
        for (int k = 0; k < 6; ++k)
            v[k] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s.r[k] + j));
        const __m256i lo =
            FilterLanesAvx2(_mm256_unpacklo_epi8(v[0], zero), _mm256_unpacklo_epi8(v[1], zero),
                            _mm256_unpacklo_epi8(v[2], zero), _mm256_unpacklo_epi8(v[3], zero),
                            _mm256_unpacklo_epi8(v[4], zero), _mm256_unpacklo_epi8(v[5], zero));
        const __m256i hi =
            FilterLanesAvx2(_mm256_unpackhi_epi8(v[0], zero), _mm256_unpackhi_epi8(v[1], zero),
                            _mm256_unpackhi_epi8(v[2], zero), _mm256_unpackhi_epi8(v[3], zero),
                            _mm256_unpackhi_epi8(v[4], zero), _mm256_unpackhi_epi8(v[5], zero));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + j), _mm256_packus_epi16(lo, hi));
    }
    FilterRowPlain(s, out, j, n);
}

bool HasAvx2()
{
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2;
}
#endif

void AverageRow(const uint8_t* a, const uint8_t* b, uint8_t* out, size_t n)
{
    for (size_t j = 0; j < n; ++j)
        out[j] = uint8_t((unsigned(a[j]) + unsigned(b[j])) >> 1);
}

using FilterRowFn = void (*)(const FilterRows&, uint8_t*, size_t);

// Every source row read lies below (outRows + 1) / 2 and every byte read below outWidth * 3.
bool Fits(const uint8_t* src, uint32_t srcWidth, uint32_t srcRows, uint32_t outWidth, uint32_t outRows)
{
    return src && outWidth <= srcWidth && srcRows >= outRows / 2 + outRows % 2;
}

// Output row `i` of `n` bytes: a kept source row itself, or the new row written into `scratch`.
template <FilterRowFn FilterRow>
const uint8_t* DoubledLine(const uint8_t* src, size_t srcPitch, uint32_t srcRows, size_t n, uint32_t i,
                           uint8_t* scratch)
{
    const uint32_t d = i / 2;
    const uint8_t* s = src + size_t(d) * srcPitch;
    // Kept rows, and the row after the last source row, which has no successor.
    if (i % 2 == 0 || d + 1 >= srcRows) return s;
    if (d < 2 || d + 3 >= srcRows) {
        // Too near the top or the bottom for six taps.
        AverageRow(s, s + srcPitch, scratch, n);
    } else {
        const FilterRows rows{
            {s - 2 * srcPitch, s - srcPitch, s, s + srcPitch, s + 2 * srcPitch, s + 3 * srcPitch}};
        FilterRow(rows, scratch, n);
    }
    return scratch;
}

template <FilterRowFn FilterRow>
int DoubleLines(const uint8_t* src, uint8_t* dst, uint32_t srcWidth, uint32_t srcRows, uint32_t outWidth,
                uint32_t outRows)
{
    if (!dst || !Fits(src, srcWidth, srcRows, outWidth, outRows)) return 0;
    const size_t srcPitch = size_t(srcWidth) * kBytesPerPixel;
    const size_t n = size_t(outWidth) * kBytesPerPixel;
    for (uint32_t i = 0; i < outRows; ++i) {
        uint8_t* o = dst + size_t(i) * n;
        const uint8_t* row = DoubledLine<FilterRow>(src, srcPitch, srcRows, n, i, o);
        if (row != o) std::memcpy(o, row, n);
    }
    return 1;
}

template <FilterRowFn FilterRow>
int DoubleLinesToRgb32(const uint8_t* src, uint8_t* dst, size_t dstPitch, uint32_t srcWidth, uint32_t srcRows,
                       uint32_t outWidth, uint32_t outRows)
{
    if (!dst || !Fits(src, srcWidth, srcRows, outWidth, outRows)) return 0;
    const size_t srcPitch = size_t(srcWidth) * kBytesPerPixel;
    const size_t n = size_t(outWidth) * kBytesPerPixel;
    // One new row at a time stays in the first-level cache until it is converted.
    std::unique_ptr<uint8_t[]> scratch = std::make_unique_for_overwrite<uint8_t[]>(n);
    for (uint32_t i = 0; i < outRows; ++i) {
        const uint8_t* row = DoubledLine<FilterRow>(src, srcPitch, srcRows, n, i, scratch.get());
        BgrToRgb32(row, reinterpret_cast<uint32_t*>(dst + size_t(i) * dstPitch), outWidth);
    }
    return 1;
}

void BgrToRgb32Plain(const uint8_t* src, uint32_t* dst, uint32_t from, uint32_t width)
{
    for (uint32_t x = from; x < width; ++x) {
        const uint8_t* p = src + size_t(x) * kBytesPerPixel;
        dst[x] = 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
}

#if defined(__x86_64__)
__attribute__((target("ssse3"))) void BgrToRgb32Ssse3(const uint8_t* src, uint32_t* dst, uint32_t width)
{
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i alpha = _mm_set1_epi32(int(0xFF000000u));
    uint32_t x = 0;
    // Four pixels a step; the 16-byte load reaches four bytes past them, so it
    // stops while two more pixels of the row follow.
    for (; x + 6 <= width; x += 4) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + size_t(x) * kBytesPerPixel));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + x),
                         _mm_or_si128(_mm_shuffle_epi8(v, spread), alpha));
    }
    BgrToRgb32Plain(src, dst, x, width);
}

__attribute__((target("avx2"))) void BgrToRgb32Avx2(const uint8_t* src, uint32_t* dst, uint32_t width)
{
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1, 0, 1, 2, -1,
                                            3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i alpha = _mm256_set1_epi32(int(0xFF000000u));
    uint32_t x = 0;
    // Eight pixels a step from two 16-byte loads, 12 bytes apart; the second
    // reaches four bytes past them, so it stops while two more pixels follow.
    for (; x + 10 <= width; x += 8) {
        const uint8_t* p = src + size_t(x) * kBytesPerPixel;
        const __m256i v = _mm256_inserti128_si256(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 12)), 1);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x),
                            _mm256_or_si256(_mm256_shuffle_epi8(v, spread), alpha));
    }
    BgrToRgb32Ssse3(src + size_t(x) * kBytesPerPixel, dst + x, width - x);
}
#endif

} // namespace

int InterpolateFieldLines(const uint8_t* src, uint8_t* dst, uint32_t srcWidth, uint32_t srcRows,
                          uint32_t outWidth, uint32_t outRows)
{
    return DoubleLines<FilterRowPlain>(src, dst, srcWidth, srcRows, outWidth, outRows);
}

int InterpolateFieldLinesMMX(const uint8_t* src, uint8_t* dst, uint32_t srcWidth, uint32_t srcRows,
                             uint32_t outWidth, uint32_t outRows)
{
#if defined(__SSE2__)
    return DoubleLines<FilterRowSse2>(src, dst, srcWidth, srcRows, outWidth, outRows);
#else
    return DoubleLines<FilterRowPlain>(src, dst, srcWidth, srcRows, outWidth, outRows);
#endif
}

int InterpolateFieldLinesToRgb32(const uint8_t* src, uint8_t* dst, size_t dstPitch, uint32_t srcWidth,
                                 uint32_t srcRows, uint32_t outWidth, uint32_t outRows, bool simd)
{
#if defined(__x86_64__)
    if (simd && HasAvx2())
        return DoubleLinesToRgb32<FilterRowAvx2>(src, dst, dstPitch, srcWidth, srcRows, outWidth, outRows);
#endif
#if defined(__SSE2__)
    if (simd)
        return DoubleLinesToRgb32<FilterRowSse2>(src, dst, dstPitch, srcWidth, srcRows, outWidth, outRows);
#endif
    (void)simd;
    return DoubleLinesToRgb32<FilterRowPlain>(src, dst, dstPitch, srcWidth, srcRows, outWidth, outRows);
}

void BgrToRgb32(const uint8_t* src, uint32_t* dst, uint32_t width)
{
#if defined(__x86_64__)
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    if (HasAvx2()) return BgrToRgb32Avx2(src, dst, width);
    if (ssse3) return BgrToRgb32Ssse3(src, dst, width);
#endif
    BgrToRgb32Plain(src, dst, 0, width);
}

int DrawCrossMarker(uint8_t* pixels, uint16_t width, uint16_t height, uint32_t colour, uint16_t centreX,
                    uint16_t centreY)
{
    if (!pixels) return 1;
    const uint8_t bytes[3] = {uint8_t(colour), uint8_t(colour >> 8), uint8_t(colour >> 16)};
    // Centres near an edge occur (the hot point may be any point of the video), so
    // the cross is clipped to the picture rather than trusted to fit.
    auto paint = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= int(width) || y >= int(height)) return;
        std::memcpy(pixels + (size_t(y) * width + size_t(x)) * kBytesPerPixel, bytes, kBytesPerPixel);
    };
    const int cx = centreX;
    const int cy = centreY;
    for (int x = cx - 8; x <= cx + 7; ++x)
        for (int y = cy - 1; y <= cy + 1; ++y)
            paint(x, y);
    for (int y = cy - 8; y <= cy + 7; ++y)
        for (int x = cx - 1; x <= cx + 1; ++x)
            paint(x, y);
    return 1;
}
