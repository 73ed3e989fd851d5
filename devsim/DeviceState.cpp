/*
 * Holds the simulated device's shared state behind one mutex: sessions, accounts, picture
 * settings, stream flags and one-time refusals. Login checks the version, then the account and
 * password, drops idle sessions and the caller's own earlier login that has no stream, checks the
 * user limit and then creates a session with a fresh random key. Streams later find their session
 * by key and attach and detach themselves. Frame copies every setting one frame needs in a single
 * locked pass, so a frame never mixes values from two control changes. Methods ending in Locked
 * expect m_mutex to be held by their caller.
 */
#include "devsim/DeviceState.h"

#include "devlink/DeviceProtocol.h"
#include "devlink/StreamFrameHeader.h"
#include "devsim/SendStamp.h"

#include <algorithm>
#include <cstring>
#include <unistd.h>

namespace devsim
{

namespace
{

// The login text version this device speaks.
constexpr char kAcceptedLoginVersion[] = "1.0.0.1";

// Advances `state` in place, so each call returns the next value of the sequence that began at the
// constructor's seed.
uint64_t Mix(uint64_t& state)
{
    // splitmix64: keys differ run to run and never repeat within one.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// Any value other than 2 or 3, including out-of-range ones, gives the low byte.
uint8_t QualityByte(int quality)
{
    switch (quality) {
    case 3:
        return kStreamQualityHigh;
    case 2:
        return kStreamQualityMedium;
    default:
        return kStreamQualityLow;
    }
}

} // namespace

// The seed XORs the microsecond stamp with the process id shifted into the upper 32 bits. A
// nonzero alarm on-time starts the periodic alarm with one input from construction on.
DeviceState::DeviceState(const SimOptions& options)
    : m_options(options), m_keySeed(SendStampNowUs() ^ (uint64_t(getpid()) << 32)),
      m_fullSize(FullSizeOf(options.size)), m_fps(options.fps), m_text(options.text),
      m_accounts(options.accounts), m_maxUsers(options.maxUsers)
{
    if (options.alarmOnMs) {
        m_alarmInputs = 1;
        m_alarmCycle.Set(options.alarmOnMs, options.alarmOffMs, SendStampNowUs());
    }
}

// The caller holds m_mutex. Each of the 15 bytes is drawn from 62 letters and digits; if a live
// session already has the key, the whole key is drawn again.
SessionKey DeviceState::NewKeyLocked()
{
    // The key is text: the online-user table compares it as one.
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    for (;;) {
        SessionKey key{};
        for (uint8_t& c : key)
            c = static_cast<uint8_t>(alphabet[Mix(m_keySeed) % (sizeof alphabet - 1)]);
        const bool used = std::any_of(m_sessions.begin(), m_sessions.end(),
                                      [&](const std::shared_ptr<Session>& s) { return s->key == key; });
        if (!used) return key;
    }
}

void DeviceState::ExpireIdleLocked(uint64_t nowUs)
{
    std::erase_if(m_sessions, [&](const std::shared_ptr<Session>& s) {
        // Only sessions without a running stream lapse. With kIdleSessionMs at 60000, a streamless
        // session last seen 61 s ago is removed.
        return s->streams == 0 && nowUs - s->lastSeenUs > kIdleSessionMs * 1000;
    });
}

LoginOutcome DeviceState::Login(const std::string& version, const std::string& user,
                                const std::string& password, int channel, int quality, int resolution,
                                uint32_t address)
{
    LoginOutcome out;
    std::lock_guard g(m_mutex);
    // The first failing check decides the status: version, then account, then password, then room.
    if (version != kAcceptedLoginVersion) {
        out.status = kLoginStatusVersionError;
        out.reason = "version error";
        return out;
    }
    const auto account = std::find_if(m_accounts.begin(), m_accounts.end(),
                                      [&](const SimAccount& a) { return a.name == user; });
    if (account == m_accounts.end() || account->password != password) {
        out.status = kLoginStatusFailed;
        out.reason = account == m_accounts.end() ? "no such account" : "wrong password";
        return out;
    }
    const uint64_t now = SendStampNowUs();
    ExpireIdleLocked(now);
    // The same user logging in again from the same host before streaming
    // replaces the earlier login instead of taking a second place.
    std::erase_if(m_sessions, [&](const std::shared_ptr<Session>& s) {
        return s->streams == 0 && s->user == user && s->address == address;
    });
    // Room is counted after expiry and after replacing the caller's own earlier login, so a
    // repeated login from the same host still succeeds at the limit.
    if (m_sessions.size() >= m_maxUsers) {
        out.status = kLoginStatusTooManyUsers;
        out.reason = "too many users";
        return out;
    }
    auto s = std::make_shared<Session>();
    s->key = NewKeyLocked();
    s->user = user;
    s->level = account->level;
    s->address = address;
    // Out-of-range inputs are normalised: any channel but 2 becomes 1, a quality outside 1 to 3
    // becomes 1, and any resolution but 1 becomes 2.
    s->channel = channel == 2 ? 2 : 1;
    s->quality = quality >= 1 && quality <= 3 ? quality : 1;
    s->resolution = resolution == 1 ? 1 : 2;
    s->lastSeenUs = now;
    m_sessions.push_back(s);
    out.session = s;
    // The account is copied, so the caller keeps its fields as they stood at login even if
    // SetAccounts later replaces the list.
    out.account = *account;
    return out;
}

std::shared_ptr<Session> DeviceState::FindSession(const uint8_t* key)
{
    std::lock_guard g(m_mutex);
    const uint64_t now = SendStampNowUs();
    // Expiry runs before the lookup, so a lapsed key is not found; a found session has its idle
    // clock reset to now.
    ExpireIdleLocked(now);
    // The client keeps the 15 key bytes of the reply; its sixteenth is its own.
    for (const auto& s : m_sessions) {
        // Only the 15 stored bytes are compared, so the sixteenth byte the client appends never
        // matters.
        if (std::memcmp(s->key.data(), key, kSessionKeyLength) == 0) {
            s->lastSeenUs = now;
            return s;
        }
    }
    return nullptr;
}

void DeviceState::AttachStream(const std::shared_ptr<Session>& s)
{
    std::lock_guard g(m_mutex);
    ++s->streams;
}

void DeviceState::DetachStream(const std::shared_ptr<Session>& s)
{
    std::lock_guard g(m_mutex);
    // A user whose stream ends is gone; a reconnecting client logs in anew.
    if (--s->streams == 0) std::erase(m_sessions, s);
}

size_t DeviceState::OnlineUsers()
{
    std::lock_guard g(m_mutex);
    return m_sessions.size();
}

void DeviceState::SetIntercomFlags(const std::shared_ptr<Session>& s, uint8_t flags)
{
    std::lock_guard g(m_mutex);
    s->intercomFlags = flags;
}

void DeviceState::SetChannel(const std::shared_ptr<Session>& s, int channel)
{
    std::lock_guard g(m_mutex);
    s->channel = channel;
}

void DeviceState::SetResolution(const std::shared_ptr<Session>& s, int code)
{
    std::lock_guard g(m_mutex);
    s->resolution = code;
}

void DeviceState::SetQuality(const std::shared_ptr<Session>& s, int quality)
{
    std::lock_guard g(m_mutex);
    s->quality = quality;
}

void DeviceState::SetPictureAdjust(int8_t brightness, uint8_t contrast, uint8_t saturation)
{
    std::lock_guard g(m_mutex);
    m_brightness = brightness;
    m_contrast = contrast;
    m_saturation = saturation;
}

void DeviceState::GetPictureAdjust(int8_t& brightness, uint8_t& contrast, uint8_t& saturation)
{
    std::lock_guard g(m_mutex);
    brightness = m_brightness;
    contrast = m_contrast;
    saturation = m_saturation;
}

FrameSettings DeviceState::Frame(const std::shared_ptr<Session>& s)
{
    FrameSettings f;
    std::lock_guard g(m_mutex);
    f.size = SizeForCode(m_fullSize, s->resolution);
    f.quality = s->quality;
    // An override set from the control channel replaces the channel on every session's frames.
    f.channel = m_channelOverride ? *m_channelOverride : static_cast<uint8_t>(s->channel);
    f.flags = m_extraFlags;
    // The alarm is on when set by hand or when the cycle is in its on phase; alarm inputs are
    // reported only while it is on.
    f.alarm = m_alarm || m_alarmCycle.On(SendStampNowUs());
    if (f.alarm) f.flags |= kStreamFlagAlarm;
    if (m_trigger) f.flags |= kStreamFlagRemoteTrigger;
    if (m_intercomCall) f.flags |= kStreamFlagIncomingCall;
    if (m_intercomReady) f.flags |= kStreamFlagPeerReady;
    f.flags |= s->intercomFlags;
    f.alarmInputs = f.alarm ? m_alarmInputs : 0;
    // Every listed session counts, including ones without a stream that have not lapsed yet.
    f.onlineUsers = static_cast<uint16_t>(m_sessions.size());
    // At most 15 bytes are copied, so the 16th byte of the zero-initialised text stays 0 as a
    // terminator.
    std::memcpy(f.text, m_text.data(), std::min<size_t>(m_text.size(), 15));
    f.split = m_split;
    f.sofSize = m_sofSize;
    f.fps = m_fps;
    f.qualityByte = QualityByte(s->quality);
    return f;
}

std::optional<uint16_t> DeviceState::TakeRefusal(uint32_t type)
{
    std::lock_guard g(m_mutex);
    // Types of 16 or more never carry a refusal; SetRefusal ignores them as well.
    if (type >= m_refusals.size()) return std::nullopt;
    std::optional<uint16_t> r = m_refusals[type];
    // The refusal is spent here, so only the next request of that type sees it.
    m_refusals[type].reset();
    return r;
}

void DeviceState::SetAlarm(bool on, uint8_t inputs)
{
    std::lock_guard g(m_mutex);
    m_alarm = on;
    m_alarmInputs = inputs;
    // Setting the alarm by hand ends any running cycle; SetAlarmCycle in turn clears the manual
    // alarm.
    m_alarmCycle.Clear();
}

void DeviceState::SetAlarmCycle(uint32_t onMs, uint32_t offMs, uint8_t inputs)
{
    std::lock_guard g(m_mutex);
    m_alarm = false;
    m_alarmInputs = inputs;
    m_alarmCycle.Set(onMs, offMs, SendStampNowUs());
}

void DeviceState::SetTrigger(bool on)
{
    std::lock_guard g(m_mutex);
    m_trigger = on;
}

void DeviceState::SetIntercom(bool call, bool ready)
{
    std::lock_guard g(m_mutex);
    m_intercomCall = call;
    m_intercomReady = ready;
}

void DeviceState::SetExtraFlags(uint8_t flags)
{
    std::lock_guard g(m_mutex);
    m_extraFlags = flags;
}

void DeviceState::SetChannelOverride(std::optional<uint8_t> channel)
{
    std::lock_guard g(m_mutex);
    m_channelOverride = channel;
}

void DeviceState::SetText(const std::string& text)
{
    std::lock_guard g(m_mutex);
    m_text = text.substr(0, 15);
}

void DeviceState::SetSplit(bool on)
{
    std::lock_guard g(m_mutex);
    m_split = on;
}

bool DeviceState::Split()
{
    std::lock_guard g(m_mutex);
    return m_split;
}

void DeviceState::SetSofSize(std::optional<FrameSize> size)
{
    std::lock_guard g(m_mutex);
    m_sofSize = size;
}

void DeviceState::SetFps(double fps)
{
    std::lock_guard g(m_mutex);
    m_fps = fps;
}

void DeviceState::SetFullSize(FrameSize size)
{
    std::lock_guard g(m_mutex);
    m_fullSize = FullSizeOf(size);
    // Every current session is switched to the new size's code, whatever resolution it had chosen.
    for (const auto& s : m_sessions)
        s->resolution = ResolutionCodeOf(size);
}

void DeviceState::SetRefusal(uint32_t type, uint16_t status)
{
    std::lock_guard g(m_mutex);
    if (type < m_refusals.size()) m_refusals[type] = status;
}

void DeviceState::SetAccounts(std::vector<SimAccount> accounts, unsigned maxUsers)
{
    std::lock_guard g(m_mutex);
    m_accounts = std::move(accounts);
    m_maxUsers = maxUsers;
}

std::vector<SimAccount> DeviceState::Accounts()
{
    std::lock_guard g(m_mutex);
    return m_accounts;
}

void DeviceState::ForgetSessions()
{
    std::lock_guard g(m_mutex);
    // Streams that still hold their Session keep it; their later DetachStream finds nothing left
    // to erase.
    m_sessions.clear();
}

std::vector<Session> DeviceState::SessionsSnapshot()
{
    std::lock_guard g(m_mutex);
    ExpireIdleLocked(SendStampNowUs());
    std::vector<Session> copy;
    // Copies are returned so the caller can read them without the lock.
    for (const std::shared_ptr<Session>& s : m_sessions)
        copy.push_back(*s);
    return copy;
}

} // namespace devsim
