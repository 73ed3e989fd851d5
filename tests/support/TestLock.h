#pragma once
// A lock between test processes that share something of the machine or of the
// network namespace (fixed ports, a namespace-wide setting): ctest runs the
// cases of a suite as separate processes side by side.
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>

namespace hxtest
{

class NamedTestLock
{
public:
    explicit NamedTestLock(const std::string& name)
    {
        m_fd = open(("/tmp/halvex-test-" + name + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (m_fd >= 0) flock(m_fd, LOCK_EX);
    }
    ~NamedTestLock()
    {
        if (m_fd >= 0) close(m_fd);
    }
    NamedTestLock(const NamedTestLock&) = delete;
    NamedTestLock& operator=(const NamedTestLock&) = delete;

private:
    int m_fd = -1;
};

} // namespace hxtest
