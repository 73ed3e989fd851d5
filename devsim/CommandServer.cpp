/*
 * Runs the device's TCP server. An accept worker polls the listening socket, prunes ended
 * connection workers and starts one worker per accepted connection. Each worker reads one 96-byte
 * request, checks its keyword and dispatches it through the command table. A stream holds its
 * connection until the sender stops. Any other command yields a Reply, which is logged and then
 * sent as header plus data before the connection is closed. The connection list and the stopping
 * flag are shared between the accept loop and Stop under one mutex.
 */
#include "devsim/CommandServer.h"

#include "devsim/Commands.h"
#include "devsim/FirmwareUpgrade.h"
#include "devsim/SendStamp.h"
#include "devsim/SimSocket.h"
#include "devsim/StreamSender.h"
#include "platform/Poll.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

namespace devsim
{

namespace
{

// More connections at once than any test or viewer makes; beyond it, the
// device closes new ones at once instead of starting a thread for each.
constexpr size_t kMaxConnections = 256;

// Formats the status for the log, e.g. 0x8001 becomes "0x8001".
std::string StatusText(uint16_t status)
{
    char s[16];
    std::snprintf(s, sizeof s, "0x%04X", status);
    return s;
}

// Builds the log line, e.g. "request type=3 (resolution) text="2"", with the summary appended only
// when it is not empty.
std::string RequestLine(uint32_t type, const CommandEntry& e, const DeviceRequest& r)
{
    std::string line = "request type=" + std::to_string(type) + " (" + e.name + ")";
    const std::string summary = e.summarize(r);
    if (!summary.empty()) line += " " + summary;
    return line;
}

} // namespace

// The receiver is made here, so both the chunk handler and the session-less upload check in Serve
// always have one.
CommandServer::CommandServer(DeviceState& state, SimLog& log, int listenFd)
    : m_state(state), m_log(log), m_listenFd(listenFd), m_firmware(std::make_unique<FirmwareReceiver>())
{
}

CommandServer::~CommandServer()
{
    Stop();
}

bool CommandServer::Start()
{
    // The worker captures this, so it must be joined (Stop) before the server is destroyed.
    m_acceptWorker = hx::Worker::Start([this] { AcceptLoop(); }, "devsim-accept");
    return m_acceptWorker != nullptr;
}

void CommandServer::Stop()
{
    // The accept worker is joined first, so nothing new is accepted while the connections are
    // being stopped.
    if (m_acceptWorker) {
        m_acceptWorker->StopAndJoin();
        m_acceptWorker.reset();
    }
    std::vector<hx::ThreadHandle> connections;
    {
        std::lock_guard g(m_mutex);
        // Set under the same mutex the accept loop checks, so a connection accepted during Stop is
        // closed instead of being added after the swap.
        m_stopping = true;
        connections.swap(m_connections);
    }
    // Every connection is asked to stop before any is joined, so they all wind down at once rather
    // than one after another.
    for (const hx::ThreadHandle& w : connections)
        w->RequestStop();
    for (const hx::ThreadHandle& w : connections)
        w->StopAndJoin();
}

void CommandServer::AcceptLoop()
{
    for (;;) {
        // The one-second wait lets the pruning below run even when no connection arrives; a stop
        // request ends the loop.
        const hx::PollResult r = hx::WaitSocket(m_listenFd, false, 1000);
        if (r == hx::PollResult::Stopped) return;
        {
            std::lock_guard g(m_mutex);
            std::erase_if(m_connections, [](const hx::ThreadHandle& w) { return w->Ended(); });
        }
        if (r != hx::PollResult::Ready) continue;
        sockaddr_in a{};
        socklen_t len = sizeof a;
        const int fd = accept4(m_listenFd, reinterpret_cast<sockaddr*>(&a), &len, SOCK_CLOEXEC);
        // A failed accept is dropped and the loop waits again.
        if (fd < 0) continue;
        Connection c;
        c.fd = fd;
        c.address = ntohl(a.sin_addr.s_addr);
        c.port = ntohs(a.sin_port);
        c.peer = FormatEndpoint(c.address, c.port);
        // An away device closes the connection before the cap is checked, so it logs its own
        // reason.
        if (m_state.Away()) {
            m_log.Write(c.peer, "connection closed: the device is away");
            close(fd);
            continue;
        }
        std::lock_guard g(m_mutex);
        if (m_stopping || m_connections.size() >= kMaxConnections) {
            m_log.Write(c.peer, "connection refused: too many connections");
            close(fd);
            continue;
        }
        // The connection is copied into the worker, which owns the descriptor from here; every
        // path of Serve closes it.
        hx::ThreadHandle w = hx::Worker::Start([this, c] { Serve(c); }, "devsim-conn");
        if (!w) {
            m_log.Write(c.peer, "connection refused: no thread");
            close(fd);
            continue;
        }
        m_connections.push_back(std::move(w));
    }
}

void CommandServer::Serve(Connection c)
{
    const int one = 1;
    // Small replies and header pieces go out without waiting to be coalesced; a failure here is
    // ignored.
    setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);

