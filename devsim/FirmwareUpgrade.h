#pragma once
// The device's side of a firmware upgrade (command 9): each chunk's text
// "count;index;length;checksum" is checked, its bytes read and checked, and
// the body put together in index order; a chunk sent again after a lost reply
// is taken once. The cancel chunk (index count + 1) drops what came. A whole
// body is "written to flash" (logged, and saved where the control channel
// says) and the device restarts: away from the network for a while.
#include "devsim/CommandServer.h"
#include "platform/Thread.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace devsim
{

class FirmwareReceiver
{
public:
    FirmwareReceiver(DeviceState& state, SimLog& log);
    ~FirmwareReceiver();
    FirmwareReceiver(const FirmwareReceiver&) = delete;
    FirmwareReceiver& operator=(const FirmwareReceiver&) = delete;

    // One chunk request: reads its bytes from the connection and answers.
    Reply TakeChunk(Connection& c, const DeviceRequest& r);
    // Ends a restart that is under way (the device is back at once).
    void Stop();

    // Control lines "firmware ...", for the one receiver of the process.
    static std::string Control(const std::vector<std::string>& args);

private:
    void Restart();

    DeviceState& m_state;
    SimLog& m_log;
    std::mutex m_mutex;
    uint32_t m_count = 0; // chunks of the upload under way; 0: none
    uint32_t m_next = 0;  // index expected next
    std::vector<uint8_t> m_lastChunk;
    std::vector<uint8_t> m_body;
    uint32_t m_refuse = 0;      // chunks still to refuse
    std::string m_savePath;     // where a whole body is saved; empty: nowhere
    uint32_t m_rebootMs = 3000; // away after a whole body; 0: no restart
    hx::ThreadHandle m_restart;
};

// "firmware ..." lines of the control channel.
const char* FirmwareControlHelpText();

} // namespace devsim
