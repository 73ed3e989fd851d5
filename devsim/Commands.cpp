/*
 * Holds the 16-entry command table indexed by type, along with the summarizers that turn each
 * payload into log text and the handlers for login and the number and picture commands. Serve
 * looks up an entry with FindCommand. It calls the summarizer for its log line and the
 * member-pointer handler for the reply. Login splits the six-field semicolon text, hands it to the
 * device state and builds the 64-byte login reply from the new session, its account and the device
 * options.
 */
#include "devsim/Commands.h"

#include "devsim/ConfigDevice.h"
#include "devsim/DeviceModel.h"
#include "devsim/SimLog.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace devsim
{

namespace
{

// Splits at every ';': "a;b;" gives "a", "b" and an empty last field, and an empty text gives one
// empty field.
std::vector<std::string> SplitFields(const std::string& text)
{
    std::vector<std::string> f;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(';', start);
        f.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return f;
        start = at + 1;
    }
}

// A whole decimal number, as the client writes it with "%d".
bool ParseNumber(const std::string& text, long& value)
{
    // An empty field is refused here; strtol would otherwise report 0 with nothing read.
    if (text.empty()) return false;
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text.c_str(), &end, 10);
    // The whole text must be consumed and in range: "3x" fails, and so does a value beyond long,
    // through ERANGE. strtol still takes leading spaces and a sign.
    return *end == '\0' && errno == 0;
}

std::string SummarizeNothing(const DeviceRequest&)
{
    return {};
}

std::string SummarizeText(const DeviceRequest& r)
{
    const std::string t = PayloadText(r);
    return "text=\"" + PrintableText(t.data(), t.size()) + "\"";
}

std::string SummarizeLogin(const DeviceRequest& r)
{
    const std::vector<std::string> f = SplitFields(PayloadText(r));
    // The password is the third field; a text without it is shown by count only.
    if (f.size() < 3) return "malformed login text (" + std::to_string(f.size()) + " fields)";
    std::string s = "version=" + PrintableText(f[0].data(), f[0].size()) +
                    " user=" + PrintableText(f[1].data(), f[1].size()) + " password=" + kMaskedPassword;
    static const char* const names[] = {"channel", "quality", "resolution"};
    // Only fields 3 to 5 get names; any beyond the sixth are left out, but the count below reveals
    // them.
    for (size_t i = 3; i < f.size() && i < 6; ++i)
        s += std::string(" ") + names[i - 3] + "=" + PrintableText(f[i].data(), f[i].size());
    if (f.size() != 6) s += " (" + std::to_string(f.size()) + " fields)";
    return s;
}

std::string SummarizePictureAdjust(const DeviceRequest& r)
{
    char s[96];
    // The brightness byte is read signed: 0xF6 shows as -10.
    std::snprintf(s, sizeof s, "brightness=%d contrast=%u saturation=%u fourth=%u",
                  static_cast<int8_t>(r.bPayload[0]), r.bPayload[1], r.bPayload[2], r.bPayload[3]);
    return s;
}

// Every byte up to the last non-zero one; the rest of the 64 are zero.
std::string SummarizePayloadBytes(const DeviceRequest& r)
{
    size_t n = kDevicePayloadSize;
    // Trailing zeros are trimmed: 01 02 00 05 then zeros gives n = 4, keeping the inner zero.
    while (n > 0 && r.bPayload[n - 1] == 0)
        --n;
    return "payload[" + std::to_string(n) + "]=" + HexBytes(r.bPayload, n);
}

// Commands 2, 3 and 4 carry one small decimal number.
Reply TakeNumber(const DeviceRequest& r, long low, long high, long& value)
{
    Reply reply;
    // An unparsable or out-of-range value gets kStatusBadValue; otherwise the default reply
    // (status 0) is returned and value holds the number.
    if (!ParseNumber(PayloadText(r), value) || value < low || value > high) {
        reply.status = kStatusBadValue;
        reply.note = "value out of range " + std::to_string(low) + "-" + std::to_string(high);
    }
    return reply;
}

const CommandEntry kUnknown = {"unknown", CommandKind::Unsupported, SummarizePayloadBytes, nullptr};

