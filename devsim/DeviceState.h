#pragma once
// What the simulated device knows and what the control channel changes: its
// accounts and logged-in users, the picture settings, the flags it raises in
// the stream, and the one-time faults waiting for the next frame or request.
#include "devsim/AlarmSchedule.h"
#include "devsim/SimOptions.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace devsim
{

inline constexpr size_t kSessionKeyLength = 15;
using SessionKey = std::array<uint8_t, kSessionKeyLength>;

// One logged-in user. It lives while its stream runs; without a stream it
// lapses kIdleSessionMs after its login or its last command.
struct Session {
    SessionKey key{};
    std::string user;
    uint16_t level = 0;
    uint32_t address = 0; // host order
    int channel = 1;      // 1 or 2
    int quality = 1;      // 1 high, 2 middle, 3 low
    int resolution = 2;   // 1 full width, 2 half width
    uint64_t lastSeenUs = 0;
    int streams = 0;
    uint8_t intercomFlags = 0; // raised on this user's stream by the rendezvous
};

inline constexpr uint64_t kIdleSessionMs = 60000;

// Settings of one frame, taken under the lock.
struct FrameSettings {
    FrameSize size;
    int quality = 1;
    uint8_t qualityByte = 0;
    uint8_t channel = 1;
    uint8_t flags = 0;
    uint8_t alarmInputs = 0;
    bool alarm = false; // the alarm flags are set: the picture shows it
    uint16_t onlineUsers = 0;
    uint8_t text[16] = {};
    bool split = false;
    std::optional<FrameSize> sofSize;
    double fps = 25;
};

struct LoginOutcome {
    uint16_t status = 0; // 0 or a refusal
    std::string reason;
    std::shared_ptr<Session> session;
    SimAccount account;
};

class DeviceState
{
public:
    explicit DeviceState(const SimOptions& options);

    const SimOptions& Options() const { return m_options; }

    // Login: version, then account and password, then room for one more user.
    LoginOutcome Login(const std::string& version, const std::string& user, const std::string& password,
                       int channel, int quality, int resolution, uint32_t address);
    std::shared_ptr<Session> FindSession(const uint8_t* key);
    void AttachStream(const std::shared_ptr<Session>& s);
    void DetachStream(const std::shared_ptr<Session>& s);
    size_t OnlineUsers();
    // The intercom flags of one user's stream.
    void SetIntercomFlags(const std::shared_ptr<Session>& s, uint8_t flags);

    // Commands 2, 3 and 4 of a session.
    void SetChannel(const std::shared_ptr<Session>& s, int channel);
    void SetResolution(const std::shared_ptr<Session>& s, int code);
    void SetQuality(const std::shared_ptr<Session>& s, int quality);

    // Picture adjustment (commands 5 and 12).
    void SetPictureAdjust(int8_t brightness, uint8_t contrast, uint8_t saturation);
    void GetPictureAdjust(int8_t& brightness, uint8_t& contrast, uint8_t& saturation);

    FrameSettings Frame(const std::shared_ptr<Session>& s);

    // The one-time refusal of the next request of `type`, if one waits.
    std::optional<uint16_t> TakeRefusal(uint32_t type);

    // Control channel.
    void SetAlarm(bool on, uint8_t inputs); // ends a cycle
    // The alarm raised by itself: on for `onMs`, off for `offMs`, from now on.
    void SetAlarmCycle(uint32_t onMs, uint32_t offMs, uint8_t inputs);
    void SetTrigger(bool on);
    void SetIntercom(bool call, bool ready);
    void SetExtraFlags(uint8_t flags);
    void SetChannelOverride(std::optional<uint8_t> channel);
    void SetText(const std::string& text);
    void SetSplit(bool on);
    bool Split();
    void SetSofSize(std::optional<FrameSize> size);
    void SetFps(double fps);
    void SetFullSize(FrameSize size); // every user then gets `size`
    void SetRefusal(uint32_t type, uint16_t status);

    // The configuration's effect on logins: the accounts and the user limit of
    // its account section; a reboot forgets every user; a copy of the users for
    // the online-user table; the one-time refusal of an upload of one section.
    void SetAccounts(std::vector<SimAccount> accounts, unsigned maxUsers);
    // The accounts as they stand now, the configuration's changes included.
    std::vector<SimAccount> Accounts();
    void ForgetSessions();
    std::vector<Session> SessionsSnapshot();
    void QueueSectionRefusal(int section) { m_sectionRefusal.store(section); }
    bool TakeSectionRefusal(int section)
    {
        int expected = section;
        return m_sectionRefusal.compare_exchange_strong(expected, 0);
    }

    // One-time stream faults, taken by the next frame of any stream.
    void Drop() { ++m_dropGeneration; }
    // Away: the device is gone from the network; every stream ends and every
    // new connection is closed unanswered until it is back.
    void SetAway(bool away)
    {
        m_away.store(away);
        if (away) Drop();
    }
    bool Away() const { return m_away.load(); }
    uint64_t DropGeneration() const { return m_dropGeneration.load(); }
    void QueueStall(uint32_t ms) { m_stallMs.store(ms); }
    uint32_t TakeStall() { return m_stallMs.exchange(0); }
    void QueueGarbage(uint32_t bytes) { m_garbageBytes.store(bytes); }
    uint32_t TakeGarbage() { return m_garbageBytes.exchange(0); }
    void QueueCorrupt() { m_corrupt.store(true); }
    bool TakeCorrupt() { return m_corrupt.exchange(false); }

private:
    std::atomic<bool> m_away{false};
    void ExpireIdleLocked(uint64_t nowUs);
    SessionKey NewKeyLocked();

    const SimOptions m_options;
    std::mutex m_mutex;
    std::vector<std::shared_ptr<Session>> m_sessions;
    uint64_t m_keySeed;

    FrameSize m_fullSize;
    double m_fps;
    bool m_alarm = false;
    uint8_t m_alarmInputs = 0;
    AlarmSchedule m_alarmCycle;
    bool m_trigger = false;
    bool m_intercomCall = false;
    bool m_intercomReady = false;
    uint8_t m_extraFlags = 0;
    std::optional<uint8_t> m_channelOverride;
    std::string m_text;
    bool m_split = false;
    std::optional<FrameSize> m_sofSize;
    int8_t m_brightness = 0;
    uint8_t m_contrast = 96;
    uint8_t m_saturation = 127;
    std::array<std::optional<uint16_t>, 16> m_refusals{};

    std::vector<SimAccount> m_accounts;
    unsigned m_maxUsers;
    std::atomic<int> m_sectionRefusal{0};

    std::atomic<uint64_t> m_dropGeneration{0};
    std::atomic<uint32_t> m_stallMs{0};
    std::atomic<uint32_t> m_garbageBytes{0};
    std::atomic<bool> m_corrupt{false};
};

} // namespace devsim
