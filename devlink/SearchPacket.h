#pragma once
// The LAN search datagram: 76 bytes, the same layout for the search, its
// answers and the remote address set-up. The device simulator includes this
// header so both sides share one layout.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#pragma pack(push, 1)
// Integers little-endian; addresses in network order (first octet first).
struct SearchPacket {
    char szCommand[14];    // "keldor_search", "set_ip" or "reset", NUL-padded
    uint8_t bMac[6];       // the device's MAC (zero in a search)
    uint8_t bAddress[4];   // search: this host; answer: the device; set_ip: the new address
    uint32_t dwPort;       // search: 3333; otherwise the web port
    char szUserName[16];   // set_ip and reset
    char szPassword[16];   // set_ip and reset
    uint8_t bGateway[4];   // answer and set-up
    uint8_t bDnsServer[4]; // answer and set-up
    uint8_t bNetMask[4];   // answer and set-up
    uint32_t dwType;       // answer: device type code in the low byte; set-up answer: the result
};
#pragma pack(pop)

static_assert(sizeof(SearchPacket) == 76, "SearchPacket is 76 bytes on the wire");
static_assert(offsetof(SearchPacket, bMac) == 14);
static_assert(offsetof(SearchPacket, bAddress) == 20);
static_assert(offsetof(SearchPacket, dwPort) == 24);
static_assert(offsetof(SearchPacket, szUserName) == 28);
static_assert(offsetof(SearchPacket, szPassword) == 44);
static_assert(offsetof(SearchPacket, bGateway) == 60);
static_assert(offsetof(SearchPacket, bDnsServer) == 64);
static_assert(offsetof(SearchPacket, bNetMask) == 68);
static_assert(offsetof(SearchPacket, dwType) == 72);

inline constexpr size_t kSearchPacketSize = sizeof(SearchPacket);
inline constexpr char kSearchCommand[] = "keldor_search";
inline constexpr char kSetIpCommand[] = "set_ip";
inline constexpr char kResetCommand[] = "reset";
static_assert(sizeof(kSearchCommand) <= sizeof(SearchPacket::szCommand));

// Requests leave from this port to the device's, answers come to the last.
inline constexpr uint16_t kSearchSendPort = 3333;
inline constexpr uint16_t kSearchDevicePort = 7777;
inline constexpr uint16_t kSearchReplyPort = 3332;
inline constexpr char kSearchBroadcastAddress[] = "255.255.255.255";

// Byte 72 of the answer to set_ip and reset.
inline constexpr uint8_t kSetupResultDone = 1;
inline constexpr uint8_t kSetupResultWrongAccount = 0;
// A set-up the device cannot take (a web port outside 1-65535).
inline constexpr uint8_t kSetupResultRefused = 2;

// "a.b.c.d": exactly four decimal numbers 0-255 of one to three digits.
bool ParseDottedQuad(const std::string& text, uint8_t out[4]);
std::string FormatDottedQuad(const uint8_t address[4]);
// "%.2x:%.2x:%.2x:%.2x:%.2x:%.2x".
std::string FormatMacText(const uint8_t mac[6]);
// Six groups of two hexadecimal digits separated by colons.
bool ParseMacText(const std::string& text, uint8_t out[6]);