    DeviceRequest r{};
    size_t got = 0;
    // got counts the bytes that arrived, so a short request can be told apart from an empty
    // connection. A stopped read is closed without a log line.
    const IoResult read = ReadExact(c.fd, &r, sizeof r, kRequestWaitMs, &got);
    if (read != IoResult::Done) {
        if (read != IoResult::Stopped)
            m_log.Write(c.peer, got == 0 ? "connection closed without a request"
                                         : "short request: " + std::to_string(got) + " of 96 bytes");
        close(c.fd);
        return;
    }
    if (std::memcmp(r.szKeyword, kDeviceRequestKeyword, sizeof r.szKeyword) != 0) {
        // Not a request of this protocol: nothing is answered.
        m_log.Write(c.peer, "bad request keyword \"" + PrintableText(r.szKeyword, sizeof r.szKeyword) +
                                "\", closed without a reply");
        close(c.fd);
        return;
    }

    const uint32_t type = r.dwCommandType;
    const CommandEntry& entry = FindCommand(type);
    // A stream never gets a reply header, so it leaves before the common reply path.
    if (entry.kind == CommandKind::Stream) {
        ServeStream(c, r);
        return;
    }

    Reply reply;
    // The order decides the answer. A queued refusal for this type beats everything, even login
    // and unsupported types. Login needs no session. A type the table refuses comes next. A known
    // session key reaches the handler. A chunk for an open upload passes with a null session.
    // Everything else gets kStatusNoSession.
    if (const std::optional<uint16_t> refusal = m_state.TakeRefusal(type)) {
        reply.status = *refusal;
        reply.note = "refused on control request";
    } else if (entry.kind == CommandKind::Login) {
        reply = Login(c, r);
    } else if (entry.kind == CommandKind::Unsupported || !entry.handle) {
        reply.status = kStatusUnsupported;
        reply.note = "not supported by this device";
    } else if (std::shared_ptr<Session> s = m_state.FindSession(r.bSessionKey)) {
        // The handler is called through the member pointer taken from the table entry.
        reply = (this->*entry.handle)(c, r, s);
    } else if (type == CMD_SEND_UPGRADE_CHUNK && m_firmware->UploadOf(r.bSessionKey)) {
        // The client drops its stream during an upload, and with it its place.
        reply = FirmwareChunk(c, r, nullptr);
    } else {
        reply.status = kStatusNoSession;
        reply.note = "unknown session key";
    }

    std::string line = RequestLine(type, entry, r) + " -> ";
    // Any status below kDeviceStatusRefused is logged as accepted.
    line += reply.status < kDeviceStatusRefused ? "ok" : "refused " + StatusText(reply.status);
    if (!reply.data.empty()) line += ", " + std::to_string(reply.data.size()) + " bytes";
    if (!reply.note.empty()) line += " (" + reply.note + ")";
    m_log.Write(c.peer, line);

