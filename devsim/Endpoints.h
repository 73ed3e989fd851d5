#pragma once
// Where the device takes commands: one listener and its server at a time. A
// reboot that brings a new address or port moves them.
#include "devsim/CommandServer.h"

#include <memory>
#include <mutex>

namespace devsim
{

class ConfigDevice;

class Endpoints
{
public:
    Endpoints(DeviceState& state, SimLog& log, ConfigDevice& config);
    ~Endpoints();

    // Serves on the listener `fd` (owned from now on).
    bool Start(int fd);
    // Listens on the new endpoint first, then lets the old one go; false keeps the old.
    bool MoveTo(uint32_t address, uint16_t port);
    void StopAll();
    // The intercom rendezvous every server asks for command 15.
    void SetIntercom(IntercomRendezvous* intercom) { m_intercom = intercom; }

private:
    // A server on `fd` that has started, or null.
    std::unique_ptr<CommandServer> StartServer(int fd);

    DeviceState& m_state;
    SimLog& m_log;
    ConfigDevice& m_config;
    IntercomRendezvous* m_intercom = nullptr;
    std::mutex m_mutex;
    int m_fd = -1;
    std::unique_ptr<CommandServer> m_server;
};

} // namespace devsim
