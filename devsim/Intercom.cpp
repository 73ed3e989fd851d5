/*
 * Receives the intercom introduction datagrams on a UDP port and brings one call at a time
 * together between two logged-in sessions. A worker thread polls the socket, and each datagram is
 * checked for exact size, checksum and one of four tags. A caller-sender datagram opens a call,
 * replacing any earlier one, and the other three tags fill in each side's reported and seen
 * endpoints. When all four are in, both streams get the ready flag. PeerRecord then serves the two
 * blocks to each party until both have asked. m_mutex guards m_call, and a call older than
 * kCallLifeMs is ended on every datagram, query and poll timeout.
 */
#include "devsim/Intercom.h"

#include "devlink/DeviceProtocol.h"
#include "devlink/IntercomFormat.h"
#include "devlink/StreamFrameHeader.h"
#include "devsim/SendStamp.h"
#include "devsim/SimSocket.h"
#include "platform/Poll.h"

#include <arpa/inet.h>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace devsim
{

using namespace intercom;

namespace
{

std::string Tag(const uint8_t* d)
{
    // Reads at most kTagSize bytes, stopping at the first NUL, so a tag that fills the field has
    // no terminator.
    return std::string(reinterpret_cast<const char*>(d), strnlen(reinterpret_cast<const char*>(d), kTagSize));
}

// The block of a datagram's side: what the client reported, the seen fields zero.
void TakeReported(std::array<uint8_t, 48>& block, const uint8_t* side, bool listen)
{
    std::memcpy(block.data() + kKey, side + kKey, kKeySize);
    std::memcpy(block.data() + kAddress, side + kAddress, 4);
    std::memcpy(block.data() + kSenderPort, side + kSenderPort, 2);
    // A sender datagram leaves any listen port taken earlier from a listen datagram as it was.
    if (listen) std::memcpy(block.data() + kListenPort, side + kListenPort, 2);
}

std::string Endpoint(const uint8_t* block, size_t address, size_t port)
{
    return FormatEndpoint(Get32(block + address), Get16(block + port));
}

} // namespace

IntercomRendezvous::~IntercomRendezvous()
{
    Stop();
}

bool IntercomRendezvous::Start(uint32_t hostOrderAddress, uint16_t port, std::string& error)
{
    m_fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(hostOrderAddress);
    // Socket and bind failures share one message, with errno from whichever call failed. A socket
    // that fails to bind stays in m_fd until Stop closes it.
    if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) != 0) {
        error = "intercom port " + FormatEndpoint(hostOrderAddress, port) + ": " + std::strerror(errno);
        return false;
    }
    m_worker = hx::Worker::Start([this] { ReceiveLoop(); }, "devsim-intercom");
    if (!m_worker) error = "no thread for the intercom";
    return m_worker != nullptr;
}

void IntercomRendezvous::Stop()
{
    if (m_worker) {
        // The worker is joined before the descriptor is closed, so the loop never polls a closed
        // socket.
        m_worker->StopAndJoin();
        m_worker.reset();
    }
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

void IntercomRendezvous::ReceiveLoop()
{
    uint8_t buf[512];
    for (;;) {
        // The one-second timeout lets call expiry run even when no datagrams arrive.
        const hx::PollResult r = hx::WaitSocket(m_fd, false, 1000);
        if (r == hx::PollResult::Stopped) return;
        if (r == hx::PollResult::Ready) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n =
                ::recvfrom(m_fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &len);
            // A zero-length datagram still reaches Take, which logs it as dropped.
            if (n >= 0) Take(buf, static_cast<size_t>(n), ntohl(from.sin_addr.s_addr), ntohs(from.sin_port));
        }
        // Take takes the lock itself, so the lock for expiry is taken only after Take has
        // returned.
        std::lock_guard g(m_mutex);
        ExpireLocked(SendStampNowUs());
    }
}