    // The log line is written before sending, so a reply that fails to send still shows what was
    // meant.
    SendReply(c, reply);
    // Waits up to kDrainMs for the peer to close before closing the socket.
    CloseGracefully(c.fd, kDrainMs);
}

void CommandServer::SendReply(Connection& c, const Reply& reply)
{
    DeviceReplyHeader h{};
    std::memcpy(h.szKeyword, kDeviceReplyKeyword, sizeof h.szKeyword);
    h.wStatus = reply.status;
    // The checksum covers only the data, not the header.
    h.wCheckSum = CalcCheckSum(reply.data.data(), reply.data.size());
    h.wLength = static_cast<uint16_t>(reply.data.size());
    auto* hb = reinterpret_cast<uint8_t*>(&h);
    IoResult r;
    if (!m_state.Split()) {
        // The header and data go in one gathered send.
        const iovec pieces[2] = {{hb, sizeof h},
                                 {const_cast<uint8_t*>(reply.data.data()), reply.data.size()}};
        r = SendAll(c.fd, pieces, 2, kSendStallMs);
    } else {
        // The header in pieces of 5, 5 and 4 bytes, each a send of its own.
        const size_t cuts[] = {0, 5, 10, sizeof h};
        r = IoResult::Done;
        for (int i = 0; i < 3 && r == IoResult::Done; ++i) {
            r = SendAll(c.fd, hb + cuts[i], cuts[i + 1] - cuts[i], kSendStallMs);
            // A 2 ms pause follows every piece, the last header piece included. A stop request
            // during the pause ends the send.
            if (!SleepUntilUs(SendStampNowUs() + 2000)) r = IoResult::Stopped;
        }
        // The data follows in one send once all header pieces went out.
        if (r == IoResult::Done && !reply.data.empty())
            r = SendAll(c.fd, reply.data.data(), reply.data.size(), kSendStallMs);
    }
    // A client that closed early (command 2 reads nothing) is no fault of the
    // device; one that stops reading is worth a line.
    if (r == IoResult::Timeout) m_log.Write(c.peer, "reply not sent: the client took nothing");
}

void CommandServer::ServeStream(Connection& c, const DeviceRequest& r)
{
    const CommandEntry& entry = FindCommand(CMD_GET_IMAGE_STREAM);
    const std::string line = RequestLine(CMD_GET_IMAGE_STREAM, entry, r) + " -> ";
    // A refused stream gets no reply at all; the connection is simply closed.
    if (const std::optional<uint16_t> refusal = m_state.TakeRefusal(CMD_GET_IMAGE_STREAM)) {
        m_log.Write(c.peer,
                    line + "refused " + StatusText(*refusal) + ", closed (refused on control request)");
        close(c.fd);
        return;
    }
    const std::shared_ptr<Session> s = m_state.FindSession(r.bSessionKey);
    if (!s) {
        m_log.Write(c.peer, line + "closed (unknown session key)");
        close(c.fd);
        return;
    }
    // Attach and Detach bracket Run, so the state counts this stream only while it runs.
    m_state.AttachStream(s);
    const FrameSettings f = m_state.Frame(s);
    char what[96];
    std::snprintf(what, sizeof what, "streaming %s channel %u quality %d at %g fps",
                  FormatFrameSize(f.size).c_str(), f.channel, f.quality, f.fps);
    m_log.Write(c.peer, line + what + " for " + s->user);
    StreamSender sender(m_state, c.fd, s);
    if (m_state.Options().logFrames) sender.LogFramesTo(&m_log, c.peer);
    // Run blocks until the stream ends and returns the reason that ends up in the log.
    const std::string why = sender.Run();
    m_state.DetachStream(s);
    m_log.Write(c.peer, "stream ended after " + std::to_string(sender.FramesSent()) + " frames: " + why);
    close(c.fd);
}

} // namespace devsim
