// The free space the recording floors ask for: what this user may still write.
#include "platform/DiskSpace.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>

namespace
{

uint64_t Available(const char* path)
{
    struct statvfs s {
    };
    EXPECT_EQ(statvfs(path, &s), 0);
    return uint64_t(s.f_bavail) * s.f_frsize;
}

// Blocks kept for the super-user are not counted: on a volume that keeps some,
// the answer is the available space, not all the free blocks.
TEST(DiskSpace, CountsOnlyTheSpaceAvailableToTheUser)
{
    const uint64_t before = Available("/tmp");
    const std::optional<uint64_t> bytes = hx::FreeBytesForUser("/tmp");
    const uint64_t after = Available("/tmp");
    ASSERT_TRUE(bytes.has_value());
    constexpr uint64_t kSlack = uint64_t(16) << 20; // others write meanwhile
    EXPECT_GE(*bytes + kSlack, std::min(before, after));
    EXPECT_LE(*bytes, std::max(before, after) + kSlack);

    EXPECT_FALSE(hx::FreeBytesForUser("/no/such/folder/at/all").has_value());
}

TEST(DiskSpace, TestsStandInForTheVolume)
{
    hx::SetFreeSpaceQuery([](const std::string& path) -> std::optional<uint64_t> {
        if (path == "/full") return 0;
        return std::nullopt;
    });
    EXPECT_EQ(hx::FreeBytesForUser("/full"), std::optional<uint64_t>(0));
    EXPECT_FALSE(hx::FreeBytesForUser("/tmp").has_value());
    hx::SetFreeSpaceQuery(nullptr);
    EXPECT_TRUE(hx::FreeBytesForUser("/tmp").has_value());
}

} // namespace
