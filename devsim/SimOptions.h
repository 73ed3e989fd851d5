#pragma once
// The simulator's command line: where it listens, what device it plays, its
// accounts and its picture.
#include "core/DeviceTypeCodes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace devsim
{

struct FrameSize {
    uint16_t width = 0;
    uint16_t height = 0;
    bool operator==(const FrameSize&) const = default;
};

// The six sizes the device sends: a full-width picture and its half-width
// form per family (704x288/352x288, 704x240/352x240, 640x240/320x240).
bool ParseFrameSize(const std::string& text, FrameSize& size);
// A whole unsigned number (decimal, 0x hex) no greater than `max`.
bool ParseUnsigned(const std::string& text, unsigned long max, unsigned long& value);
std::string FormatFrameSize(FrameSize size);
// Resolution code of the login and of command 3: 1 full width, 2 half width.
int ResolutionCodeOf(FrameSize size);
FrameSize FullSizeOf(FrameSize size);
FrameSize SizeForCode(FrameSize fullSize, int resolutionCode);

struct SimAccount {
    std::string name;
    std::string password;
    uint16_t level = 0;                // 0 supervisor, 500 high user, 550 normal user, 600 guest
    uint32_t lifeMinutes = 0xFFFFFFFF; // 0xFFFFFFFF: unlimited
    bool lifeGiven = false;
};

// The accounts a device without --account has: one per level.
std::vector<SimAccount> DefaultAccounts();

struct SimOptions {
    uint32_t listenAddress = 0x7F000001; // host order
    uint16_t listenPort = 0;
    bool controlPortGiven = false;
    uint16_t controlPort = 0;
    double fps = 25; // 0: as fast as the connection takes them
    FrameSize size{704, 240};
    bool sizeGiven = false;
    char videoStandard = 'N'; // 'N' or 'P'
    bool standardGiven = false;
    uint8_t deviceType = DeviceType::VideoServer;
    std::string version = "1.0.5.5";
    std::vector<SimAccount> accounts; // empty: DefaultAccounts()
    bool accountsGiven = false;
    uint32_t lifeMinutes = 0xFFFFFFFF;
    unsigned maxUsers = 10;
    uint8_t channelDevices[2] = {2, 8}; // device-type table rows of channels 1 and 2
    uint8_t peripheralIds[2] = {1, 2};
    uint8_t mac[6] = {0x02, 0x48, 0x58, 0x00, 0x00, 0x01};
    std::string text = "DEVSIM"; // stream text, at most 15 characters
    bool shortTail = false;      // login reply without "TYPE"
    unsigned cycle = 0;          // frames drawn once per stream and sent in turn; 0: each drawn anew
    std::string logPath;         // empty: stderr
    uint32_t rebootMs = 3000;    // away this long after a reboot request
    bool search = false;         // answer the LAN search on UDP port 7777
    uint32_t searchDelayMs = 100;
    uint32_t alarmOnMs = 0; // --alarm-cycle: the alarm raised by itself; 0: never
    uint32_t alarmOffMs = 0;
    bool logFrames = false; // a log line per frame sent
};

// False with `error` set for anything it cannot take; `help` set for --help.
bool ParseOptions(int argc, char** argv, SimOptions& options, bool& help, std::string& error);
const char* UsageText();

} // namespace devsim
