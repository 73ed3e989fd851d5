#pragma once
// One ICMP echo to an IPv4 host: an ICMP datagram socket where the system
// allows it, else a raw socket.
#include <cstddef>
#include <cstdint>
#include <string>

namespace hx
{

inline constexpr size_t kIcmpEchoRequestSize = 45;

// The 45-byte echo request: type 8, code 0, checksum, `identifier` and
// `sequence` in host byte order, a zero, `tick` little-endian and the bytes
// 0x20 to 0x3F.
void BuildIcmpEchoRequest(uint8_t (&out)[kIcmpEchoRequestSize], uint16_t identifier, uint16_t sequence,
                          uint32_t tick);

// Sends the request to `host` (a dotted address or a name) and waits up to
// `ms` of program time for the echo reply from that address carrying the
// request's identifier and sequence; other datagrams (the request itself, as
// loopback hands it back to a raw socket) are passed over. 1 when the reply came,
// else 0: no answer, a host that does not resolve, no socket allowed, a stop.
// `rawOnly` passes over the datagram socket (tests of the raw path).
int IcmpEcho(const std::string& host, uint16_t identifier, uint16_t sequence, uint32_t tick, uint32_t ms,
             bool rawOnly = false);

// The Internet checksum (RFC 1071) of `length` bytes, as stored in the packet.
uint16_t InternetChecksum(const uint8_t* data, size_t length);

} // namespace hx
