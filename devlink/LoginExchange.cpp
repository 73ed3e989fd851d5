#include "devlink/LoginExchange.h"

#include "core/AppKernelObject.h"
#include "core/ConnectionSettings.h"
#include "core/DeviceTypeCodes.h"
#include "core/DeviceTypeTable.h"
#include "core/MessageIds.h"

#include <cstdio>
#include <cstring>
#include <limits>
#include <string.h> // explicit_bzero

namespace
{

// The first row of the device-type table bearing `name`, -1 when none does.
int DeviceTypeRecordIndex(const char* name)
{
    for (int i = 0; i < kDeviceTypeCount; ++i) {
        const char* rowName = g_DeviceTypeTable[i].lp_Name;
        if (rowName && std::strcmp(rowName, name) == 0) return i;
    }
    return -1;
}

constexpr size_t kTextOffset = 16;

struct TailLayout {
    size_t version, lifeTime, mac4, mac5, deviceType; // distances from the end
};
constexpr TailLayout kLongTail{28, 20, 11, 10, 8};
constexpr TailLayout kShortTail{21, 13, 4, 3, 1};
constexpr size_t kVersionMaxLength = 7;

bool HoldsTypeMark(const uint8_t* data, size_t length)
{
    for (size_t i = 0; i + 4 <= length; ++i)
        if (std::memcmp(data + i, "TYPE", 4) == 0) return true;
    return false;
}

bool IsBlank(uint8_t c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One decimal integer as "%d;" reads it, within [pos, end). False when there is
// no number, it overflows 32 bits, or no ';' follows it.
bool ReadInteger(const uint8_t* data, size_t& pos, size_t end, int32_t& value)
{
    while (pos < end && IsBlank(data[pos]))
        ++pos;
    bool negative = false;
    if (pos < end && (data[pos] == '+' || data[pos] == '-')) negative = data[pos++] == '-';
    int64_t magnitude = 0;
    size_t digits = 0;
    while (pos < end && data[pos] >= '0' && data[pos] <= '9') {
        magnitude = magnitude * 10 + (data[pos++] - '0');
        if (magnitude > int64_t{std::numeric_limits<int32_t>::max()} + 1) return false;
        ++digits;
    }
    if (digits == 0) return false;
    const int64_t signedValue = negative ? -magnitude : magnitude;
    if (signedValue > std::numeric_limits<int32_t>::max()) return false;
    if (pos >= end || data[pos] != ';') return false;
    ++pos;
    value = static_cast<int32_t>(signedValue);
    return true;
}

// Clears a buffer that held the password, in a way the compiler keeps.
void Wipe(void* p, size_t n)
{
    explicit_bzero(p, n);
}

} // namespace

bool FormatLoginPayload(DeviceRequest& request)
{
    std::memset(request.bPayload, 0, sizeof request.bPayload);

    int resolution = g_iImageResolution;
    if (resolution != 1 && resolution != 2) {
        resolution = 2;
        g_iImageResolution = 2;
    }

    if (g_strUserName.find(';') != std::string::npos || g_strPassword.find(';') != std::string::npos)
        return false;

    const int channel = g_lpAppKernelObject ? g_lpAppKernelObject->b_SelectedChannel.load() : 0;
    const int quality = g_lpAppKernelObject ? g_lpAppKernelObject->b_ImageQuality.load() : 0;

    // User names and passwords go on the wire in UTF-8, as the dialog and the
    // settings file hold them: the device compares bytes, and UTF-8 keeps every
    // ASCII account as it was. The 64-byte bound counts those bytes.
    // One byte more than the payload, so that a text of 65 bytes shows as too long.
    char text[kDevicePayloadSize + 1];
    const int n = std::snprintf(text, sizeof text, "%s;%s;%s;%d;%d;%d", g_strLoginVersion,
                                g_strUserName.c_str(), g_strPassword.c_str(), channel, quality, resolution);
    const bool fits = n >= 0 && static_cast<size_t>(n) <= kDevicePayloadSize;
    if (fits) std::memcpy(request.bPayload, text, static_cast<size_t>(n));
    Wipe(text, sizeof text);
    return fits;
}

std::optional<LoginReply> ParseLoginReply(const uint8_t* data, size_t length)
{
    if (!data) return std::nullopt;
    LoginReply reply;
    reply.fLongTail = HoldsTypeMark(data, length);
    const TailLayout& tail = reply.fLongTail ? kLongTail : kShortTail;
    // The tail must lie wholly behind the key and the text's start.
    if (length < kTextOffset + tail.version) return std::nullopt;
    const size_t tailStart = length - tail.version;

    std::memcpy(reply.bSessionKey, data, sizeof reply.bSessionKey);

    // The five integers must all be there before the tail; a missing level
    // must never read as 0, the supervisor.
    int32_t values[5];
    size_t pos = kTextOffset;
    for (int32_t& v : values)
        if (!ReadInteger(data, pos, tailStart, v)) return std::nullopt;
    if (values[0] < 0 || values[0] > 0xFFFF) return std::nullopt;
    reply.iLevel = values[0];
    reply.iChannelDevice[0] = values[1];
    reply.iChannelDevice[1] = values[2];
    reply.iChannelDeviceID[0] = values[3];
    reply.iChannelDeviceID[1] = values[4];

    const uint8_t* version = data + length - tail.version;
    size_t versionLength = 0;
    while (versionLength < kVersionMaxLength && version[versionLength] != 0)
        ++versionLength;
    reply.strDeviceVersion.assign(reinterpret_cast<const char*>(version), versionLength);

    const uint8_t* life = data + length - tail.lifeTime;
    reply.dwLifeTimeMinutes = static_cast<uint32_t>(life[0]) | static_cast<uint32_t>(life[1]) << 8 |
                              static_cast<uint32_t>(life[2]) << 16 | static_cast<uint32_t>(life[3]) << 24;
    reply.bMAC4 = data[length - tail.mac4];
    reply.bMAC5 = data[length - tail.mac5];
    reply.bDeviceTypeCode = data[length - tail.deviceType];
    if (reply.fLongTail) reply.cVideoStandard = static_cast<char>(data[length - 1]);
    return reply;
}

uint32_t LifeTimeSeconds(uint32_t minutes)
{
    constexpr uint32_t kUnlimited = 0xFFFFFFFFu;
    if (minutes == kUnlimited || minutes > kUnlimited / 60) return kUnlimited;
    return minutes * 60;
}

DeviceTypeMapping MapDeviceTypeCode(uint8_t code)
{
    const char* record = nullptr;
    uint8_t stored = code;
    switch (code) {
    case DeviceType::Mpeg2DvrAlias:
    case DeviceType::Mpeg2Dvr:
        stored = DeviceType::Mpeg2Dvr;
        record = "4CH NETWORK MEPG2 DVR";
        break;
    case DeviceType::Q615:
        record = "615Q";
        break;
    case DeviceType::Dvr4:
        record = "4CH NETWORK DVR";
        break;
    case DeviceType::Dvr4Basic:
        record = "4CH NETWORK DVR (BASIC)";
        break;
    case DeviceType::Dmr9:
        record = "9CH NETWORK DMR";
        break;
    case DeviceType::Dmr16:
        record = "16CH NETWORK DMR";
        break;
    default: // 50, the video server, and every code we do not know
        stored = DeviceType::VideoServer;
        break;
    }
    return {stored, record ? DeviceTypeRecordIndex(record) : -1};
}

bool ApplyLoginReply(const uint8_t* data, uint32_t length)
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return false;
    const std::optional<LoginReply> parsed = ParseLoginReply(data, length);
    if (!parsed) return false;
    const LoginReply& reply = *parsed;

