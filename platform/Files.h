#pragma once
// The program's own small files ("Setting.ini", "CtrlFile.ini", "IPRecord.dat",
// profiles): what counts as one, how it is read whole, written whole and replaced.
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <sys/uio.h>

struct stat;

namespace hx
{

// No file of the program's own comes near this; anything larger is not one of
// them (an endless device behind a link, a stray recording).
constexpr size_t kOwnFileSizeLimit = 16u * 1024 * 1024;

// A read-only descriptor (close-on-exec) of `path` when it is a regular file
// (a link to one counts), else -1 at once: nothing else (a FIFO, a device) is
// ever opened or waited on.
int OpenRegularFile(const std::string& path);

// The whole of `path` into `out`, when it is a regular file (a link to one
// counts) of at most `limit` bytes. Anything else (missing, a folder, a FIFO,
// a device, a larger file) gives false at once, without blocking.
bool ReadRegularFile(const std::string& path, std::string& out, size_t limit = kOwnFileSizeLimit);

// The one rule for "opens for writing": an existing regular file (a link to
// one counts) that this process may write and that has a write permission bit.
// A read-only file is refused for every user, root included, as a read-only
// attribute would be.
bool IsWritableFile(const std::string& path);
// The same rule for a folder that files are to be created in.
bool IsWritableFolder(const std::string& path);

// True when nothing at all has the name `path`, not even a dangling link, so a
// new file may be created there.
bool NameIsFree(const std::string& path);

// True when `path` itself (not what a link points at) is a regular file.
bool IsPlainRegularFile(const std::string& path);

// Every byte to `fd`; a short write is continued, an interrupted one retried.
// False on a real error (no space, file too large, I/O).
bool WriteAll(int fd, const void* data, size_t size);
// The same for pieces written at `offset`; `iov` is used up as it goes.
bool WriteAllAt(int fd, iovec* iov, int count, uint64_t offset);
// Exactly `size` bytes from `offset`; false on an error or an early end.
bool ReadAllAt(int fd, void* data, size_t size, uint64_t offset);

// Replaces the file `target` by `data`: written to a new file in the same
// folder, flushed, then renamed over `target`, so a failure at any point leaves
// the old file whole and no temporary behind. With `keep`, the new file takes
// its permissions (and owner, where allowed). `target` is the name itself: a
// link there would be replaced, so callers resolve or refuse links first.
bool ReplaceFile(const std::string& target, const void* data, size_t size, const struct stat* keep = nullptr);

// The folder part of `path`: "." for a bare name, "/" for a name in the root.
std::string FolderOf(const std::string& path);

} // namespace hx
