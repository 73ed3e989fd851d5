// The intercom program's stand-in run for real against sockets of the test:
// the other side the hand-off file names, and a stranger. Runs inside the
// loopback-only network namespace of scripts/test.
#include "intercom/HandoffBytes.h"
#include "support/Eventually.h"

#include "devlink/IntercomFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{

namespace fs = std::filesystem;
using namespace intercom;

// A datagram socket on 127.0.0.1 at a port of the system's choosing.
struct Udp {
    Udp()
    {
        fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof a;
        if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &length) == 0)
            port = ntohs(a.sin_port);
    }
    ~Udp()
    {
        if (fd >= 0) close(fd);
    }
    Udp(const Udp&) = delete;
    Udp& operator=(const Udp&) = delete;

    void SendTo(const std::string& text, uint16_t to) const
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(to);
        sendto(fd, text.data(), text.size(), 0, reinterpret_cast<const sockaddr*>(&a), sizeof a);
    }
    // One datagram, or false when none waits.
    bool Receive(std::string& text, uint16_t& from) const
    {
        char buf[256];
        sockaddr_in a{};
        socklen_t length = sizeof a;
        const ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&a), &length);
        if (n < 0) return false;
        text.assign(buf, size_t(n));
        from = ntohs(a.sin_port);
        return true;
    }

    int fd = -1;
    uint16_t port = 0;
};

// Free ports, all different: every socket is held until all ports are read.
template <size_t N> std::array<uint16_t, N> FreePorts()
{
    Udp sockets[N];
    std::array<uint16_t, N> ports{};
    for (size_t i = 0; i < N; ++i)
        ports[i] = sockets[i].port;
    return ports;
}

std::string ReadText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

class OmbrafonRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/hx-ombrafon-run-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        m_handoff = m_dir / "handoff";
        m_log = m_dir / "handoff.log";
        m_errors = m_dir / "errors";
        ASSERT_NE(m_peerSender.port, 0);
        ASSERT_NE(m_peerListen.port, 0);
        ASSERT_NE(m_stranger.port, 0);
    }
    void TearDown() override
    {
        Stop();
        fs::remove_all(m_dir);
    }

    // This side calls; the other side is the test's two sockets.
    void WriteHandoff() { WriteHandoff(m_handoff); }
    void WriteHandoff(const fs::path& at)
    {
        const hxtest::HandoffPorts own{m_ownSender, m_ownListen, m_ownSender, m_ownListen};
        const hxtest::HandoffPorts peer{m_peerSender.port, m_peerListen.port, m_peerSender.port,
                                        m_peerListen.port};
        hxtest::WriteHandoffFile(at, hxtest::HandoffBytes(kRoleCalling, own, peer));
    }

    // Its standard output and errors go to m_errors.
    bool Start()
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, m_errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 2, 1);
        const std::string program = HX_BIN_DIR "/Ombrafon", handoff = m_handoff.string();
        char* argv[] = {const_cast<char*>(program.c_str()), const_cast<char*>(handoff.c_str()), nullptr};
        const int failed = posix_spawn(&m_pid, program.c_str(), &actions, nullptr, argv, environ);
        posix_spawn_file_actions_destroy(&actions);
        return failed == 0;
    }

    // Kills it if it still runs; the next Start begins afresh.
    void Stop()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = 0;
        }
        m_status = -1;
    }

    // Its exit status once it has ended by itself; -1 while it runs.
    int Ended()
    {
        int status = 0;
        if (m_pid <= 0 || waitpid(m_pid, &status, WNOHANG) != m_pid) return m_status;
        m_pid = 0;
        m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        return m_status;
    }

    fs::path m_dir, m_handoff, m_log, m_errors;
    Udp m_peerSender, m_peerListen, m_stranger;
    // Taken while the test's own sockets are held, so none of them has one.
    const std::array<uint16_t, 2> m_own = FreePorts<2>();
    const uint16_t m_ownSender = m_own[0], m_ownListen = m_own[1];
    pid_t m_pid = 0;
    int m_status = -1;
};

