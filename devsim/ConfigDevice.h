#pragma once
// The device's configuration: its 1360-byte image (laid out for its device
// type), the section uploads that change it, the reboot that brings a new
// address or port into effect, and the online-user table.
#include "core/SystemConfig.h"
#include "devlink/DeviceProtocol.h"
#include "devsim/DeviceState.h"
#include "devsim/SimLog.h"
#include "devsim/SimOptions.h"
#include "platform/Thread.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace devsim
{

// The leading word of section n in this device's image: how an upload names its section.
constexpr uint16_t SectionWord(int section)
{
    return static_cast<uint16_t>(0x4800 | section);
}

// The device's network settings as the LAN search shows them and set_ip
// changes them: the image's own fields, one record for both.
struct NetworkRecord {
    uint8_t address[4] = {}; // first octet first
    uint16_t port = 0;       // the web port
    uint8_t gateway[4] = {};
    uint8_t dns[4] = {};
    uint8_t mask[4] = {};
};

struct SectionOutcome {
    uint16_t status = 0; // 0 accepted, else a refusal
    std::string note;    // for the log
};

class ConfigDevice
{
public:
    ConfigDevice(const SimOptions& options, DeviceState& state, SimLog& log);
    ~ConfigDevice();
    ConfigDevice(const ConfigDevice&) = delete;
    ConfigDevice& operator=(const ConfigDevice&) = delete;

    // Where the device listens now; the image's address and web port say where
    // it listens after a reboot.
    void SetEndpoint(uint32_t address, uint16_t port);
    // Moves the listener; false leaves it where it is.
    using Mover = std::function<bool(uint32_t address, uint16_t port)>;
    void SetMover(Mover mover);

    // Command 6: the image, scrambled.
    std::vector<uint8_t> ScrambledImage();
    // Command 7: the request's payload (checksum, length, first word) and the
    // scrambled section bytes that followed it. Applied to the image only when
    // the section is known, its length right and its checksum good.
    SectionOutcome TakeSection(const DeviceRequest& request, const std::vector<uint8_t>& scrambled);
    // Command 8: the device goes away for the reboot time, forgets its users
    // and comes back where the image says.
    void Reboot();
    // Command 10: ten 56-byte records of the logged-in users.
    std::vector<uint8_t> OnlineUsers();

    SystemConfig Image();

    // The network fields of the image; set_ip writes them, a reset puts back
    // those the device started with. The listener moves only at a reboot.
    NetworkRecord Network();
    void SetNetwork(const NetworkRecord& record);
    void ResetNetwork();

private:
    void RebootWorker();

    DeviceState& m_state;
    SimLog& m_log;
    const uint32_t m_rebootMs;
    std::mutex m_mutex;
    SystemConfig m_image{};
    NetworkRecord m_factoryNetwork;
    uint32_t m_address = 0;
    uint16_t m_port = 0;
    Mover m_mover;
    hx::ThreadHandle m_rebootWorker;
};

// A section request's payload: the checksum, length and first word of the
// section bytes that follow it.
struct SectionHeader {
    uint16_t checksum = 0;
    uint16_t length = 0;
    uint16_t word = 0;
};
SectionHeader ReadSectionHeader(const DeviceRequest& r);

// The log's view of a section request: its length and first word.
std::string SummarizeSectionRequest(const DeviceRequest& r);

} // namespace devsim
