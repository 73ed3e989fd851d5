#pragma once
// Makes a full-height picture from a field: even output rows are the field's
// rows, odd rows the average of the rows above and below (the last one a copy).
// Pictures are 3 bytes a pixel, rows from the top, without padding.
#include <cstdint>

// Reads `sourceRows` rows of `sourceWidth` pixels and writes `outputRows` rows of
// `outputWidth` pixels. The caller keeps outputWidth <= sourceWidth and
// outputRows <= 2 * sourceRows. Returns 1.
int DoubleFieldLines(const uint8_t* source, uint8_t* destination, uint32_t sourceWidth, uint32_t sourceRows,
                     uint32_t outputWidth, uint32_t outputRows);