TEST_F(OmbrafonRun, TalksOnlyWithTheNamedSideAndLogsBoundedAndEscaped)
{
    WriteHandoff();
    ASSERT_TRUE(Start());
    ASSERT_TRUE(hxtest::Eventually([&] { return ReadText(m_log).find("bound sender") != std::string::npos; }))
        << ReadText(m_log) << ReadText(m_errors);

    // A stranger answers and pings first, then floods both ports with texts that would make lines.
    for (int i = 1; i <= 3; ++i) {
        m_stranger.SendTo("OMBRAFON PONG " + std::to_string(i), m_ownListen);
        m_stranger.SendTo("OMBRAFON PING " + std::to_string(i), m_ownSender);
    }
    for (int i = 0; i < 1000; ++i) {
        m_stranger.SendTo("OMBRAFON PING 7\ndone: forged by a stranger", m_ownSender);
        m_stranger.SendTo("OMBRAFON PONG 7\ndone: forged by a stranger", m_ownListen);
    }
    // The other side pings until the log is full, each ping's text holding a
    // line of its own, and takes the answers; only then does it answer the pings.
    int answersSeen = 0;
    std::string text;
    uint16_t from = 0;
    EXPECT_TRUE(hxtest::Eventually([&] {
        for (int i = 0; i < 20; ++i)
            m_peerListen.SendTo("OMBRAFON PING 9\nforged line", m_ownSender);
        while (m_peerListen.Receive(text, from))
            ++answersSeen;
        return ReadText(m_log).find("log full: ") != std::string::npos || Ended() != -1;
    }));
    EXPECT_GT(answersSeen, 0);
    int pongsSent = 0;
    ASSERT_TRUE(hxtest::Eventually([&] {
        while (m_peerSender.Receive(text, from))
            if (from == m_ownListen && text.rfind("OMBRAFON PING ", 0) == 0) {
                m_peerSender.SendTo("OMBRAFON PONG " + text.substr(14), from);
                ++pongsSent;
            }
        return Ended() != -1;
    })) << "the exchange did not end";
    EXPECT_EQ(Ended(), 0);

    EXPECT_FALSE(m_stranger.Receive(text, from)) << "the stranger got " << text;
    const std::string log = ReadText(m_log);
    EXPECT_LT(log.size(), 64u * 1024 + 200) << "the run's log is bounded";
    const std::vector<std::string> lines = Lines(log);
    ASSERT_FALSE(lines.empty());
    for (const std::string& line : lines) {
        bool known = false;
        for (const char* head :
             {"read ", "bound sender ", "ping ", "pong ", "ignored a datagram from ", "log full: ", "done: "})
            known = known || line.rfind(head, 0) == 0;
        EXPECT_TRUE(known) << line;
    }
    EXPECT_NE(log.find("ping 9\\x0aforged line from 127.0.0.1:" + std::to_string(m_peerListen.port) +
                       " answered\n"),
              std::string::npos)
        << log.substr(0, 2000);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "log full: the run's further lines are left out"), 1);
    // It ends once each way has carried its 3; how many more were on their way
    // by then depends on how the two were scheduled, but none is made up.
    const std::string& last = lines.back();
    int pongs = -1, answered = -1;
    long ignored = -1;
    ASSERT_EQ(std::sscanf(last.c_str(),
                          "done: %d pongs received, %d pings answered, %ld datagrams from others ignored",
                          &pongs, &answered, &ignored),
              3)
        << last;
    EXPECT_NE(last.find(" datagrams from others ignored"), std::string::npos) << last;
    EXPECT_GE(pongs, 3) << last;
    EXPECT_LE(pongs, pongsSent) << last;
    EXPECT_GE(answered, std::max(3, answersSeen)) << last;
    EXPECT_GT(ignored, 0) << last;
}

