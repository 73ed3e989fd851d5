/*
 * Checks that GetLocalIPAddress returns a parseable IPv4 address and that its buffer form copies
 * the same text.
 */
#include "platform/LocalAddress.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <string>

TEST(LocalAddress, LocalIPAddressIsDottedAndTruncatedToTheBuffer)
{
    const std::string ip = GetLocalIPAddress();
    in_addr parsed{};
    ASSERT_EQ(inet_pton(AF_INET, ip.c_str(), &parsed), 1) << ip;

    char buf[16];
    GetLocalIPAddress(buf, sizeof buf);
    EXPECT_EQ(ip, buf);

    char small[5] = {'x', 'x', 'x', 'x', 'x'};
    // A size of 4 leaves room for three characters and the terminator, and small[4] shows nothing
    // past the size is written.
    GetLocalIPAddress(small, 4);
    EXPECT_EQ(std::string(small), ip.substr(0, 3));
    EXPECT_EQ(small[4], 'x');
}
