#pragma once
// The device type codes that the login reply gives and b_DeviceType keeps, and
// that a LAN search answer carries.
#include <cstdint>

namespace DeviceType
{
inline constexpr uint8_t VideoServer = 50;    // also every code we do not know
inline constexpr uint8_t Dvr4Basic = 113;     // "4CH NETWORK DVR (BASIC)"
inline constexpr uint8_t Dvr4Search = 114;    // a search answer's "4CH NETWORK DVR" only
inline constexpr uint8_t Dvr4 = 115;          // "4CH NETWORK DVR"
inline constexpr uint8_t Dmr9 = 118;          // "9CH NETWORK DMR"
inline constexpr uint8_t Dmr16 = 119;         // "16CH NETWORK DMR"
inline constexpr uint8_t Mpeg2Dvr = 132;      // "4CH NETWORK MEPG2 DVR"; the reply's 128 too
inline constexpr uint8_t Mpeg2DvrAlias = 128; // stored as 132
inline constexpr uint8_t Q615 = 138;          // "615Q"
} // namespace DeviceType
