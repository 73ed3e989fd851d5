// The ICMP echo probe, against 127.0.0.1 only, inside the loopback-only
// network namespace of scripts/test.
#include "platform/IcmpEcho.h"
#include "support/TestLock.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <fstream>
#include <functional>
#include <linux/capability.h>
#include <net/if.h>
#include <netinet/in.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace
{

// True when this network namespace holds nothing but loopback: only then may
// a test change its echo setting.
bool LoopbackOnlyNamespace()
{
    struct if_nameindex* names = if_nameindex();
    if (!names) return false;
    bool onlyLo = true;
    for (struct if_nameindex* n = names; n->if_index != 0; ++n)
        if (std::string(n->if_name) != "lo") onlyLo = false;
    if_freenameindex(names);
    return onlyLo;
}

bool RawSocketAllowed()
{
    const int s = socket(AF_INET, SOCK_RAW, IPPROTO_ICMP);
    if (s < 0) return false;
    close(s);
    return true;
}

// The namespace's echo answers off for the life of the object.
class EchoAnswersOff
{
public:
    EchoAnswersOff() { m_ok = Write("1"); }
    ~EchoAnswersOff()
    {
        if (m_ok) Write("0");
    }
    bool ok() const { return m_ok; }

private:
    static bool Write(const char* value)
    {
        std::ofstream f("/proc/sys/net/ipv4/icmp_echo_ignore_all");
        f << value;
        return bool(f.flush());
    }
    bool m_ok = false;
};

bool WriteProc(const char* path, const std::string& value)
{
    std::ofstream f(path);
    f << value;
    return bool(f.flush());
}

// The namespace's ping group range (the groups that may open an ICMP datagram
// socket) for the life of the object.
class PingGroupRange
{
public:
    explicit PingGroupRange(const std::string& range)
    {
        std::ifstream in(kPath);
        std::getline(in, m_old);
        m_ok = WriteProc(kPath, range);
    }
    ~PingGroupRange()
    {
        if (m_ok) WriteProc(kPath, m_old);
    }
    bool ok() const { return m_ok; }

private:
    static constexpr const char* kPath = "/proc/sys/net/ipv4/ping_group_range";
    std::string m_old;
    bool m_ok = false;
};

// Runs `probe` on a thread of its own whose raw sockets are taken away
// (capabilities belong to a thread), so an answer can only have come over the
// datagram socket. -1 when the thread cannot give them up.
int WithoutRawSockets(const std::function<int()>& probe)
{
    int result = -1;
    std::thread t([&] {
        __user_cap_header_struct header{.version = _LINUX_CAPABILITY_VERSION_3, .pid = 0};
        __user_cap_data_struct data[2]{};
        if (syscall(SYS_capget, &header, data) != 0) return;
        data[CAP_TO_INDEX(CAP_NET_RAW)].effective &= ~CAP_TO_MASK(CAP_NET_RAW);
        if (syscall(SYS_capset, &header, data) != 0 || RawSocketAllowed()) return;
        result = probe();
    });
    t.join();
    return result;
}

TEST(IcmpEchoTest, RequestCarriesItsFieldsAndAValidChecksum)
{
    uint8_t r[hx::kIcmpEchoRequestSize];
    hx::BuildIcmpEchoRequest(r, 0x0102, 0x0102, 0x11223344);
    EXPECT_EQ(r[0], 8);
    EXPECT_EQ(r[1], 0);
    uint16_t id = 0;
    std::memcpy(&id, r + 4, 2);
    EXPECT_EQ(id, 0x0102); // host order
    EXPECT_EQ(r[8], 0);
    EXPECT_EQ(r[9], 0x44);
    EXPECT_EQ(r[12], 0x11);
    EXPECT_EQ(r[13], 0x20);
    EXPECT_EQ(r[44], 0x3F);
    // A message with its checksum in place sums to zero.
    EXPECT_EQ(hx::InternetChecksum(r, sizeof r), 0);
}

TEST(IcmpEchoTest, LoopbackAnswersAndAHostThatDoesNotResolveDoesNot)
{
    if (!LoopbackOnlyNamespace()) GTEST_SKIP() << "runs only in the loopback-only namespace";
    if (!RawSocketAllowed()) GTEST_SKIP() << "no raw sockets here";
    // The case below turns the namespace's echo answers off for a moment.
    hxtest::NamedTestLock echoSetting("icmp-echo");
    EXPECT_EQ(hx::IcmpEcho("127.0.0.1", 7, 7, 0, 1000), 1);
    EXPECT_EQ(hx::IcmpEcho("127.0.0.1", 8, 8, 0, 1000, true), 1);
    EXPECT_EQ(hx::IcmpEcho("no-such-host.invalid", 9, 9, 0, 1000), 0);
}

TEST(IcmpEchoTest, TheOwnRequestHandedBackIsNoAnswer)
{
    if (!LoopbackOnlyNamespace()) GTEST_SKIP() << "runs only in the loopback-only namespace";
    if (!RawSocketAllowed()) GTEST_SKIP() << "no raw sockets here";
    hxtest::NamedTestLock echoSetting("icmp-echo");
    EchoAnswersOff off;
    if (!off.ok()) GTEST_SKIP() << "the echo setting cannot be changed here";
    // The raw socket still sees its own request on loopback; it does not count.
    EXPECT_EQ(hx::IcmpEcho("127.0.0.1", 10, 10, 0, 300, true), 0);
}

TEST(IcmpEchoTest, TheDatagramSocketCarriesTheEchoWhereThePingGroupsAllowIt)
{
    if (!LoopbackOnlyNamespace()) GTEST_SKIP() << "runs only in the loopback-only namespace";
    hxtest::NamedTestLock echoSetting("icmp-echo");
    const std::string ownGroup = std::to_string(getgid());
    const struct {
        const char* what;
        std::string groups;
        bool answersOff;
        int result;
    } cases[] = {
        {.what = "groups closed: no socket at all", .groups = "1 0", .answersOff = false, .result = 0},
        // The system puts its own identifier into the request; the reply carries that one.
        {.what = "own group allowed", .groups = ownGroup + " " + ownGroup, .answersOff = false, .result = 1},
        {.what = "allowed, but nobody answers",
         .groups = ownGroup + " " + ownGroup,
         .answersOff = true,
         .result = 0},
    };
    uint16_t sequence = 20;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PingGroupRange range(c.groups);
        if (!range.ok()) GTEST_SKIP() << "the ping group range cannot be changed here";
        std::optional<EchoAnswersOff> off;
        if (c.answersOff) off.emplace();
        ++sequence;
        const int result =
            WithoutRawSockets([&] { return hx::IcmpEcho("127.0.0.1", sequence, sequence, 0, 1000); });
        if (result < 0) GTEST_SKIP() << "raw sockets cannot be given up here";
        EXPECT_EQ(result, c.result);
    }
}

} // namespace
