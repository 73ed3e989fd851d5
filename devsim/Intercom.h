#pragma once
// The device's intercom side: the introductions two logged-in users send by
// UDP to the device's port, the flags the device raises on their streams
// (incoming call on the called user's, ready on both once all four datagrams
// are in) and the peer record of command 15 with the seen addresses and ports.
#include "devsim/DeviceState.h"
#include "devsim/SimLog.h"
#include "platform/Thread.h"

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace devsim
{

// A call that does not come together within this time is dropped.
inline constexpr uint64_t kCallLifeMs = 30000;

class IntercomRendezvous
{
public:
    IntercomRendezvous(DeviceState& state, SimLog& log) : m_state(state), m_log(log) {}
    ~IntercomRendezvous();
    IntercomRendezvous(const IntercomRendezvous&) = delete;
    IntercomRendezvous& operator=(const IntercomRendezvous&) = delete;

    // Binds the UDP port (the device's TCP port number) and starts receiving.
    bool Start(uint32_t hostOrderAddress, uint16_t port, std::string& error);
    void Stop();

    // Command 15 of `s`: the peer record of its call once both sides are in,
    // else nothing (`note` says why).
    std::optional<std::vector<uint8_t>> PeerRecord(const std::shared_ptr<Session>& s, std::string& note);

    // Handles one received datagram (the receive loop; tests of the device).
    void Take(const uint8_t* data, size_t length, uint32_t fromAddress, uint16_t fromPort);

private:
    struct Side {
        std::shared_ptr<Session> session;
        std::array<uint8_t, 48> block{}; // extra, key, address, ports; seen fields
        bool sender = false;
        bool listen = false;
        bool asked = false;
    };
    struct Call {
        Side calling;
        Side called;
        uint64_t startUs = 0;
        bool ready = false;
    };

    void ReceiveLoop();
    void ExpireLocked(uint64_t nowUs);
    void EndLocked(const std::string& why);

    DeviceState& m_state;
    SimLog& m_log;
    int m_fd = -1;
    hx::ThreadHandle m_worker;
    std::mutex m_mutex;
    std::optional<Call> m_call;
};

} // namespace devsim
