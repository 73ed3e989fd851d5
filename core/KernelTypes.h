#pragma once
// Records the kernel object holds for the device's configuration, its users and
// the intercom. Their editors and transports fill them in.
#include "core/SystemConfig.h"

#include <cstdint>
#include <string>
#include <vector>

// One row of the account table.
struct AccountEntry {
    uint32_t m_bUsed = 0;
    uint16_t m_wLevel = 0;
    int32_t m_iLifeMinutes = 0;
    std::string m_strEntryName;
    std::string m_strEntryPassword;
};

// One record of the online-user table (command 10), kept as received.
struct OnlineUserRecord {
    uint8_t bytes[56];
};
static_assert(sizeof(OnlineUserRecord) == 56);

#pragma pack(push, 1)
// One side of an intercom call.
struct TelephoneParty {
    uint8_t key[16];
    uint8_t address[4]; // network order
    uint16_t senderPort;
    uint16_t listenPort;
    uint8_t seenAddress[4];
    uint16_t seenSenderPort;
    uint16_t seenListenPort;
    uint8_t extra[16];
};
#pragma pack(pop)
static_assert(sizeof(TelephoneParty) == 48);

// The ICMP echo probe of the gateway; the relogin thread drives it. Its
// identifier and sequence counters are the program's, starting at 1.
class CPing
{
public:
    // 1 when `host` answered within 1 second, else 0.
    int Ping(const std::string& host);
};
