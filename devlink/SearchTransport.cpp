/*
 * Sends search requests as one-shot broadcasts through the shared g_SearchSocket, and collects
 * answers on a separate UDP descriptor owned by SearchReplySocket. Sends are serialised by a mutex
 * because every call rebuilds, binds and closes the same socket object. An answer that arrives
 * before Open has bound the reply port is not received.
 */
#include "devlink/SearchTransport.h"

#include "platform/Clock.h"
#include "platform/Poll.h"

#include <arpa/inet.h>
#include <cerrno>
#include <mutex>
#include <sys/socket.h>
#include <unistd.h>

CBlockingSocket g_SearchSocket;

namespace
{

std::mutex g_searchSocketLock;

} // namespace

bool SendSearchPacket(const SearchPacket& packet)
{
    std::lock_guard lock(g_searchSocketLock);
    // The destination is set on each call because the socket is rebuilt every time.
    g_SearchSocket.m_sockAddr = CNetAddress(kSearchBroadcastAddress, kSearchDevicePort);
    try {
        g_SearchSocket.Create(2);
        g_SearchSocket.SetSockOpt();
        // Binding to g_strLocalIPAddress selects the interface the broadcast leaves from; a stale
        // address makes the bind throw, and the call returns false.
        g_SearchSocket.Bind(CNetAddress(g_strLocalIPAddress.c_str(), kSearchSendPort));
        g_SearchSocket.Sendto(&packet, int(sizeof packet), 0);
        g_SearchSocket.Close();
    } catch (const CBlockingSocketException&) {
        g_SearchSocket.Cleanup();
        return false;
    }
    g_SearchSocket.Cleanup();
    return true;
}

SearchReplySocket::~SearchReplySocket()
{
    Close();
}

SearchReplySocket::OpenResult SearchReplySocket::Open()
{
    // Closing first keeps a repeated Open from leaking the earlier descriptor. On failure, m_fd
    // stays -1.
    Close();
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return OpenResult::CreateFailed;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = htons(kSearchReplyPort);
    if (bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) != 0) {
        close(fd);
        return OpenResult::BindFailed;
    }
    m_fd = fd;
    return OpenResult::Open;
}

void SearchReplySocket::Close()
{
    // Safe to call repeatedly; the destructor relies on this.
    if (m_fd < 0) return;
    close(m_fd);
    m_fd = -1;
}

SearchReplySocket::Wait SearchReplySocket::Receive(void* buf, size_t capacity, uint32_t ms, int& length,
                                                   uint32_t& fromAddress)
{
    if (m_fd < 0) return Wait::Failed;
    // The deadline is fixed once, so each loop waits only for what is left. For example, with ms =
    // 1000 and a wake-up at 300 ms that brings no datagram, the next wait is 700 ms.
    const uint64_t deadline = hx::Clock::NowMs() + ms;
    for (;;) {
        const uint64_t now = hx::Clock::NowMs();
        const uint32_t left = deadline > now ? static_cast<uint32_t>(deadline - now) : 0;
        switch (hx::WaitSocket(m_fd, false, left)) {
        case hx::PollResult::Timeout:
            return Wait::Timeout;
        case hx::PollResult::Stopped:
            return Wait::Stopped;
        case hx::PollResult::Error:
            return Wait::Failed;
        case hx::PollResult::Ready:
            break;
        }
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        // MSG_DONTWAIT keeps a readiness with no datagram from blocking past the deadline. A
        // datagram larger than `capacity` is cut to `capacity` bytes, so checking the answer's
        // length is the caller's job.
        const ssize_t n =
            recvfrom(m_fd, buf, capacity, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n >= 0) {
            length = static_cast<int>(n);
            fromAddress = from.sin_addr.s_addr;
            return Wait::Datagram;
        }
        // Readiness without a datagram: wait out the rest.
        if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
        // Any other receive error ends the wait as a failure.
        return Wait::Failed;
    }
}
