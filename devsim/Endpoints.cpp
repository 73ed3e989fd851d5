/*
 * Keeps one listening socket and the CommandServer serving it, and replaces both as a pair. Start
 * installs the first pair; MoveTo binds the new endpoint and starts its server before swapping it
 * in under the mutex. The old server is then stopped and its socket closed outside the lock.
 * StopAll takes both out under the lock the same way, and the destructor calls it.
 */
#include "devsim/Endpoints.h"

#include "devsim/ConfigDevice.h"
#include "devsim/SimSocket.h"

#include <cstdio>
#include <unistd.h>

namespace devsim
{

Endpoints::Endpoints(DeviceState& state, SimLog& log, ConfigDevice& config)
    : m_state(state), m_log(log), m_config(config)
{
}

Endpoints::~Endpoints()
{
    StopAll();
}

std::unique_ptr<CommandServer> Endpoints::StartServer(int fd)
{
    auto server = std::make_unique<CommandServer>(m_state, m_log, fd);
    server->SetConfigDevice(&m_config);
    server->SetIntercom(m_intercom);
    // On failure the socket is not closed here: Start leaves it to its caller and MoveTo closes it
    // itself.
    if (!server->Start()) return nullptr;
    return server;
}

bool Endpoints::Start(int fd)
{
    std::unique_ptr<CommandServer> server = StartServer(fd);
    if (!server) return false;
    std::lock_guard g(m_mutex);
    m_fd = fd;
    m_server = std::move(server);
    return true;
}

bool Endpoints::MoveTo(uint32_t address, uint16_t port)
{
    std::string error;
    uint16_t bound = 0;
    // `bound` receives the port actually bound, which can differ from `port`, as when port 0 is
    // asked for.
    const int fd = ListenTcp(address, port, bound, error);
    if (fd < 0) {
        m_log.Write("", error);
        return false;
    }
    std::unique_ptr<CommandServer> server = StartServer(fd);
    if (!server) {
        close(fd);
        return false;
    }
    std::unique_ptr<CommandServer> old;
    int oldFd = -1;
    {
        std::lock_guard g(m_mutex);
        old = std::move(m_server);
        oldFd = m_fd;
        m_server = std::move(server);
        m_fd = fd;
    }
    // The old server is stopped only after the swap and outside the lock, so while it stops,
    // m_mutex is not held.
    if (old) old->Stop();
    if (oldFd >= 0) close(oldFd);
    m_config.SetEndpoint(address, bound);
    // A fresh "listening" line tells a process reading standard output where the device now takes
    // commands.
    std::printf("listening %s\n", FormatEndpoint(address, bound).c_str());
    std::fflush(stdout);
    return true;
}

void Endpoints::StopAll()
{
    std::unique_ptr<CommandServer> server;
    int fd = -1;
    {
        std::lock_guard g(m_mutex);
        server = std::move(m_server);
        fd = m_fd;
        m_fd = -1;
    }
    if (server) server->Stop();
    if (fd >= 0) close(fd);
}

} // namespace devsim
