#pragma once
// The device's side of a firmware upgrade (command 9): each chunk's text
// "count;index;length;checksum" is checked, its bytes read and checked, and
// the body put together in index order; a chunk sent again after a lost reply
// is taken once. The cancel chunk (index count + 1) drops what came. A whole
// body is "written to flash" (logged, and saved where the control channel
// says); the server then reboots the device.
#include "devsim/CommandServer.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace devsim
{

class FirmwareReceiver
{
public:
    FirmwareReceiver();
    ~FirmwareReceiver();
    FirmwareReceiver(const FirmwareReceiver&) = delete;
    FirmwareReceiver& operator=(const FirmwareReceiver&) = delete;

    // One chunk request: reads its bytes from the connection and answers.
    // `complete` tells that it finished a body and the device is to reboot.
    Reply TakeChunk(Connection& c, const DeviceRequest& r, bool& complete);

    // Whether `key` began the upload under way: its user may have left with
    // its stream, and the upload still goes on.
    bool UploadOf(const uint8_t* key);

    // Control lines "firmware ...", for the one receiver of the process.
    static std::string Control(const std::vector<std::string>& args);

private:
    std::mutex m_mutex;
    uint32_t m_count = 0; // chunks of the upload under way; 0: none
    uint32_t m_next = 0;  // index expected next
    SessionKey m_key{};   // of the user who sent chunk 0
    std::vector<uint8_t> m_lastChunk;
    std::vector<uint8_t> m_body;
    uint32_t m_refuse = 0;  // chunks still to refuse
    std::string m_savePath; // where a whole body is saved; empty: nowhere
    bool m_reboot = true;   // a whole body reboots the device
};

// "firmware ..." lines of the control channel.
const char* FirmwareControlHelpText();

} // namespace devsim