// Entries are indexed by type, so their order is the protocol's numbering 0 to 15; types 13 and 14
// have no handler and are refused.
const CommandEntry kCommands[16] = {
    {"login", CommandKind::Login, SummarizeLogin, nullptr},
    {"stream", CommandKind::Stream, SummarizeNothing, nullptr},
    {"channel", CommandKind::Session, SummarizeText, &CommandServer::SelectChannel},
    {"resolution", CommandKind::Session, SummarizeText, &CommandServer::SetResolution},
    {"quality", CommandKind::Session, SummarizeText, &CommandServer::SetQuality},
    {"picture adjust", CommandKind::Session, SummarizePictureAdjust, &CommandServer::SetPictureAdjust},
    {"read configuration", CommandKind::Session, SummarizeNothing, &CommandServer::ReadConfiguration},
    {"configuration section", CommandKind::Session, SummarizeSectionRequest, &CommandServer::ConfigSection},
    {"reboot", CommandKind::Session, SummarizeNothing, &CommandServer::Reboot},
    {"firmware chunk", CommandKind::Session, SummarizeText, &CommandServer::FirmwareChunk},
    {"online users", CommandKind::Session, SummarizeNothing, &CommandServer::OnlineUsers},
    {"key command", CommandKind::Session, SummarizePayloadBytes, &CommandServer::ControlKey},
    {"read picture adjust", CommandKind::Session, SummarizeNothing, &CommandServer::GetPictureAdjust},
    {"type 13", CommandKind::Unsupported, SummarizePayloadBytes, nullptr},
    {"type 14", CommandKind::Unsupported, SummarizePayloadBytes, nullptr},
    {"intercom peer", CommandKind::Session, SummarizeNothing, &CommandServer::GetTelephonePeer},
};

void PutLe32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The login reply: key, text of five integers at 16, and the tail found from
// the end (with "TYPE" the long one, else the short one, 7 bytes nearer the end).
std::vector<uint8_t> BuildLoginReply(const Session& s, const SimAccount& a, const SimOptions& o)
{
    constexpr size_t L = 64;
    std::vector<uint8_t> d(L, 0);
    std::memcpy(d.data(), s.key.data(), kSessionKeyLength);
    char text[32];
    // Five numbers each followed by ';', e.g. "3;1;2;0;0;", placed at offset 16.
    const int n = std::snprintf(text, sizeof text, "%u;%u;%u;%u;%u;", a.level, o.channelDevices[0],
                                o.channelDevices[1], o.peripheralIds[0], o.peripheralIds[1]);
    std::memcpy(d.data() + 16, text, static_cast<size_t>(n));
    // With the long tail the version starts at 36, the life minutes at 44, the MAC bytes at 53 and
    // 54 and the device type at 56. "TYPE" fills 57 to 60 and the video standard is at 63. The
    // short tail shifts the first four by 7 (43, 51, 60 and 61, type at 63) and has no "TYPE" or
    // standard.
    const size_t shift = o.shortTail ? 7 : 0;
    std::memcpy(d.data() + L - 28 + shift, o.version.data(), o.version.size());
    PutLe32(d.data() + L - 20 + shift, a.lifeMinutes);
    d[L - 11 + shift] = o.mac[4];
    d[L - 10 + shift] = o.mac[5];
    d[L - 8 + shift] = o.deviceType;
    if (!o.shortTail) {
        std::memcpy(d.data() + L - 7, "TYPE", 4);
        d[L - 1] = static_cast<uint8_t>(o.videoStandard);
    }
    return d;
}

} // namespace

std::string PayloadText(const DeviceRequest& r)
{
    const auto* p = reinterpret_cast<const char*>(r.bPayload);
    // strnlen stops at 64, so a payload with no zero byte yields all 64 bytes.
    return std::string(p, strnlen(p, kDevicePayloadSize));
}

const CommandEntry& FindCommand(uint32_t type)
{
    // Every type from 16 up shares the unsupported kUnknown entry.
    return type < 16 ? kCommands[type] : kUnknown;
}

