/*
 * Answers the search port on loopback. A search request gets the configuration's network record
 * plus the device's MAC and type. Set-IP and reset requests must name this device's MAC and carry
 * a supervisor account, and then they change or reset that record. The worker thread takes only
 * full-size packets from 127.x senders, builds the answer, and waits searchDelayMs. It then sends
 * the answer to the sender's address on the reply port, from a new socket bound to the device's
 * listen address.
 */
#include "devsim/SearchResponder.h"

#include "devlink/SearchPacket.h"
#include "devsim/SimSocket.h"
#include "platform/Poll.h"
#include "platform/Sync.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace devsim
{

namespace
{

// Only accounts at level 0 may change the network record.
constexpr uint16_t kSupervisorLevel = 0;

bool IsLoopback(uint32_t hostOrder)
{
    return (hostOrder >> 24) == 127;
}

std::string Field(const char* p, size_t size)
{
    // Stops at a NUL or at the field size, so a field filled to the end is read whole, without a
    // terminator.
    return std::string(p, strnlen(p, size));
}

std::string CommandOf(const SearchPacket& p)
{
    return Field(p.szCommand, sizeof p.szCommand);
}

} // namespace

SearchResponder::SearchResponder(DeviceState& state, SimLog& log, ConfigDevice& config)
    : m_state(state), m_log(log), m_config(config)
{
}

SearchResponder::~SearchResponder()
{
    Stop();
}

bool SearchResponder::Start(std::string& error)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("search socket: ") + std::strerror(errno);
        return false;
    }
    // Every simulated device of a test shares the port, as devices on one LAN do.
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = htons(kSearchDevicePort);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        error = std::string("search port 7777: ") + std::strerror(errno);
        close(fd);
        return false;
    }
    m_fd = fd;
    m_worker = hx::Worker::Start([this] { Loop(); }, "devsim-search");
    // When no thread starts, the socket is closed and m_fd reset, so a later Stop has nothing to
    // close.
    if (!m_worker) {
        error = "no thread for the search responder";
        close(m_fd);
        m_fd = -1;
        return false;
    }
    return true;
}

void SearchResponder::Stop()
{
    if (m_worker) {
        // The loop is joined before the socket is closed, so it never reads from a closed
        // descriptor.
        m_worker->StopAndJoin();
        m_worker.reset();
    }
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}

bool SearchResponder::Authorised(const SearchPacket& request) const
{
    const std::string user = Field(request.szUserName, sizeof request.szUserName);
    const std::string password = Field(request.szPassword, sizeof request.szPassword);
    // The accounts the device holds now: an upload of the configuration changes them.
    for (const SimAccount& a : m_state.Accounts())
        if (a.level == kSupervisorLevel && a.name == user && a.password == password) return true;
    return false;
}

