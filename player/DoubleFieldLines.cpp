/*
 * Line-doubles a 3-byte-per-pixel field into a full-height picture, row by row.
 */
#include "player/DoubleFieldLines.h"

#include <cstring>

int DoubleFieldLines(const uint8_t* source, uint8_t* destination, uint32_t sourceWidth, uint32_t sourceRows,
                     uint32_t outputWidth, uint32_t outputRows)
{
    const size_t sourcePitch = size_t(sourceWidth) * 3;
    const size_t rowBytes = size_t(outputWidth) * 3;
    for (uint32_t i = 0; i < outputRows; ++i) {
        const uint32_t k = i / 2;
        const uint8_t* row = source + k * sourcePitch;
        uint8_t* out = destination + i * rowBytes;
        // Output row i reads field row i/2. With 240 field rows, row 479 has k=239 and no row
        // below, so it is a plain copy.
        if (i % 2 == 0 || k + 1 >= sourceRows) {
            std::memcpy(out, row, rowBytes);
            continue;
        }
        const uint8_t* below = row + sourcePitch;
        for (size_t b = 0; b < rowBytes; ++b)
            out[b] = static_cast<uint8_t>((unsigned(row[b]) + unsigned(below[b])) >> 1);
    }
    return 1;
}
