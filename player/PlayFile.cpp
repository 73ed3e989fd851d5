/*
 * Keeps one read-only descriptor and its own position under a recursive mutex. Reads use pread at
 * the kept position instead of the descriptor's offset, so that kept position is the only one that
 * counts. Hold lets a caller chain Seek and Read calls without another thread moving the position
 * between them, and each member can re-lock inside that hold.
 */
#include "player/PlayFile.h"

#include "platform/Files.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

CPlayFile::~CPlayFile()
{
    Close();
}

bool CPlayFile::Open(const std::string& path)
{
    std::lock_guard g(m_lock);
    // The same recursive lock is taken again inside Close.
    Close();
    const int fd = hx::OpenRegularFile(path);
    if (fd < 0) return false;
    m_fd = fd;
    m_qwPosition = 0;
    return true;
}

void CPlayFile::Close()
{
    std::lock_guard g(m_lock);
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_qwPosition = 0;
}

bool CPlayFile::IsOpen() const
{
    std::lock_guard g(m_lock);
    return m_fd >= 0;
}

long CPlayFile::Read(void* buffer, uint32_t size)
{
    std::lock_guard g(m_lock);
    // A closed file reads as -1, not as 0.
    if (m_fd < 0) return -1;
    uint32_t done = 0;
    auto* out = static_cast<char*>(buffer);
    while (done < size) {
        ssize_t n = ::pread(m_fd, out + done, size - done, static_cast<off_t>(m_qwPosition + done));
        if (n < 0) {
            // An interrupted read is retried at the same offset.
            if (errno == EINTR) continue;
            return -1;
        }
        // End of file ends the loop with a short count, not an error.
        if (n == 0) break;
        done += static_cast<uint32_t>(n);
    }
    // After a failed pread the early return leaves the position unmoved, even when part of the
    // data was read.
    m_qwPosition += done;
    return static_cast<long>(done);
}

void CPlayFile::Seek(uint64_t offset)
{
    std::lock_guard g(m_lock);
    m_qwPosition = offset;
}

uint64_t CPlayFile::Position() const
{
    std::lock_guard g(m_lock);
    return m_qwPosition;
}

uint64_t CPlayFile::Size() const
{
    std::lock_guard g(m_lock);
    struct stat st {
    };
    // 0 when closed or when fstat fails, the same as an empty file.
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0) return 0;
    return static_cast<uint64_t>(st.st_size);
}
