// The ICMP echo probe, against 127.0.0.1 only, inside the loopback-only
// network namespace of scripts/test.
#include "platform/IcmpEcho.h"
#include "support/TestLock.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <cstring>
#include <fstream>
#include <net/if.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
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

} // namespace
