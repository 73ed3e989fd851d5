#pragma once
// The intercom's wire and file layouts: the introduction datagram the clients
// send the device, the peer record of command 15 and the hand-off file the
// intercom program reads. Shared by the client, the device simulator and the
// intercom program's stand-in. Multi-byte fields are in network order unless
// a name says otherwise.
#include <cstddef>
#include <cstdint>

namespace intercom
{

// Introduction datagram: 116 bytes, the Internet checksum of bytes 0-113 at 114.
inline constexpr size_t kDatagramSize = 116;
inline constexpr size_t kTagSize = 8;
inline constexpr char kTagCallerSender[] = "MSENDER";
inline constexpr char kTagCallerListen[] = "MLISTEN";
inline constexpr char kTagCalledSender[] = "SSENDER";
inline constexpr char kTagCalledListen[] = "SLISTEN";
inline constexpr size_t kChecksumOffset = 114;

// One side's block, at kCallingSide or kCalledSide of both the datagram and the
// peer record. The datagram leaves the extra bytes and the seen fields zero.
inline constexpr size_t kCallingSide = 8;
inline constexpr size_t kCalledSide = 56;
inline constexpr size_t kExtra = 0;        // 16 bytes
inline constexpr size_t kKey = 16;         // 16 bytes, the side's session key
inline constexpr size_t kAddress = 32;     // IPv4 as the side reported it
inline constexpr size_t kSenderPort = 36;  // 16-bit
inline constexpr size_t kListenPort = 38;  // 16-bit
inline constexpr size_t kSeenAddress = 40; // IPv4 as the device saw it
inline constexpr size_t kSeenSender = 44;  // 16-bit
inline constexpr size_t kSeenListen = 46;  // 16-bit
inline constexpr size_t kKeySize = 16;
inline constexpr size_t kExtraSize = 16;

// Reply data of command 15.
inline constexpr size_t kPeerRecordSize = 116;

// Hand-off file: the mark (little-endian), the role, a zero, the peer record.
inline constexpr size_t kHandoffSize = 120;
inline constexpr uint16_t kHandoffMark = 0xFFDB;
inline constexpr size_t kHandoffRole = 2;
inline constexpr size_t kHandoffRecord = 4;
inline constexpr uint8_t kRoleCalling = 1;
inline constexpr uint8_t kRoleCalled = 2;

// The local ports the clients introduce themselves from.
inline constexpr uint16_t kFirstPort = 50000;
inline constexpr uint16_t kPortCount = 10000;

inline uint16_t Get16(const uint8_t* p)
{
    return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
inline void Put16(uint8_t* p, uint16_t v)
{
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
// An IPv4 address of the layouts in host order (first octet highest).
inline uint32_t Get32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}
inline void Put32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

// An address a datagram may be aimed at: not 0.0.0.0/8, not multicast or the
// reserved block above it, not the limited broadcast address (host order).
constexpr bool IsUnicastAddress(uint32_t a)
{
    return (a >> 24) != 0 && (a >> 28) < 0xE;
}

} // namespace intercom
