#pragma once
// What a test that broadcasts the LAN search needs: to be inside a private
// network namespace that holds only loopback (else it must not run at all),
// the broadcast route of scripts/test, and the search ports to itself while
// other tests run beside it.
#include "support/TestLock.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

namespace hxtest
{

// True when every network interface is a loopback one.
inline bool OnlyLoopbackInterfaces()
{
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool only = true;
    for (ifaddrs* i = list; i; i = i->ifa_next)
        if (!(i->ifa_flags & IFF_LOOPBACK)) only = false;
    freeifaddrs(list);
    return only;
}

// True when 255.255.255.255 routes somewhere (scripts/test puts it on loopback).
inline bool BroadcastRouted()
{
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return false;
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &on, sizeof on);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(7777);
    to.sin_addr.s_addr = htonl(INADDR_BROADCAST);
    const bool routed = connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0;
    close(fd);
    return routed;
}

// Held while a test uses the fixed search ports (3332, 3333, 7777).
class SearchPortLock : public NamedTestLock
{
public:
    SearchPortLock() : NamedTestLock("lan-search") {}
};

} // namespace hxtest

// In SetUp: skips outside a loopback-only namespace and without the route
// (scripts/test adds it before any test runs).
#define HX_REQUIRE_LAN_SEARCH_NAMESPACE()                                                                    \
    do {                                                                                                     \
        if (!hxtest::OnlyLoopbackInterfaces())                                                               \
            GTEST_SKIP() << "broadcasts only inside a loopback-only namespace (scripts/test)";               \
        if (!hxtest::BroadcastRouted())                                                                      \
            GTEST_SKIP() << "no route for 255.255.255.255: ip route add 255.255.255.255/32 dev lo src "      \
                            "127.0.0.1";                                                                     \
    } while (0)
