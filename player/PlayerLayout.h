#pragma once
// The six window layouts of the player, one row per resolution code 1-6
// (row = code - 1): 52 values t0..t51 in window pixels.
#include <cstdint>

constexpr int kPlayerLayoutCount = 6;
constexpr int kPlayerLayoutValues = 52;

extern const uint16_t PlayerLayout[kPlayerLayoutCount][kPlayerLayoutValues];

// Row `layout` clamped to the table.
const uint16_t* PlayerLayoutRow(int layout);
