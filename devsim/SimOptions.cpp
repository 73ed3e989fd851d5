/*
 * Turns the simulator's command line into SimOptions. ParseOptions walks the arguments in order,
 * checks each value against its range and stores it, using helpers for numbers, accounts, byte
 * pairs, MAC addresses and frame sizes. After the walk it fills in what depends on several
 * options: the default accounts, the shared life time for accounts without their own, and the
 * frame size and video standard from each other. The frame-size helpers also map between a
 * full-width picture, its half-width form and the resolution codes 1 and 2.
 */
#include "devsim/SimOptions.h"

#include "devsim/AlarmSchedule.h"
#include "devsim/DeviceModel.h"
#include "devsim/SimSocket.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace devsim
{

namespace
{

// ParseFrameSize accepts only these sizes; each pair shares a height and halves the width, as
// FullSizeOf and SizeForCode expect.
const FrameSize kFrameSizes[] = {{704, 288}, {352, 288}, {704, 240}, {352, 240}, {640, 240}, {320, 240}};

// Life time in minutes: -1 (or 4294967295) is unlimited.
bool ParseLifeTime(const std::string& text, uint32_t& minutes)
{
    // ParseUnsigned rejects a leading '-', so "-1" is taken here and stored as the unlimited value
    // 0xFFFFFFFF.
    if (text == "-1") {
        minutes = 0xFFFFFFFF;
        return true;
    }
    unsigned long v = 0;
    if (!ParseUnsigned(text, 0xFFFFFFFFul, v)) return false;
    minutes = static_cast<uint32_t>(v);
    return true;
}

// Cuts at every separator and keeps empty parts: "a::b" gives "a", "" and "b", a trailing
// separator gives a final empty part, and empty text gives one empty part.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

bool ParseAccount(const std::string& text, SimAccount& account, std::string& error)
{
    // Example: "ops:pw:550:30" gives name ops, password pw, level 550 and 30 minutes; "ops::550"
    // is taken with an empty password, since only the name must be non-empty.
    const std::vector<std::string> f = Split(text, ':');
    unsigned long level = 0;
    // Levels stay below 1000, so the login reply's text never runs into its tail.
    if (f.size() < 3 || f.size() > 4 || f[0].empty() || !ParseUnsigned(f[2], 999, level)) {
        error = "--account wants NAME:PASSWORD:LEVEL[:LIFE_MINUTES], got \"" + text + "\"";
        return false;
    }
    // The login text separates its fields with ';', so no account can hold one.
    if (f[0].find(';') != std::string::npos || f[1].find(';') != std::string::npos) {
        error = "account names and passwords cannot hold ';'";
        return false;
    }
    account.name = f[0];
    account.password = f[1];
    account.level = static_cast<uint16_t>(level);
    if (f.size() == 4) {
        if (!ParseLifeTime(f[3], account.lifeMinutes)) {
            error = "bad life time in --account \"" + text + "\"";
            return false;
        }
        // Marks the life time as the account's own, so ParseOptions leaves it alone when it
        // applies --life-time.
        account.lifeGiven = true;
    }
    return true;
}

bool ParsePair(const std::string& text, uint8_t out[2])
{
    const std::vector<std::string> f = Split(text, ',');
    unsigned long a = 0, b = 0;
    // Takes exactly two comma-separated numbers from 0 to 255, as "2,8"; each goes through
    // ParseUnsigned, so 0x hex is accepted too.
    if (f.size() != 2 || !ParseUnsigned(f[0], 255, a) || !ParseUnsigned(f[1], 255, b)) return false;
    out[0] = static_cast<uint8_t>(a);
    out[1] = static_cast<uint8_t>(b);
    return true;
}

bool ParseMac(const std::string& text, uint8_t mac[6])
{
    const std::vector<std::string> f = Split(text, ':');
    if (f.size() != 6) return false;
    for (int i = 0; i < 6; ++i) {
        // Each group must be exactly two characters; the end check then rejects a group that is
        // not hex, as "0G".
        if (f[i].size() != 2) return false;
        char* end = nullptr;
        const unsigned long v = std::strtoul(f[i].c_str(), &end, 16);
        if (*end != '\0') return false;
        mac[i] = static_cast<uint8_t>(v);
    }
    return true;
}

} // namespace

bool ParseUnsigned(const std::string& text, unsigned long max, unsigned long& value)
{
    // strtoul would take "-1" and negate it into a huge value, so signs are refused up front.
    // errno is cleared because strtoul sets it, to ERANGE, only on overflow.
    if (text.empty() || text[0] == '-' || text[0] == '+') return false;
    char* end = nullptr;
    errno = 0;
    // Base 0 reads "0x1F" as hex, a leading 0 as octal and anything else as decimal.
    const unsigned long v = std::strtoul(text.c_str(), &end, 0);
    // The whole text must be consumed: "12ms" stops at 'm' and fails.
    if (*end != '\0' || errno != 0 || v > max) return false;
    value = v;
    return true;
}

bool ParseFrameSize(const std::string& text, FrameSize& size)
{
    unsigned w = 0, h = 0;
    char tail = 0;
    // The trailing %c catches extra text: "704x288" fills two fields, while "704x288p" fills three
    // and is refused.
    if (std::sscanf(text.c_str(), "%ux%u%c", &w, &h, &tail) != 2) return false;
    for (const FrameSize& s : kFrameSizes) {
        if (s.width == w && s.height == h) {
            size = s;
            return true;
        }
    }
    return false;
}

std::string FormatFrameSize(FrameSize size)
{
    return std::to_string(size.width) + "x" + std::to_string(size.height);
}

int ResolutionCodeOf(FrameSize size)
{
    // Full-width pictures are 640 or 704 wide: widths 704 and 640 give 1, widths 352 and 320 give
    // 2.
    return size.width >= 640 ? 1 : 2;
}

FrameSize FullSizeOf(FrameSize size)
{
    // A half-width size doubles to its full form: 352x288 gives 704x288 and 320x240 gives 640x240;
    // a full size is returned as it is.
    return ResolutionCodeOf(size) == 1 ? size : FrameSize{static_cast<uint16_t>(size.width * 2), size.height};
}

FrameSize SizeForCode(FrameSize fullSize, int resolutionCode)
{
    // The reverse step: any code other than 1 halves the width, so 704x240 with code 2 gives
    // 352x240.
    return resolutionCode == 1 ? fullSize
                               : FrameSize{static_cast<uint16_t>(fullSize.width / 2), fullSize.height};
}

std::vector<SimAccount> DefaultAccounts()
{
    // lifeGiven is false in each entry, so ParseOptions gives all of them the --life-time value,
    // which is unlimited by default.
    return {
        {"admin", "admin", 0, 0xFFFFFFFF, false},
        {"high", "high", 500, 0xFFFFFFFF, false},
        {"user", "user", 550, 0xFFFFFFFF, false},
        {"guest", "guest", 600, 0xFFFFFFFF, false},
    };
}

const char* UsageText()
{
    return "usage: halvex-devsim [options]\n"
           "  --listen 127.0.0.1:PORT      device address (127.0.0.0/8 only); PORT 0 picks a free one\n"
           "  --control-port N             also take control lines on 127.0.0.1:N (0 picks one)\n"
           "  --fps F                      frames per second (default 25; 0 = as fast as the link takes)\n"
           "  --resolution WxH             704x288 704x240 640x240 352x288 352x240 320x240\n"
           "  --video-standard N|P         letter of the login reply (default: P for 288 lines)\n"
           "  --device NAME                model of the device-type table: its type code and channel rows\n"
           "  --device-type CODE           device type code of the login reply (default 50)\n"
           "  --version TEXT               firmware version of the login reply (default 1.0.5.5)\n"
           "  --account NAME:PASSWORD:LEVEL[:LIFE_MINUTES]   (repeatable; replaces the default set)\n"
           "  --life-time MINUTES          life time of accounts without their own (-1 unlimited)\n"
           "  --max-users N                users logged in at once (default 10)\n"
           "  --channel-devices A,B        device-type rows of channels 1 and 2 (default 2,8)\n"
           "  --peripheral-ids A,B         peripheral ids of channels 1 and 2 (default 1,2)\n"
           "  --mac XX:XX:XX:XX:XX:XX      device MAC address\n"
           "  --text TEXT                  stream text, at most 15 characters (default DEVSIM)\n"
           "  --short-tail                 login reply in the layout without \"TYPE\"\n"
           "  --cycle N                    draw N frames per stream once and send them in turn\n"
           "  --search                     answer the LAN search and its set_ip and reset on UDP port 7777\n"
           "  --search-delay MS            wait before each answer (default 100)\n"
           "  --log FILE                   log to FILE instead of stderr\n"
           "  --reboot-ms MS               time a reboot keeps the device away (default 3000)\n"
           "  --alarm-cycle ON_MS,OFF_MS   the alarm raised for ON_MS, then cleared for OFF_MS, in turn\n"
           "  --log-frames                 log every frame sent: number, alarm flag, send stamp\n";
}

bool ParseOptions(int argc, char** argv, SimOptions& o, bool& help, std::string& error)
{
    help = false;
    // Arguments are taken in order, so the last value of a repeated option wins; --account is the
    // exception and adds one more account each time.
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help" || name == "-h") {
            // Help stops parsing at once: later arguments go unchecked and the defaults after the
            // loop are not filled in.
            help = true;
            return true;
        }
        if (name == "--short-tail") {
            o.shortTail = true;
            continue;
        }
        if (name == "--search") {
            o.search = true;
            continue;
        }
        if (name == "--log-frames") {
            o.logFrames = true;
            continue;
        }
        // The three flags above take no value. Every other option consumes the next argument, and
        // a missing one is an error rather than a read past argv.
        if (i + 1 >= argc) {
            error = "option " + name + " needs a value";
            return false;
        }
        const std::string v = argv[++i];
        unsigned long n = 0;
        if (name == "--listen") {
            if (!ParseLoopbackEndpoint(v, o.listenAddress, o.listenPort, error)) return false;
        } else if (name == "--control-port") {
            if (!ParseUnsigned(v, 65535, n)) {
                error = "bad --control-port \"" + v + "\"";
                return false;
            }
            o.controlPortGiven = true;
            o.controlPort = static_cast<uint16_t>(n);
        } else if (name == "--fps") {
            char* end = nullptr;
            const double f = std::strtod(v.c_str(), &end);
            // The range test is negated so that NaN, which fails every comparison, is refused too;
            // 0 means unpaced sending.
            if (v.empty() || *end != '\0' || !(f >= 0 && f <= 10000)) {
                error = "bad --fps \"" + v + "\" (0 to 10000)";
                return false;
            }
            o.fps = f;
        } else if (name == "--resolution") {
            if (!ParseFrameSize(v, o.size)) {
                error = "bad --resolution \"" + v + "\" (704x288 704x240 640x240 352x288 352x240 320x240)";
                return false;
            }
            o.sizeGiven = true;
        } else if (name == "--video-standard") {
            if (v != "N" && v != "P") {
                error = "bad --video-standard \"" + v + "\" (N or P)";
                return false;
            }
            o.videoStandard = v[0];
            o.standardGiven = true;
        } else if (name == "--device-type") {
            if (!ParseUnsigned(v, 255, n)) {
                error = "bad --device-type \"" + v + "\" (0 to 255)";
                return false;
            }
            o.deviceType = static_cast<uint8_t>(n);
        } else if (name == "--device") {
            // Applies a model to the options as they stand, so options later on the command line
            // can still change what it set.
            if (!ApplyDeviceModel(v, o)) {
                error = "unknown --device \"" + v + "\" (a model name of CtrlFile.ini beside the simulator)";
                return false;
            }
        } else if (name == "--version") {
            // The reply holds it in an 8-byte field, the client reads 7 characters.
            if (v.empty() || v.size() > 7) {
                error = "bad --version \"" + v + "\" (at most 7 characters, as 1.0.5.5)";
                return false;
            }
            o.version = v;
        } else if (name == "--account") {
            SimAccount a;
            if (!ParseAccount(v, a, error)) return false;
            o.accounts.push_back(a);
            o.accountsGiven = true;
        } else if (name == "--life-time") {
            if (!ParseLifeTime(v, o.lifeMinutes)) {
                error = "bad --life-time \"" + v + "\"";
                return false;
            }
        } else if (name == "--reboot-ms") {
            if (!ParseUnsigned(v, 600000, n)) {
                error = "bad --reboot-ms \"" + v + "\"";
                return false;
            }
            o.rebootMs = static_cast<uint32_t>(n);
        } else if (name == "--max-users") {
            if (!ParseUnsigned(v, 1000, n)) {
                error = "bad --max-users \"" + v + "\"";
                return false;
            }
            o.maxUsers = static_cast<unsigned>(n);
        } else if (name == "--channel-devices") {
            if (!ParsePair(v, o.channelDevices)) {
                error = "bad --channel-devices \"" + v + "\" (A,B)";
                return false;
            }
        } else if (name == "--peripheral-ids") {
            if (!ParsePair(v, o.peripheralIds)) {
                error = "bad --peripheral-ids \"" + v + "\" (A,B)";
                return false;
            }
        } else if (name == "--mac") {
            if (!ParseMac(v, o.mac)) {
                error = "bad --mac \"" + v + "\"";
                return false;
            }
        } else if (name == "--text") {
            if (v.size() > 15) {
                error = "--text holds at most 15 characters";
                return false;
            }
            o.text = v;
        } else if (name == "--cycle") {
            if (!ParseUnsigned(v, 1000, n)) {
                error = "bad --cycle \"" + v + "\" (0 to 1000)";
                return false;
            }
            o.cycle = static_cast<unsigned>(n);
        } else if (name == "--search-delay") {
            if (!ParseUnsigned(v, 5000, n)) {
                error = "bad --search-delay \"" + v + "\" (0 to 5000 ms)";
                return false;
            }
            o.searchDelayMs = static_cast<uint32_t>(n);
        } else if (name == "--log") {
            o.logPath = v;
        } else if (name == "--alarm-cycle") {
            if (!ParseAlarmCycle(v, o.alarmOnMs, o.alarmOffMs)) {
                error = "bad --alarm-cycle \"" + v + "\" (ON_MS,OFF_MS, each 1 to 3600000)";
                return false;
            }
        } else {
            error = "unknown option " + name;
            return false;
        }
    }
    // Defaults are used only when no --account was given, so any --account replaces the whole
    // default set.
    if (!o.accountsGiven) o.accounts = DefaultAccounts();
    // Runs after the walk, so --life-time takes effect wherever it stands relative to --account.
    for (SimAccount& a : o.accounts)
        if (!a.lifeGiven) a.lifeMinutes = o.lifeMinutes;
    // Without --resolution, the standard picks the size: P gives 704x288, N gives 704x240.
    if (!o.sizeGiven && o.standardGiven)
        o.size = o.videoStandard == 'P' ? FrameSize{704, 288} : FrameSize{704, 240};
    // Without --video-standard, the height picks it: 288 lines give P and any other height gives
    // N, so --resolution 352x288 alone yields P.
    if (!o.standardGiven) o.videoStandard = o.size.height == 288 ? 'P' : 'N';
    return true;
}

} // namespace devsim
