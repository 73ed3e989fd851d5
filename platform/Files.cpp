/*
 * Implements the rules for the program's own small files on plain POSIX calls. Reading goes
 * through OpenRegularFile, which checks the type both before and after opening, so only a regular
 * file is ever read. The write helpers loop until every byte is written and retry interrupted
 * calls. ReplaceFile uses IsWritableFolder, FolderOf and WriteAll to write a fresh hidden file
 * beside the target, flush it, rename it over the target and then flush the folder.
 */
#include "platform/Files.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace hx
{

namespace
{

bool HasWriteBit(const struct stat& st)
{
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
}

} // namespace

int OpenRegularFile(const std::string& path)
{
    // Looked at before the open too: opening a device may do something.
    struct stat st = {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    // Non-blocking: a FIFO put in its place between the two looks cannot hang the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    // The type is checked again on the descriptor itself, since the name may point elsewhere by
    // now.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return -1;
    }
    // Reads of a regular file never wait anyway; the flag goes for clarity.
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

bool ReadRegularFile(const std::string& path, std::string& out, size_t limit)
{
    int fd = OpenRegularFile(path);
    if (fd < 0) return false;
    struct stat st = {};
    // A file that is already larger than limit fails before any read; the reserve uses the size
    // seen here.
    bool ok = ::fstat(fd, &st) == 0 && uint64_t(st.st_size) <= limit;
    std::string data;
    if (ok) data.reserve(size_t(st.st_size));
    char buf[8192];
    while (ok) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) ok = false;
        if (n <= 0) break;
        // A file that grows while it is read is still held to the bound.
        if (data.size() + size_t(n) > limit)
            ok = false;
        else
            data.append(buf, size_t(n));
    }
    ::close(fd);
    if (ok) out = std::move(data);
    return ok;
}

bool IsWritableFile(const std::string& path)
{
    struct stat st = {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && HasWriteBit(st) &&
           ::access(path.c_str(), W_OK) == 0;
}

bool IsWritableFolder(const std::string& path)
{
    struct stat st = {};
    // Creating files in a folder needs search permission (X_OK) as well as write permission.
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && HasWriteBit(st) &&
           ::access(path.c_str(), W_OK | X_OK) == 0;
}

bool NameIsFree(const std::string& path)
{
    struct stat st = {};
    // lstat does not follow links, so a dangling link counts as taken; any error other than
    // ENOENT, such as EACCES, also gives false.
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

bool IsPlainRegularFile(const std::string& path)
{
    struct stat st = {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool WriteAll(int fd, const void* data, size_t size)
{
    auto* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes counts as a failure, so the loop never spins without progress.
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
    }
    return true;
}

bool WriteAllAt(int fd, iovec* iov, int count, uint64_t offset)
{
    while (count > 0) {
        ssize_t n = ::pwritev(fd, iov, count, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        offset += uint64_t(n);
        size_t left = size_t(n);
        // This drops the pieces written in full and trims the first partial one. With lengths 4
        // and 6 and 7 bytes written, one piece of 3 bytes is left, starting 3 bytes in.
        while (count > 0 && left >= iov->iov_len) {
            left -= iov->iov_len;
            ++iov;
            --count;
        }
        if (count > 0) {
            iov->iov_base = static_cast<char*>(iov->iov_base) + left;
            iov->iov_len -= left;
        }
    }
    return true;
}

bool ReadAllAt(int fd, void* data, size_t size, uint64_t offset)
{
    auto* p = static_cast<char*>(data);
    while (size > 0) {
        ssize_t n = ::pread(fd, p, size, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= size_t(n);
        offset += uint64_t(n);
    }
    return true;
}

std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    // "a/b" gives "a", "/x" gives "/", and "x" gives ".".
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool ReplaceFile(const std::string& target, const void* data, size_t size, const struct stat* keep)
{
    const std::string dir = FolderOf(target);
    if (!IsWritableFolder(dir)) return false;

    // With the pid, the counter makes each temporary name new within this process:
    // "/d/Setting.ini" becomes "/d/.Setting.ini.tmp<pid>.<n>".
    static std::atomic<unsigned> counter{0};
    const size_t slash = target.rfind('/');
    const std::string base = slash == std::string::npos ? target : target.substr(slash + 1);
    std::string tmp;
    int fd = -1;
    // O_EXCL never reuses an existing name. Up to 100 names are tried while the error is EEXIST;
    // any other error gives up at once.
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        tmp = dir + "/." + base + ".tmp" + std::to_string(::getpid()) + "." + std::to_string(++counter);
        // 0666 less the umask, as any new file of the user's gets; a kept mode replaces it below.
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, keep ? 0600 : 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;

    bool ok = true;
    if (keep) {
        // Only the permission bits, setuid, setgid and sticky included, are copied from keep; the
        // file type bits are masked off.
        ok = ::fchmod(fd, keep->st_mode & 07777) == 0;
        if (ok && ::fchown(fd, keep->st_uid, keep->st_gid) != 0) {
            // Another owner cannot be kept by an ordinary user; the file stays ours.
        }
    }
    ok = ok && WriteAll(fd, data, size) && ::fsync(fd) == 0;
    // close is always called and its result counted, because it may report a failed delayed write.
    ok = ::close(fd) == 0 && ok;
    ok = ok && ::rename(tmp.c_str(), target.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    // The rename itself reaches the disk with its folder.
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return true;
}

} // namespace hx
