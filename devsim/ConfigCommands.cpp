// The configuration commands: the image (6), a section upload (7), the reboot
// (8) and the online users (10).
#include "devsim/CommandServer.h"
#include "devsim/ConfigDevice.h"
#include "devsim/SimSocket.h"

namespace devsim
{

namespace
{

// Every configuration command is refused with kStatusUnsupported while no ConfigDevice is set.
Reply NoConfiguration()
{
    Reply reply;
    reply.status = kStatusUnsupported;
    reply.note = "no configuration on this device";
    return reply;
}

} // namespace

Reply CommandServer::ReadConfiguration(Connection&, const DeviceRequest&, const std::shared_ptr<Session>&)
{
    if (!m_config) return NoConfiguration();
    Reply reply;
    reply.data = m_config->ScrambledImage();
    return reply;
}

Reply CommandServer::ConfigSection(Connection& c, const DeviceRequest& r, const std::shared_ptr<Session>&)
{
    if (!m_config) return NoConfiguration();
    Reply reply;
    // The length comes from the section header in the request, and the data follows on the same
    // connection.
    const uint16_t length = ReadSectionHeader(r).length;
    // No section is longer than the image; a larger length is not read at all.
    if (length > SystemConfig::kSize) {
        reply.status = kStatusBadValue;
        reply.note = "section length " + std::to_string(length) + " beyond the image";
        return reply;
    }
    // A zero length reads nothing and passes an empty vector on to TakeSection.
    std::vector<uint8_t> data(length);
    size_t got = 0;
    // got reports how many bytes came before a timeout, stop or close, for the note.
    if (length > 0 && ReadExact(c.fd, data.data(), data.size(), kRequestWaitMs, &got) != IoResult::Done) {
        reply.status = kStatusBadValue;
        reply.note =
            "section data short: " + std::to_string(got) + " of " + std::to_string(length) + " bytes";
        return reply;
    }
    // The device's verdict, status and note alike, becomes the reply unchanged.
    const SectionOutcome out = m_config->TakeSection(r, data);
    reply.status = out.status;
    reply.note = out.note;
    return reply;
}

Reply CommandServer::Reboot(Connection&, const DeviceRequest&, const std::shared_ptr<Session>&)
{
    if (!m_config) return NoConfiguration();
    // The reply is sent only after Reboot returns, and its status is always accepted.
    m_config->Reboot();
    Reply reply;
    reply.note = "rebooting";
    return reply;
}

Reply CommandServer::OnlineUsers(Connection&, const DeviceRequest&, const std::shared_ptr<Session>&)
{
    if (!m_config) return NoConfiguration();
    Reply reply;
    // The user list is sent as returned, with no size check here.
    reply.data = m_config->OnlineUsers();
    return reply;
}

} // namespace devsim