void IntercomRendezvous::Take(const uint8_t* d, size_t length, uint32_t fromAddress, uint16_t fromPort)
{
    const std::string from = FormatEndpoint(fromAddress, fromPort);
    if (length != kDatagramSize) {
        m_log.Write(from, "intercom datagram of " + std::to_string(length) + " bytes, dropped");
        return;
    }
    uint16_t stored = 0;
    // The stored checksum is read in host byte order and compared with the checksum of every byte
    // before kChecksumOffset.
    std::memcpy(&stored, d + kChecksumOffset, sizeof stored);
    const std::string tag = Tag(d);
    if (stored != CalcCheckSum(d, kChecksumOffset)) {
        m_log.Write(from,
                    "intercom " + PrintableText(tag.data(), tag.size()) + " with a bad checksum, dropped");
        return;
    }
    // Four tags are accepted: caller or called, each as sender or listen. Any other tag is logged
    // and dropped.
    const bool callerTag = tag == kTagCallerSender || tag == kTagCallerListen;
    const bool listen = tag == kTagCallerListen || tag == kTagCalledListen;
    if (!callerTag && tag != kTagCalledSender && tag != kTagCalledListen) {
        m_log.Write(from,
                    "intercom datagram tagged \"" + PrintableText(tag.data(), tag.size()) + "\", dropped");
        return;
    }

    std::lock_guard g(m_mutex);
    const uint64_t now = SendStampNowUs();
    // Expiring first means a call that has timed out accepts no further datagrams.
    ExpireLocked(now);
    // Only the caller's sender datagram opens a call. Both keys must name known sessions, and the
    // two sessions must differ.
    if (tag == kTagCallerSender) {
        std::shared_ptr<Session> caller = m_state.FindSession(d + kCallingSide + kKey);
        std::shared_ptr<Session> called = m_state.FindSession(d + kCalledSide + kKey);
        if (!caller || !called || caller == called) {
            m_log.Write(from, std::string("intercom MSENDER: ") +
                                  (!caller   ? "unknown caller"
                                   : !called ? "unknown callee"
                                             : "a call to oneself") +
                                  ", dropped");
            return;
        }
        // Ending the old call clears both of its sessions' flags and logs why.
        if (m_call) EndLocked("replaced by a new call");
        m_call.emplace();
        m_call->startUs = now;
        m_call->calling.session = caller;
        m_call->called.session = called;
        // The called side's key comes from the caller's datagram, and the called side's own
        // datagrams are later checked against it.
        std::memcpy(m_call->called.block.data() + kKey, d + kCalledSide + kKey, kKeySize);
        m_state.SetIntercomFlags(called, kStreamFlagIncomingCall);
    }
    // The other three tags only add to a call that is already open.
    if (!m_call) {
        m_log.Write(from, "intercom " + tag + " without a call, dropped");
        return;
    }
    Side& side = callerTag ? m_call->calling : m_call->called;
    const uint8_t* reported = d + (callerTag ? kCallingSide : kCalledSide);
    // The called side's datagrams carry its own key where the caller put it.
    if (!callerTag && std::memcmp(reported + kKey, side.block.data() + kKey, kSessionKeyLength) != 0) {
        m_log.Write(from, "intercom " + tag + " from a user not called, dropped");
        return;
    }
    // The caller's listen datagram must carry the key that the caller's sender datagram stored. A
    // sender datagram needs no check, because it has just opened the call.
    if (callerTag && tag == kTagCallerListen &&
        std::memcmp(reported + kKey, side.block.data() + kKey, kSessionKeyLength) != 0) {
        m_log.Write(from, "intercom MLISTEN from another caller, dropped");
        return;
    }
    TakeReported(side.block, reported, listen);
    // The seen address comes from the UDP source and is shared by both ports, so the latest
    // datagram's address wins.
    Put32(side.block.data() + kSeenAddress, fromAddress);
    Put16(side.block.data() + (listen ? kSeenListen : kSeenSender), fromPort);
    (listen ? side.listen : side.sender) = true;
    // The called user's sender datagram clears its incoming-call flag.
    if (tag == kTagCalledSender) m_state.SetIntercomFlags(side.session, 0); // the call was heard

    std::string line = "intercom " + tag + " of " + side.session->user + ": reported " +
                       Endpoint(side.block.data(), kAddress, listen ? kListenPort : kSenderPort) + ", seen " +
                       from;
    m_log.Write(from, line);
    Call& c = *m_call;
    // `ready` makes the introduction happen once per call, however many datagrams repeat.
    if (!c.ready && c.calling.sender && c.calling.listen && c.called.sender && c.called.listen) {
        c.ready = true;
        m_state.SetIntercomFlags(c.calling.session, kStreamFlagPeerReady);
        m_state.SetIntercomFlags(c.called.session, kStreamFlagPeerReady);
        m_log.Write("", "intercom " + c.calling.session->user + " and " + c.called.session->user +
                            " introduced, ready raised on both streams");
    }
}

std::optional<std::vector<uint8_t>> IntercomRendezvous::PeerRecord(const std::shared_ptr<Session>& s,
                                                                   std::string& note)
{
    std::lock_guard g(m_mutex);
    ExpireLocked(SendStampNowUs());
    if (!m_call || !m_call->ready) {
        note = "no call ready";
        return std::nullopt;
    }
    Call& c = *m_call;
    // Parties are matched by session pointer identity, not by user name.
    Side* asking = c.calling.session == s ? &c.calling : c.called.session == s ? &c.called : nullptr;
    if (!asking) {
        note = "not a party of the call";
        return std::nullopt;
    }
    std::vector<uint8_t> record(kPeerRecordSize, 0);
    std::memcpy(record.data() + kCallingSide, c.calling.block.data(), c.calling.block.size());
    std::memcpy(record.data() + kCalledSide, c.called.block.data(), c.called.block.size());
    auto describe = [](const Side& side) {
        const uint8_t* b = side.block.data();
        return side.session->user + " seen at " + Endpoint(b, kSeenAddress, kSeenSender) + "/" +
               std::to_string(Get16(b + kSeenListen));
    };
    note =
        "peer record for " + s->user + ": caller " + describe(c.calling) + ", called " + describe(c.called);
    // Asking clears the asker's ready flag. The same side may ask again and gets the record again
    // until both sides have asked.
    asking->asked = true;
    m_state.SetIntercomFlags(asking->session, 0);
    // After both sides have asked, the call is dropped without EndLocked, so no end line is
    // logged. Both flags are already clear by then.
    if (c.calling.asked && c.called.asked) m_call.reset();
    return record;
}

void IntercomRendezvous::ExpireLocked(uint64_t nowUs)
{
    // For example, kCallLifeMs 30000 gives 30,000,000 µs from the caller's first sender datagram.
    if (m_call && nowUs - m_call->startUs > kCallLifeMs * 1000) EndLocked("timed out");
}

void IntercomRendezvous::EndLocked(const std::string& why)
{
    // The caller must hold m_mutex, and a call must exist.
    m_state.SetIntercomFlags(m_call->calling.session, 0);
    m_state.SetIntercomFlags(m_call->called.session, 0);
    m_log.Write("", "intercom call of " + m_call->calling.session->user + " to " +
                        m_call->called.session->user + " ended: " + why);
    m_call.reset();
}

} // namespace devsim
