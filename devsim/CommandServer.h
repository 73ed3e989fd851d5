#pragma once
// The device's TCP server: one connection per command, each served on its own
// worker; a stream request keeps its connection for the whole stream.
#include "devlink/DeviceProtocol.h"
#include "devsim/DeviceState.h"
#include "devsim/SimLog.h"
#include "platform/Thread.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace devsim
{

class FirmwareReceiver;
class ConfigDevice;
class IntercomRendezvous;

// Statuses of refusals other than the login's own; the client counts each as
// "try again" (100).
inline constexpr uint16_t kStatusUnsupported = kDeviceStatusRefused; // a command this device lacks
inline constexpr uint16_t kStatusBadValue = 0x8001;                  // a payload it cannot take
inline constexpr uint16_t kStatusNoSession = 0x8002;                 // a session key it does not know

// Waits of the device side.
inline constexpr uint32_t kRequestWaitMs = 10000; // for the 96 request bytes
inline constexpr uint32_t kDrainMs = 2000;        // for the peer to close after the reply
inline constexpr uint32_t kSendStallMs = 120000;  // for a peer that takes nothing

struct Connection {
    int fd = -1;
    uint32_t address = 0; // host order
    uint16_t port = 0;
    std::string peer; // "127.0.0.1:40112"
};

struct Reply {
    uint16_t status = 0;
    std::vector<uint8_t> data;
    std::string note; // for the log
};

class CommandServer
{
public:
    CommandServer(DeviceState& state, SimLog& log, int listenFd);
    ~CommandServer();
    CommandServer(const CommandServer&) = delete;
    CommandServer& operator=(const CommandServer&) = delete;

    bool Start();
    // Ends the accept loop and every connection, streams included.
    void Stop();

    // The command handlers of the dispatch table (Commands.cpp).
    Reply Login(Connection& c, const DeviceRequest& r);
    Reply SelectChannel(Connection& c, const DeviceRequest& r, const std::shared_ptr<Session>& s);
    Reply SetResolution(Connection& c, const DeviceRequest& r, const std::shared_ptr<Session>& s);
    Reply SetQuality(Connection& c, const DeviceRequest& r, const std::shared_ptr<Session>& s);
    Reply SetPictureAdjust(Connection& c, const DeviceRequest& r, const std::shared_ptr<Session>& s);
    Reply ControlKey(Connection& c, const DeviceRequest& r, const std::shared_ptr<Session>& s);
    Reply GetPictureAdjust(Connection& c, const DeviceRequest& r, const std::shared_ptr<Session>& s);
    Reply FirmwareChunk(Connection& c, const DeviceRequest& r, const std::shared_ptr<Session>& s);
    // Configuration commands 6, 7, 8 and 10 (ConfigCommands.cpp).
    void SetConfigDevice(ConfigDevice* config) { m_config = config; }
    Reply ReadConfiguration(Connection& c, const DeviceRequest& r, const std::shared_ptr<Session>& s);
    Reply ConfigSection(Connection& c, const DeviceRequest& r, const std::shared_ptr<Session>& s);
    Reply Reboot(Connection& c, const DeviceRequest& r, const std::shared_ptr<Session>& s);
    Reply OnlineUsers(Connection& c, const DeviceRequest& r, const std::shared_ptr<Session>& s);
    // Command 15 (IntercomCommands.cpp), asking the rendezvous; without one it is refused.
    void SetIntercom(IntercomRendezvous* intercom) { m_intercom = intercom; }
    Reply GetTelephonePeer(Connection& c, const DeviceRequest& r, const std::shared_ptr<Session>& s);

private:
    void AcceptLoop();
    void Serve(Connection c);
    void ServeStream(Connection& c, const DeviceRequest& r);
    void SendReply(Connection& c, const Reply& reply);

    DeviceState& m_state;
    SimLog& m_log;
    int m_listenFd;
    hx::ThreadHandle m_acceptWorker;
    std::mutex m_mutex;
    std::vector<hx::ThreadHandle> m_connections;
    bool m_stopping = false;
    std::unique_ptr<FirmwareReceiver> m_firmware;
    ConfigDevice* m_config = nullptr;
    IntercomRendezvous* m_intercom = nullptr;
};

} // namespace devsim
