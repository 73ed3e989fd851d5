#pragma once
// The send time the simulator writes into every frame, so that a benchmark can
// measure the delay from the device's send to the client's show. It travels in
// a JPEG comment segment right after the start-of-image marker, which decoders
// skip: FF FE, the segment length (big-endian), "hxsent=" and 20 decimal digits
// of microseconds of the monotonic clock (the same clock in every process).
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <time.h>

namespace devsim
{

inline constexpr char kSendStampTag[] = "hxsent=";
inline constexpr size_t kSendStampTagLength = sizeof(kSendStampTag) - 1;
inline constexpr size_t kSendStampDigits = 20;
// The whole comment segment, marker included.
inline constexpr size_t kSendStampSegmentSize = 4 + kSendStampTagLength + kSendStampDigits;
// Where the digits lie in a frame: after FF D8, FF FE, the length and the tag.
inline constexpr size_t kSendStampDigitsOffset = 2 + 4 + kSendStampTagLength;

inline uint64_t SendStampNowUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

// Writes the 20 digits of `us` at `digits`.
inline void WriteSendStampDigits(uint8_t* digits, uint64_t us)
{
    for (size_t i = kSendStampDigits; i-- > 0;) {
        digits[i] = static_cast<uint8_t>('0' + us % 10);
        us /= 10;
    }
}

// The send time of a frame's JPEG bytes; false when they carry none.
inline bool ReadSendStamp(const uint8_t* jpeg, size_t length, uint64_t& us)
{
    if (length < 2 + kSendStampSegmentSize) return false;
    if (jpeg[0] != 0xFF || jpeg[1] != 0xD8 || jpeg[2] != 0xFF || jpeg[3] != 0xFE) return false;
    if (std::memcmp(jpeg + 6, kSendStampTag, kSendStampTagLength) != 0) return false;
    uint64_t v = 0;
    for (size_t i = 0; i < kSendStampDigits; ++i) {
        const uint8_t c = jpeg[kSendStampDigitsOffset + i];
        if (c < '0' || c > '9') return false;
        v = v * 10 + (c - '0');
    }
    us = v;
    return true;
}

} // namespace devsim