Reply CommandServer::Login(Connection& c, const DeviceRequest& r)
{
    Reply reply;
    const std::vector<std::string> f = SplitFields(PayloadText(r));
    long channel = 0, quality = 0, resolution = 0;
    // Exactly six fields are needed, so a trailing ';' (seven fields) fails as malformed.
    if (f.size() != 6 || !ParseNumber(f[3], channel) || !ParseNumber(f[4], quality) ||
        !ParseNumber(f[5], resolution)) {
        reply.status = kLoginStatusFailed;
        reply.note = "malformed login text";
        return reply;
    }
    const LoginOutcome out =
        m_state.Login(f[0], f[1], f[2], static_cast<int>(channel), static_cast<int>(quality),
                      static_cast<int>(resolution), c.address);
    // A nonzero status from the device state is passed on with its reason, and no data is sent.
    if (out.status != 0) {
        reply.status = out.status;
        reply.note = out.reason;
        return reply;
    }
    reply.data = BuildLoginReply(*out.session, out.account, m_state.Options());
    char note[96];
    // The note shows only the first four key characters; %.4s also stops at a zero byte.
    std::snprintf(note, sizeof note, "level %u, key %.4s..., %u of %u users", out.account.level,
                  reinterpret_cast<const char*>(out.session->key.data()),
                  static_cast<unsigned>(m_state.OnlineUsers()), m_state.Options().maxUsers);
    reply.note = note;
    return reply;
}

Reply CommandServer::SelectChannel(Connection&, const DeviceRequest& r, const std::shared_ptr<Session>& s)
{
    // Only a video server has two channels to choose from.
    if (m_state.Options().deviceType != DeviceType::VideoServer) {
        Reply refused;
        refused.status = kStatusUnsupported;
        refused.note = "no channels to choose on this device type";
        return refused;
    }
    long v = 0;
    // Channels 1 and 2 only; the setting changes only when the value is accepted.
    Reply reply = TakeNumber(r, 1, 2, v);
    if (reply.status == 0) m_state.SetChannel(s, static_cast<int>(v));
    return reply;
}

Reply CommandServer::SetResolution(Connection&, const DeviceRequest& r, const std::shared_ptr<Session>& s)
{
    long v = 0;
    Reply reply = TakeNumber(r, 1, 2, v);
    if (reply.status == 0) m_state.SetResolution(s, static_cast<int>(v));
    return reply;
}

Reply CommandServer::SetQuality(Connection&, const DeviceRequest& r, const std::shared_ptr<Session>& s)
{
    long v = 0;
    // Quality takes 1 to 3, one more step than resolution.
    Reply reply = TakeNumber(r, 1, 3, v);
    if (reply.status == 0) m_state.SetQuality(s, static_cast<int>(v));
    return reply;
}

Reply CommandServer::SetPictureAdjust(Connection&, const DeviceRequest& r, const std::shared_ptr<Session>&)
{
    // The bytes are stored without range checks. The fourth byte, which the summary shows, is not
    // used here.
    m_state.SetPictureAdjust(static_cast<int8_t>(r.bPayload[0]), r.bPayload[1], r.bPayload[2]);
    return {};
}

Reply CommandServer::ControlKey(Connection&, const DeviceRequest& r, const std::shared_ptr<Session>&)
{
    // The bytes go to the serial line of the device behind; the log keeps them, read.
    // The recorder itself takes its ALARM key: it enters or leaves the
    // remote event-trigger mode and reports it in its frames.
    if (const std::optional<bool> on = RemoteTriggerOf(r)) m_state.SetTrigger(*on);
    Reply reply;
    reply.note = DescribeKeyPayload(r);
    return reply;
}

Reply CommandServer::GetPictureAdjust(Connection&, const DeviceRequest&, const std::shared_ptr<Session>&)
{
    int8_t brightness = 0;
    uint8_t contrast = 0, saturation = 0;
    m_state.GetPictureAdjust(brightness, contrast, saturation);
    Reply reply;
    // Three bytes back: brightness as its raw signed byte, then contrast and saturation.
    reply.data = {static_cast<uint8_t>(brightness), contrast, saturation};
    return reply;
}

} // namespace devsim
