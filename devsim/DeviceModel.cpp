/*
 * Maps a device model name to its row in the control file and to a login type code, and turns
 * key-pad command payloads into readable log lines. ApplyDeviceModel finds the row with
 * DeviceModelRecord, derives the type code from it and writes the row into both channel slots.
 * DescribeKeyPayload asks RemoteTriggerOf first, then tries fixed byte shapes one after another.
 * When none matches, it falls back to a count-and-repeat or a free-length description.
 */
#include "devsim/DeviceModel.h"

#include "platform/Registry.h"

#include <cctype>
#include <cstdio>
#include <fstream>

namespace devsim
{

namespace
{

// The recorders that log in with a type code of their own (the login reply's
// codes); every other model sits behind a video server.
uint8_t TypeCodeOf(int record)
{
    // Rows 10 and 12 to 16 get codes of their own; row 11 and every other row fall to the
    // video-server code.
    switch (record) {
    case 10:
        return DeviceType::Dvr4;
    case 12:
        return DeviceType::Dvr4Basic;
    case 13:
        return DeviceType::Dmr9;
    case 14:
        return DeviceType::Dmr16;
    case 15:
        return DeviceType::Mpeg2Dvr;
    case 16:
        return DeviceType::Q615;
    default:
        return DeviceType::VideoServer;
    }
}

// All four unsigned values are passed whatever the format uses; the result is cut at 95 characters
// by the buffer.
std::string Format(const char* format, unsigned a = 0, unsigned b = 0, unsigned c = 0, unsigned d = 0)
{
    char s[96];
    std::snprintf(s, sizeof s, format, a, b, c, d);
    return s;
}

// Trailing carriage returns and spaces are also stripped, so a line read from a file with CRLF
// endings compares equal to a typed name.
std::string Upper(std::string text)
{
    for (char& c : text)
        c = char(std::toupper(static_cast<unsigned char>(c)));
    while (!text.empty() && (text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

} // namespace

int DeviceModelRecord(const std::string& name, const std::string& controlFile)
{
    // "CtrlFile.ini" lists the models in the order of the client's device-type
    // table, so a model's place in it is its row there.
    std::ifstream in(controlFile);
    const std::string wanted = Upper(name);
    // Only the first non-comment line after a "[DEVICE NAME]" header counts as a name, so a file
    // with three headers gives rows 0, 1 and 2. A file that cannot be opened yields no lines and
    // so -1.
    bool nameNext = false;
    int record = -1;
    for (std::string line; std::getline(in, line);) {
        line = Upper(line);
        if (line.empty() || line[0] == ';') continue;
        if (line == "[DEVICE NAME]") {
            nameNext = true;
            continue;
        }
        if (!nameNext) continue;
        nameNext = false;
        ++record;
        if (line == wanted) return record;
    }
    return -1;
}

bool ApplyDeviceModel(const std::string& name, SimOptions& options)
{
    const int record = DeviceModelRecord(name, hx::ProgramFolder() + "CtrlFile.ini");
    // A row above 255 cannot fit the one-byte channel fields, so it is treated like an unlisted
    // name.
    if (record < 0 || record > 255) return false;
    options.deviceType = TypeCodeOf(record);
    options.channelDevices[0] = uint8_t(record);
    options.channelDevices[1] = uint8_t(record);
    return true;
}

namespace
{

constexpr uint8_t kTriggerOnCode = 0x71;
constexpr uint8_t kTriggerOffCode = 0x70;

// Count, bytes, repeat, 0x32; a free-length command has no trailer.
bool HasTrailer(const uint8_t* b)
{
    // With count n in b[0], the n command bytes are b[1..n], the repeat is b[n+1] and the trailer
    // sits at b[n+2]. For n = 5 that is 0x32 at b[7]. The bound check keeps that index inside the
    // payload.
    return b[0] + 2u < kDevicePayloadSize && b[b[0] + 2] == 0x32;
}

} // namespace

std::optional<bool> RemoteTriggerOf(const DeviceRequest& request)
{
    const uint8_t* b = request.bPayload;
    // The trigger key has the five-byte shape FF C0 id rank code, so the mode is read from b[5].
    if (b[0] != 5 || b[1] != 0xFF || b[2] != 0xC0 || !HasTrailer(b)) return std::nullopt;
    if (b[5] == kTriggerOnCode) return true;
    if (b[5] == kTriggerOffCode) return false;
    return std::nullopt;
}

std::string DescribeKeyPayload(const DeviceRequest& request)
{
    const uint8_t* b = request.bPayload;
    const unsigned n = b[0];
    if (n == 0) return "empty key command";
    const bool trailer = HasTrailer(b);
    std::string what;
    if (const std::optional<bool> on = RemoteTriggerOf(request))
        return std::string("remote trigger ") + (*on ? "on" : "off") +
               Format(", id %u, rank %u, repeat %u", b[3], b[4], b[6]);
    // Six-byte shape FF C0 id rank function 7F, with the repeat at b[7]. Functions 0x31 to 0x34
    // select cameras 1 to 4, so 0x33 gives camera 3.
    if (n == 6 && b[1] == 0xFF && b[2] == 0xC0 && b[6] == 0x7F && trailer) {
        const unsigned function = b[5];
        if (function >= 0x31 && function <= 0x34)
            what = Format("select camera %u", function - 0x30);
        else if (function == 0x51)
            what = "leave pan-tilt-zoom control";
        else if (function == 0x63)
            what = "pan-tilt-zoom function 99";
        else if (function == 0x5A)
            what = "digital zoom";
        else
            what = Format("key code 0x%02X", function);
        return what + Format(", id %u, rank %u, repeat %u", b[3], b[4], b[7]);
    }
    if (n == 5 && b[1] == 0xD0 && b[3] == 0x52 && trailer)
        return Format("hot point cell 0x%02X (row %u, column %u), id %u", b[4], b[4] >> 4, b[4] & 15, b[2]);
    if (n == 8 && b[1] == 0xD0 && b[5] == 0x52 && trailer) {
        // The eight-byte form carries the sum of b[1]..b[7], kept to 8 bits, and checks it against
        // b[8].
        const uint8_t sum = uint8_t(b[1] + b[2] + b[3] + b[4] + b[5] + b[6] + b[7]);
        return Format("hot point cell 0x%02X (row %u, column %u), camera %u", b[6], b[6] >> 4, b[6] & 15,
                      b[3]) +
               Format(", id %u, rank %u, sum ", b[2], b[4]) + (sum == b[8] ? "good" : "BAD");
    }
    // b[n+1] is the repeat byte just before the trailer.
    if (trailer) return Format("%u command bytes, repeat %u", n, b[n + 1]);
    return Format("free-length command, %u in its length byte", n);
}

} // namespace devsim