bool SearchResponder::Answer(const SearchPacket& request, uint32_t from, SearchPacket& answer)
{
    const std::string command = CommandOf(request);
    const std::string peer = FormatEndpoint(from, 0);
    // Zeroing first makes every field the answer does not set go out as zero.
    std::memset(&answer, 0, sizeof answer);
    // A search is answered for any sender, with no MAC or account check.
    if (command == kSearchCommand) {
        const NetworkRecord record = m_config.Network();
        std::memcpy(answer.szCommand, kSearchCommand, sizeof kSearchCommand);
        std::memcpy(answer.bMac, m_state.Options().mac, 6);
        std::memcpy(answer.bAddress, record.address, 4);
        answer.dwPort = record.port;
        std::memcpy(answer.bGateway, record.gateway, 4);
        std::memcpy(answer.bDnsServer, record.dns, 4);
        std::memcpy(answer.bNetMask, record.mask, 4);
        answer.dwType = m_state.Options().deviceType;
        m_log.Write(peer, "search: answered with " + FormatDottedQuad(record.address) + " port " +
                              std::to_string(record.port));
        return true;
    }
    // An unknown command is logged but gets no reply.
    if (command != kSetIpCommand && command != kResetCommand) {
        m_log.Write(peer,
                    "search port: unknown command \"" + PrintableText(command.data(), command.size()) + "\"");
        return false;
    }
    // Another device's request is not this one's to answer.
    if (std::memcmp(request.bMac, m_state.Options().mac, 6) != 0) return false;
    std::memcpy(answer.szCommand, request.szCommand, sizeof answer.szCommand);
    std::memcpy(answer.bMac, m_state.Options().mac, 6);
    const std::string user = Field(request.szUserName, sizeof request.szUserName);
    // A wrong account still gets a reply, carrying kSetupResultWrongAccount. The log masks the
    // password.
    if (!Authorised(request)) {
        answer.dwType = kSetupResultWrongAccount;
        m_log.Write(peer, command + ": refused, user " + PrintableText(user.data(), user.size()) +
                              " password " + kMaskedPassword);
        return true;
    }
    if (command == kSetIpCommand) {
        // The configuration holds the web port in 16 bits.
        if (request.dwPort == 0 || request.dwPort > 0xFFFF) {
            answer.dwType = kSetupResultRefused;
            m_log.Write(peer, "set_ip: refused, port " + std::to_string(request.dwPort) + " outside 1-65535");
            // A refused port leaves the stored record unchanged.
            return true;
        }
        // Address, gateway, DNS and mask are stored exactly as sent, with no range checks.
        NetworkRecord record;
        std::memcpy(record.address, request.bAddress, 4);
        record.port = static_cast<uint16_t>(request.dwPort);
        std::memcpy(record.gateway, request.bGateway, 4);
        std::memcpy(record.dns, request.bDnsServer, 4);
        std::memcpy(record.mask, request.bNetMask, 4);
        m_config.SetNetwork(record);
        m_log.Write(peer, "set_ip: now " + FormatDottedQuad(record.address) + " port " +
                              std::to_string(record.port) + " gateway " + FormatDottedQuad(record.gateway) +
                              " dns " + FormatDottedQuad(record.dns) + " mask " +
                              FormatDottedQuad(record.mask));
    } else {
        m_config.ResetNetwork();
        // The record is read back after the reset, so the log shows the values the configuration
        // now holds.
        const NetworkRecord record = m_config.Network();
        m_log.Write(peer, "reset: back to " + FormatDottedQuad(record.address) + " port " +
                              std::to_string(record.port));
    }
    answer.dwType = kSetupResultDone;
    return true;
}

void SearchResponder::Loop()
{
    // The listen address is read once, when the loop starts.
    const uint32_t ownAddress = m_state.Options().listenAddress;
    for (;;) {
        const hx::PollResult r = hx::WaitSocket(m_fd, false, 1000);
        if (r == hx::PollResult::Stopped) return;
        if (r != hx::PollResult::Ready) continue;
        SearchPacket request{};
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = recvfrom(m_fd, &request, sizeof request, MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) continue;
        const uint32_t sender = ntohl(from.sin_addr.s_addr);
        // Loopback only: nothing from or to a real network.
        if (!IsLoopback(sender) || n < static_cast<ssize_t>(sizeof request)) continue;
        SearchPacket answer{};
        if (!Answer(request, sender, answer)) continue;
        // A stop during the delay ends the loop without sending the pending answer.
        if (!hx::Sleep(m_state.Options().searchDelayMs)) return;

        // From the device's own address, as a device on the LAN answers.
        const int out = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        // If no socket can be made, that one answer is dropped and the loop goes on.
        if (out < 0) continue;
        sockaddr_in own{};
        own.sin_family = AF_INET;
        own.sin_addr.s_addr = htonl(ownAddress);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = from.sin_addr.s_addr;
        to.sin_port = htons(kSearchReplyPort);
        // If binding to the device's own address fails, nothing is sent. The reply always goes to
        // kSearchReplyPort, whatever port the request came from.
        if (bind(out, reinterpret_cast<const sockaddr*>(&own), sizeof own) == 0)
            sendto(out, &answer, sizeof answer, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to),
                   sizeof to);
        close(out);
    }
}

} // namespace devsim
