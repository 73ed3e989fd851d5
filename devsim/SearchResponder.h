#pragma once
// The device's answer to the LAN search: on UDP port 7777 it takes the
// broadcast requests from loopback senders and answers each, after a short
// delay, with its 76-byte address record on port 3332 of the sender. A set_ip
// or reset for its MAC with a supervisor's name and password changes the
// record (the TCP listener stays where it is).
#include "devsim/DeviceState.h"
#include "devsim/SimLog.h"
#include "platform/Thread.h"

#include <cstdint>
#include <mutex>
#include <string>

struct SearchPacket;

namespace devsim
{

struct SearchRecord {
    uint8_t address[4] = {};
    uint32_t port = 0;
    uint8_t gateway[4] = {};
    uint8_t dns[4] = {};
    uint8_t mask[4] = {};
};

// The record a device listening on `address` (host order) port `port` starts with.
SearchRecord FactoryRecord(uint32_t address, uint16_t port);

class SearchResponder
{
public:
    SearchResponder(DeviceState& state, SimLog& log, SearchRecord factory);
    ~SearchResponder();
    SearchResponder(const SearchResponder&) = delete;
    SearchResponder& operator=(const SearchResponder&) = delete;

    // Binds port 7777 (shared with other simulated devices) and starts answering.
    bool Start(std::string& error);
    void Stop();

    SearchRecord Record();

    // The answer to one request from `from` (host order), or false for none.
    bool Answer(const SearchPacket& request, uint32_t from, SearchPacket& answer);

private:
    void Loop();
    bool Authorised(const SearchPacket& request) const;

    DeviceState& m_state;
    SimLog& m_log;
    const SearchRecord m_factory;
    std::mutex m_lock;
    SearchRecord m_record;
    int m_fd = -1;
    hx::ThreadHandle m_worker;
};

} // namespace devsim
