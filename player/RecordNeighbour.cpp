/*
 * Finds the recording nearest in last-write time to the open one, in a single pass over the
 * folder. WriteTime gives a regular file's modification time in nanoseconds and rejects anything
 * else. The scan keeps the smallest positive time gap in the chosen direction, together with its
 * path.
 */
#include "player/RecordNeighbour.h"

#include "viewer/RecordFile.h"

#include <cstdint>
#include <dirent.h>
#include <sys/stat.h>

namespace
{

// Only a regular file (a link to one counts) is a recording that can be opened.
bool WriteTime(const std::string& path, int64_t& ns)
{
    struct stat st {
    };
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
    // Example: 2 s and 5 ns give 2000000005.
    ns = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
    return true;
}

} // namespace

NeighbourResult FindNeighbourRecord(const std::string& folder, const std::string& current, bool next,
                                    std::string& found)
{
    int64_t own = 0;
    if (!WriteTime(current, own)) return NeighbourResult::CurrentMissing;
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir) return NeighbourResult::NoneFound;
    int64_t best = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!IsRecordFileName(name)) continue;
        // An empty folder gives the bare name and "/" gives "/name"; the string compare below
        // skips the open file only when `current` was given the same way.
        const std::string candidate = folder.empty() ? name : (folder == "/" ? "/" : folder + "/") + name;
        if (candidate == current) continue;
        int64_t when = 0;
        if (!WriteTime(candidate, when)) continue;
        const int64_t d = next ? when - own : own - when;
        // A best of 0 means nothing has been found yet, since a real gap is always positive; the
        // strict < keeps the first entry listed among equal gaps.
        if (d > 0 && (best == 0 || d < best)) {
            best = d;
            found = candidate;
        }
    }
    ::closedir(dir);
    return best > 0 ? NeighbourResult::Found : NeighbourResult::NoneFound;
}
