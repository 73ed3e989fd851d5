/*
 * Reads text commands line by line from standard input and from connections accepted on a control
 * socket, and turns each into a call on DeviceState or the firmware receiver. Run polls a wake
 * descriptor, the listener and every source, keeps each source's unfinished line in its own buffer
 * and hands complete lines to Execute. Execute answers "ok", an error line or, for a blank line,
 * nothing; the answer goes back to the socket it came from, or to standard output for standard
 * input. Any event on the wake descriptor or a quit command ends Run.
 */
#include "devsim/ControlChannel.h"
#include "devsim/AlarmSchedule.h"
#include "devsim/FirmwareUpgrade.h"
#include "devsim/SimOptions.h"

#include "devlink/DeviceProtocol.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace devsim
{

namespace
{

// Only the exact words "on" and "off" count; any other word returns false and leaves on unchanged.
bool OnOff(const std::string& word, bool& on)
{
    if (word == "on") {
        on = true;
        return true;
    }
    if (word == "off") {
        on = false;
        return true;
    }
    return false;
}

// Accepts any "WxH" with each side 0..65535, for example "640x480" gives {640, 480}; only a
// lowercase x separates them.
bool AnySize(const std::string& text, FrameSize& size)
{
    const size_t x = text.find('x');
    unsigned long w = 0, h = 0;
    if (x == std::string::npos || !ParseUnsigned(text.substr(0, x), 65535, w) ||
        !ParseUnsigned(text.substr(x + 1), 65535, h))
        return false;
    size = {static_cast<uint16_t>(w), static_cast<uint16_t>(h)};
    return true;
}

// Named refusals map to their status constants; a number is taken as is, but one below
// kDeviceStatusRefused is rejected.
bool RefusalStatus(const std::string& word, uint16_t& status)
{
    if (word == "version") {
        status = kLoginStatusVersionError;
    } else if (word == "users") {
        status = kLoginStatusTooManyUsers;
    } else if (word == "failed") {
        status = kLoginStatusFailed;
    } else if (word == "plain") {
        status = kDeviceStatusRefused;
    } else {
        unsigned long v = 0;
        if (!ParseUnsigned(word, 0xFFFF, v) || v < kDeviceStatusRefused) return false;
        status = static_cast<uint16_t>(v);
    }
    return true;
}

// Writes all of `text`; a control client that went away is let go.
void WriteAll(int fd, const std::string& text, bool socket)
{
    // Partial writes are resumed from done; an error or zero-length write abandons the rest.
    size_t done = 0;
    while (done < text.size()) {
        // MSG_NOSIGNAL makes a closed peer return an error instead of raising SIGPIPE.
        const ssize_t n = socket ? send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL)
                                 : write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

// One command source; pending holds bytes received after its last newline.
struct Source {
    int fd;
    bool socket; // false: standard input, answered on standard output
    std::string pending;
};

} // namespace

// One line per command; Execute accepts exactly the forms named here.
const char* ControlHelpText()
{
    return "alarm on [INPUTS] | alarm off     alarm flags (bits 1 and 4) and the alarm input byte\n"
           "alarm cycle ON_MS OFF_MS [INPUTS] the alarm raised ON_MS, cleared OFF_MS, again and again\n"
           "trigger on|off                    remote event-trigger flag (bit 0), as the ALARM key sets it\n"
           "intercom call|ready|off           incoming call (bit 3), peer ready (bit 5), neither\n"
           "flags N                           further flag bits, or-ed into every header\n"
           "channel N|auto                    channel byte of the frames (0 = do not show)\n"
           "text TEXT                         stream text, at most 15 characters\n"
           "drop                              close every stream\n"
           "away on|off                       gone from the network: streams end, connections close\n"
           "stall MS                          the next frame waits MS milliseconds first\n"
           "garbage N                         N bytes of garbage before the next header\n"
           "split on|off                      headers split across sends (frames and replies)\n"
           "corrupt                           the next JPEG frame is corrupt\n"
           "sofsize WxH|off                   picture size written into the JPEG frames\n"
           "rate FPS                          frames per second (0 = as fast as possible)\n"
           "resolution WxH                    picture size of every user\n"
           "refuse STATUS [TYPE]              refuse the next request of TYPE (default 0, login);\n"
           "                                  STATUS: version, users, failed, plain or a number\n"
           "refuse-section N                  refuse the next upload of configuration section N\n"
           "quit                              stop the device\n";
}

std::string ControlChannel::Execute(const std::string& rawLine, bool& quit)
{
    // Trailing CR, spaces and tabs are trimmed, so lines ending in CRLF parse the same.
    std::string line = rawLine;
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t'))
        line.pop_back();
    std::istringstream in(line);
    std::string cmd;
    in >> cmd;
    // A blank line has no answer, and Run writes nothing for it.
    if (cmd.empty()) return {};
    std::vector<std::string> args;
    for (std::string a; in >> a;)
        args.push_back(a);
    m_log.Write("control", line);

    // A missing argument reads as an empty string, so a bare "alarm" fails OnOff and falls through
    // to the error.
    const auto arg = [&](size_t i) { return i < args.size() ? args[i] : std::string(); };
    unsigned long n = 0;
    bool on = false;
    FrameSize size{};
    if (cmd == "quit") {
        quit = true;
    } else if (cmd == "help") {
        return std::string(ControlHelpText()) + FirmwareControlHelpText() + "ok";
    } else if (cmd == "alarm" && arg(0) == "cycle" && (args.size() == 3 || args.size() == 4)) {
        uint32_t onMs = 0, offMs = 0;
        unsigned long inputs = 1;
        if (!ParseAlarmCycle(args[1] + "," + args[2], onMs, offMs))
            return "error alarm cycle takes ON_MS OFF_MS, each 1 to 3600000";
        if (args.size() == 4 && !ParseUnsigned(args[3], 255, inputs)) return "error alarm inputs are 0-255";
        m_state.SetAlarmCycle(onMs, offMs, static_cast<uint8_t>(inputs));
    } else if (cmd == "alarm" && OnOff(arg(0), on) && args.size() <= 2) {
        unsigned long inputs = 1;
        if (on && args.size() == 2 && !ParseUnsigned(args[1], 255, inputs))
            return "error alarm inputs are 0-255";
        // "alarm off" may carry an inputs value, but it is ignored and the inputs byte is set to
        // 0.
        m_state.SetAlarm(on, static_cast<uint8_t>(on ? inputs : 0));
    } else if (cmd == "trigger" && OnOff(arg(0), on) && args.size() == 1) {
        m_state.SetTrigger(on);
    } else if (cmd == "intercom" && args.size() == 1 &&
               (args[0] == "call" || args[0] == "ready" || args[0] == "off")) {
        // "call" sets only the first flag, "ready" only the second, "off" clears both.
        m_state.SetIntercom(args[0] == "call", args[0] == "ready");
    } else if (cmd == "flags" && args.size() == 1 && ParseUnsigned(args[0], 255, n)) {
        m_state.SetExtraFlags(static_cast<uint8_t>(n));
    } else if (cmd == "channel" && args.size() == 1 &&
               (args[0] == "auto" || ParseUnsigned(args[0], 255, n))) {
        m_state.SetChannelOverride(args[0] == "auto" ? std::nullopt : std::optional<uint8_t>(n));
    } else if (cmd == "text") {
        // The text is taken from the line itself so inner spaces survive: "text gate 2 open" gives
        // "gate 2 open"; a bare "text" sets an empty text.
        const size_t at = line.find("text") + 4;
        std::string text = at < line.size() ? line.substr(line.find_first_not_of(" \t", at)) : std::string();
        if (text.size() > 15) return "error the text holds at most 15 characters";
        m_state.SetText(text);
    } else if (cmd == "away" && OnOff(arg(0), on) && args.size() == 1) {
        m_state.SetAway(on);
    } else if (cmd == "drop" && args.empty()) {
        m_state.Drop();
    } else if (cmd == "stall" && args.size() == 1 && ParseUnsigned(args[0], 600000, n) && n > 0) {
        m_state.QueueStall(static_cast<uint32_t>(n));
    } else if (cmd == "garbage" && args.size() == 1 && ParseUnsigned(args[0], 1 << 20, n) && n > 0) {
        m_state.QueueGarbage(static_cast<uint32_t>(n));
    } else if (cmd == "split" && OnOff(arg(0), on) && args.size() == 1) {
        m_state.SetSplit(on);
    } else if (cmd == "corrupt" && args.empty()) {
        m_state.QueueCorrupt();
    } else if (cmd == "sofsize" && args.size() == 1 && (args[0] == "off" || AnySize(args[0], size))) {
        m_state.SetSofSize(args[0] == "off" ? std::nullopt : std::optional<FrameSize>(size));
    } else if (cmd == "rate" && args.size() == 1) {
        char* end = nullptr;
        const double fps = std::strtod(args[0].c_str(), &end);
        // Trailing characters are rejected, and the negated range test also rejects NaN.
        if (*end != '\0' || !(fps >= 0 && fps <= 10000)) return "error rate is 0-10000 frames per second";
        m_state.SetFps(fps);
    } else if (cmd == "resolution" && args.size() == 1) {
        if (!ParseFrameSize(args[0], size))
            return "error resolution is one of 704x288 704x240 640x240 352x288 352x240 320x240";
        m_state.SetFullSize(size);
    } else if (cmd == "refuse" && (args.size() == 1 || args.size() == 2)) {
        uint16_t status = 0;
        // The request type defaults to login and may be 0..15.
        unsigned long type = CMD_LOGIN;
        if (!RefusalStatus(args[0], status))
            return "error status is version, users, failed, plain or 0x8000-0xFFFF";
        if (args.size() == 2 && !ParseUnsigned(args[1], 15, type)) return "error type is 0-15";
        m_state.SetRefusal(static_cast<uint32_t>(type), status);
    } else if (cmd == "firmware") {
        // Any answer from the firmware receiver other than "ok" is passed back unchanged.
        const std::string answer = FirmwareReceiver::Control(args);
        if (answer != "ok") return answer;
    } else if (cmd == "refuse-section" && args.size() == 1 && ParseUnsigned(args[0], 14, n) && n > 0) {
        m_state.QueueSectionRefusal(static_cast<int>(n));
    } else {
        return "error unknown or malformed command \"" + line + "\" (try help)";
    }
    return "ok";
}

void ControlChannel::Run(int controlListenFd, int wakeFd)
{
    std::vector<Source> sources;
    // Standard input is the first source and is never closed here.
    sources.push_back({STDIN_FILENO, false, {}});
    bool quit = false;
    while (!quit) {
        std::vector<pollfd> fds;
        // The wake descriptor is always entry 0 and the listener, when present, entry 1; source
        // entries start at first.
        fds.push_back({wakeFd, POLLIN, 0});
        if (controlListenFd >= 0) fds.push_back({controlListenFd, POLLIN, 0});
        const size_t first = fds.size();
        for (const Source& s : sources)
            fds.push_back({s.fd, POLLIN, 0});
        // Blocks with no timeout; an interrupted poll is retried, any other error ends Run.
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            return;
        }
        if (fds[0].revents) return;
        if (controlListenFd >= 0 && fds[1].revents) {
            const int c = accept4(controlListenFd, nullptr, nullptr, SOCK_CLOEXEC);
            // A failed accept is ignored; the new connection is read from the next round on.
            if (c >= 0) sources.push_back({c, true, {}});
        }
        std::vector<size_t> gone;
        for (size_t i = 0; i < sources.size() && !quit; ++i) {
            if (!fds[first + i].revents) continue;
            Source& s = sources[i];
            char buf[4096];
            const ssize_t n = read(s.fd, buf, sizeof buf);
            // An interrupted read skips this source for this round.
            if (n < 0 && errno == EINTR) continue;
            // End of file or a read error marks the source for removal.
            if (n <= 0) {
                // Standard input at its end stops being read; the device runs on.
                gone.push_back(i);
                continue;
            }
            s.pending.append(buf, static_cast<size_t>(n));
            // Every complete line in the buffer runs in order; after quit, no further line runs.
            for (size_t eol; !quit && (eol = s.pending.find('\n')) != std::string::npos;) {
                const std::string line = s.pending.substr(0, eol);
                s.pending.erase(0, eol + 1);
                const std::string answer = Execute(line, quit);
                if (!answer.empty()) WriteAll(s.socket ? s.fd : STDOUT_FILENO, answer + "\n", s.socket);
            }
            // More than 64 KiB without a newline is discarded.
            if (s.pending.size() > 65536) s.pending.clear();
        }
        // Removed from the highest index down so the indexes still to be erased stay valid.
        for (size_t k = gone.size(); k-- > 0;) {
            if (sources[gone[k]].socket) close(sources[gone[k]].fd);
            sources.erase(sources.begin() + static_cast<long>(gone[k]));
        }
    }
    // After quit, every control connection is closed; standard input stays open.
    for (const Source& s : sources)
        if (s.socket) close(s.fd);
}

} // namespace devsim