    std::memcpy(k->b_SessionKey, reply.bSessionKey, sizeof reply.bSessionKey);
    k->m_strDeviceVersion = reply.strDeviceVersion;
    // The watchdog thread reads it while a relogin writes it.
    hx::InterlockedExchange(k->dw_LifeTime, LifeTimeSeconds(reply.dwLifeTimeMinutes));
    k->w_LastConnectionMAC1 = reply.bMAC4;
    k->w_LastConnectionMAC2 = reply.bMAC5;
    if (reply.fLongTail) k->b_VideoStandard = reply.cVideoStandard == 'P' ? 2 : 1;

    for (int ch = 0; ch < 2; ++ch) {
        k->dw_LoginChannelDevice[ch] = static_cast<uint32_t>(reply.iChannelDevice[ch]);
        k->b_ChannelDevice[ch] = static_cast<uint8_t>(reply.iChannelDevice[ch]);
        k->b_ChannelDeviceID[ch] = static_cast<uint8_t>(reply.iChannelDeviceID[ch]);
    }

    const DeviceTypeMapping mapping = MapDeviceTypeCode(reply.bDeviceTypeCode);
    k->b_DeviceType = mapping.bDeviceType;
    for (int ch = 0; ch < 2; ++ch) {
        if (mapping.iRecordIndex >= 0) {
            k->dw_LoginChannelDevice[ch] = static_cast<uint32_t>(mapping.iRecordIndex);
            k->b_ChannelDevice[ch] = static_cast<uint8_t>(mapping.iRecordIndex);
        }
        if (k->b_ChannelDevice[ch] >= kDeviceTypeCount) k->b_ChannelDevice[ch] = 0;
    }

    k->w_LoginLevel = static_cast<uint16_t>(reply.iLevel);
    k->w_LoginResult = k->w_LoginLevel;
    return true;
}

uint32_t sendLoginControlCommand(void*)
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return 0;

    DeviceRequest request{};
    const bool formatted = FormatLoginPayload(request);
    k->w_LoginResult = kLoginResultPending;

    if (formatted) {
        uint8_t reply[kLoginReplyCapacity] = {};
        uint32_t replyLength = 0;
        const int sent = SendCommand(CMD_LOGIN, reinterpret_cast<uint8_t*>(&request), sizeof request, reply,
                                     &replyLength, 5, 5, 0, sizeof reply);
        Wipe(&request, sizeof request);
        // A reply that does not parse is a failed login, never a partial one.
        if (sent && !ApplyLoginReply(reply, replyLength)) k->w_LoginResult = kLoginResultPending;
    }

    if (k->h_FinishLoginEvent) k->h_FinishLoginEvent->Set();
    return 0;
}

uint32_t LoginResultMessageId(uint16_t loginResult)
{
    switch (loginResult) {
    case 0:
    case 500:
    case 550:
    case 600:
        return 0;
    case kLoginResultVersionError:
        return Msg::VersionError;
    case kLoginResultTooManyUsers:
        return Msg::TooManyUsers;
    case kLoginResultFailed:
        return Msg::LoginCommandFailed;
    default:
        return Msg::LoginError;
    }
}
