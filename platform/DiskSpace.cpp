/*
 * Answers free-space checks with statvfs, unless a test query has been set in its place.
 */
#include "platform/DiskSpace.h"

#include <mutex>
#include <sys/statvfs.h>

namespace hx
{
namespace
{

std::mutex g_queryLock;
FreeSpaceQuery g_query;

} // namespace

std::optional<uint64_t> FreeBytesForUser(const std::string& path)
{
    FreeSpaceQuery query;
    {
        std::lock_guard guard(g_queryLock);
        // The query is copied under the lock and called outside it, so a slow query never holds
        // the lock.
        query = g_query;
    }
    if (query) return query(path);
    struct statvfs s {
    };
    if (statvfs(path.c_str(), &s) != 0) return std::nullopt;
    return uint64_t(s.f_bavail) * uint64_t(s.f_frsize);
}

void SetFreeSpaceQuery(FreeSpaceQuery query)
{
    std::lock_guard guard(g_queryLock);
    g_query = std::move(query);
}

} // namespace hx
