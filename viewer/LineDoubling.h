#pragma once
// Line doubling of half-height live pictures and the hot-point cross.
//
// Pictures are 24-bit, three bytes a pixel (blue, green, red), rows from the top
// down, packed without padding. The doublers keep every source row and compute one
// row between each two; each byte position of a row is treated by itself.
#include <cstddef>
#include <cstdint>

// Fills `outRows` rows of `outWidth` pixels at `dst` (which must hold
// outWidth * 3 * outRows bytes) from the picture at `src`, whose rows are
// `srcWidth` pixels apart. Returns 1, or 0 without writing anything when the
// request would read outside the source: a null pointer, an output wider than the
// source, or fewer source rows than half the output rows (rounded up).
int InterpolateFieldLines(const uint8_t* src, uint8_t* dst, uint32_t srcWidth, uint32_t srcRows,
                          uint32_t outWidth, uint32_t outRows);

// The same contract and exactly the same bytes, sixteen bytes at a time with SSE2
// on x86-64; elsewhere it is the plain form.
int InterpolateFieldLinesMMX(const uint8_t* src, uint8_t* dst, uint32_t srcWidth, uint32_t srcRows,
                             uint32_t outWidth, uint32_t outRows);

// The same doubling (with SSE2 or AVX2 when `simd`, else the plain form; all
// give the same bytes) written as 32-bit 0xFFRRGGBB pixels, the layout of a Qt RGB32
// image on this little-endian CPU: output row i starts at dst + i * dstPitch.
// Refuses what the doublers refuse, and a null `dst`.
int InterpolateFieldLinesToRgb32(const uint8_t* src, uint8_t* dst, size_t dstPitch, uint32_t srcWidth,
                                 uint32_t srcRows, uint32_t outWidth, uint32_t outRows, bool simd);

// `width` packed blue, green, red pixels as 0xFFRRGGBB ones; reads no byte past
// the last pixel.
void BgrToRgb32(const uint8_t* src, uint32_t* dst, uint32_t width);

// Paints a plus sign 16 pixels long with bars 3 pixels thick into the picture,
// reaching 8 pixels left of and above the centre and 7 right of and below it.
// `colour` is 0x00RRGGBB, written low byte first. Only the cross's pixels inside
// the width x height picture are painted, wherever the centre lies. Returns 1.
int DrawCrossMarker(uint8_t* pixels, uint16_t width, uint16_t height, uint32_t colour, uint16_t centreX,
                    uint16_t centreY);