// Neither the hand-off file nor the log is opened unless it is a regular file:
// a FIFO in either place holds nothing up.
TEST_F(OmbrafonRun, AFifoAtTheHandOffOrItsLogIsNeverOpened)
{
    struct Case {
        const char* what;
        bool fifoAtHandoff;
        const char* seen; // what the run says, in its log or on its standard errors
    };
    const Case cases[] = {
        {.what = "hand-off", .fifoAtHandoff = true, .seen = ": not a plain file"},
        {.what = "log", .fifoAtHandoff = false, .seen = "bound sender"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(m_handoff);
        fs::remove(m_log);
        if (c.fifoAtHandoff) {
            ASSERT_EQ(mkfifo(m_handoff.c_str(), 0600), 0);
        } else {
            WriteHandoff();
            ASSERT_EQ(mkfifo(m_log.c_str(), 0600), 0);
        }
        ASSERT_TRUE(Start());
        EXPECT_TRUE(
            hxtest::Eventually([&] { return ReadText(m_errors).find(c.seen) != std::string::npos; }, 10000))
            << ReadText(m_errors);
        if (c.fifoAtHandoff) {
            EXPECT_TRUE(hxtest::Eventually([&] { return Ended() != -1; }, 10000));
            EXPECT_EQ(Ended(), 1);
            EXPECT_NE(ReadText(m_errors).find("refused " + m_handoff.string() + ": not a plain file"),
                      std::string::npos);
            EXPECT_FALSE(fs::exists(fs::symlink_status(m_log)));
        } else {
            EXPECT_NE(
                ReadText(m_errors).find("no log " + m_log.string() + ": not a plain file; logging here"),
                std::string::npos)
                << ReadText(m_errors);
        }
        Stop();
    }
}

// A path that is not taken gets no log beside it; the log goes to standard
// errors. A link is refused in both places, even one to a good file.
TEST_F(OmbrafonRun, ARefusedHandOffGetsNoLogBesideItAndNoLinkIsFollowed)
{
    struct Case {
        const char* what;
        std::function<void()> make;
        const char* refused; // why the hand-off is refused; "" when taken
        const char* noLog;   // why the log is not made beside a taken one, else ""
    };
    const fs::path elsewhere = m_dir / "elsewhere";
    const Case cases[] = {
        {.what = "missing",
         .make = [] {},
         .refused = "cannot open it: No such file or directory",
         .noLog = ""},
        {.what = "one byte short",
         .make =
             [this] {
                 WriteHandoff();
                 fs::resize_file(m_handoff, kHandoffSize - 1);
             },
         .refused = "not 120 bytes",
         .noLog = ""},
        {.what = "a link to a good hand-off",
         .make =
             [&] {
                 WriteHandoff(elsewhere);
                 fs::create_symlink(elsewhere, m_handoff);
             },
         .refused = "a symbolic link, not a plain file",
         .noLog = ""},
        {.what = "a link at the log's place",
         .make =
             [&] {
                 WriteHandoff();
                 fs::create_symlink(elsewhere, m_log);
             },
         .refused = "",
         .noLog = "a symbolic link, not a plain file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (const fs::path& p : {m_handoff, m_log, elsewhere, fs::path(elsewhere.string() + ".log")})
            fs::remove(p);
        c.make();
        ASSERT_TRUE(Start());
        if (*c.refused) {
            EXPECT_TRUE(hxtest::Eventually([&] { return Ended() != -1; }, 10000));
            EXPECT_EQ(Ended(), 1);
            EXPECT_NE(ReadText(m_errors).find("refused " + m_handoff.string() + ": " + c.refused + "\n"),
                      std::string::npos)
                << ReadText(m_errors);
            EXPECT_FALSE(fs::exists(fs::symlink_status(m_log))) << "a log beside a refused path";
        } else {
            const std::string said = "no log " + m_log.string() + ": " + c.noLog + "; logging here\n";
            EXPECT_TRUE(hxtest::Eventually(
                [&] { return ReadText(m_errors).find("bound sender") != std::string::npos; }, 10000))
                << ReadText(m_errors);
            EXPECT_NE(ReadText(m_errors).find(said), std::string::npos) << ReadText(m_errors);
            EXPECT_TRUE(fs::is_symlink(m_log));
            EXPECT_FALSE(fs::exists(elsewhere)) << "the log was made through the link";
        }
        EXPECT_FALSE(fs::exists(fs::symlink_status(elsewhere.string() + ".log")));
        Stop();
    }
}

} // namespace
