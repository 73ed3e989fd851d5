#pragma once
// The device's answer to the LAN search: on UDP port 7777 it takes the
// broadcast requests from loopback senders and answers each, after a short
// delay, with its 76-byte address record on port 3332 of the sender. The
// record is the configuration's network fields: a set_ip or reset for its MAC
// with a supervisor's name and password changes them there (the TCP listener
// stays where it is until a reboot).
#include "devsim/ConfigDevice.h"
#include "devsim/DeviceState.h"
#include "devsim/SimLog.h"
#include "platform/Thread.h"

#include <cstdint>
#include <string>

struct SearchPacket;

namespace devsim
{

class SearchResponder
{
public:
    SearchResponder(DeviceState& state, SimLog& log, ConfigDevice& config);
    ~SearchResponder();
    SearchResponder(const SearchResponder&) = delete;
    SearchResponder& operator=(const SearchResponder&) = delete;

    // Binds port 7777 (shared with other simulated devices) and starts answering.
    bool Start(std::string& error);
    void Stop();

    // The answer to one request from `from` (host order), or false for none.
    bool Answer(const SearchPacket& request, uint32_t from, SearchPacket& answer);

private:
    void Loop();
    bool Authorised(const SearchPacket& request) const;

    DeviceState& m_state;
    SimLog& m_log;
    ConfigDevice& m_config;
    int m_fd = -1;
    hx::ThreadHandle m_worker;
};

} // namespace devsim
