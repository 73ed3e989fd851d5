#include "devlink/BlockingSocket.h"

#include "devlink/HostResolver.h"
#include "platform/Clock.h"
#include "platform/Poll.h"

#include <arpa/inet.h>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netdb.h>
#include <unistd.h>

namespace
{

std::atomic<uint32_t> g_connectTimeoutMs{10000};

constexpr uint32_t kSendWaitMs = 5000;

uint32_t SecondsToMs(int seconds)
{
    if (seconds <= 0) return 0;
    const uint64_t ms = static_cast<uint64_t>(seconds) * 1000;
    return ms >= 0xFFFFFFFEu ? 0xFFFFFFFEu : static_cast<uint32_t>(ms);
}

[[noreturn]] void Fail(const char* word)
{
    throw CBlockingSocketException(word);
}

bool WouldBlock(int err)
{
    return err == EAGAIN || err == EWOULDBLOCK;
}

// One non-blocking send of what fits. Returns bytes taken, 0 when nothing fit
// after a wait that said ready, and throws "Send" on failure. A stalled peer
// must end in a time-out, never in a send that blocks for ever.
int SendOnce(int fd, const char* p, int length, hx::PollResult waited)
{
    for (;;) {
        const ssize_t n = send(fd, p, static_cast<size_t>(length), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n >= 0) return static_cast<int>(n);
        if (errno == EINTR) continue;
        if (WouldBlock(errno) && waited == hx::PollResult::Ready) return 0;
        Fail("Send");
    }
}

} // namespace

CNetAddress::CNetAddress()
{
    std::memset(static_cast<sockaddr_in*>(this), 0, sizeof(sockaddr_in));
    sin_family = AF_INET;
}

CNetAddress::CNetAddress(const char* dotted, uint16_t port) : CNetAddress()
{
    sin_port = htons(port);
    sin_addr.s_addr = dotted ? inet_addr(dotted) : INADDR_NONE;
}

void CBlockingSocket::Create(int type)
{
    int sockType;
    if (type == 1)
        sockType = SOCK_STREAM;
    else if (type == 2)
        sockType = SOCK_DGRAM;
    else
        Fail("Create");
    int fd = socket(AF_INET, sockType | SOCK_CLOEXEC, 0);
    if (fd < 0) Fail("Create");
    if (fd == 0) {
        // 0 means "no socket" here, so never hold descriptor 0.
        const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 1);
        close(fd);
        if (moved < 0) Fail("Create");
        fd = moved;
    }
    Cleanup(); // a socket still held would otherwise leak
    m_hSocket = fd;
}

void CBlockingSocket::Bind(const CNetAddress& addr)
{
    if (m_hSocket == 0 || bind(m_hSocket, addr.GetSockAddr(), sizeof(sockaddr_in)) != 0) Fail("Bind");
}

void CBlockingSocket::Connect(const CNetAddress& addr)
{
    if (m_hSocket == 0) Fail("Connect");
    const int flags = fcntl(m_hSocket, F_GETFL);
    if (flags < 0 || fcntl(m_hSocket, F_SETFL, flags | O_NONBLOCK) != 0) Fail("Connect");

    bool ok = false;
    if (connect(m_hSocket, addr.GetSockAddr(), sizeof(sockaddr_in)) == 0) {
        ok = true;
    } else if (errno == EINPROGRESS || errno == EINTR) {
        // Interrupted or not, the attempt goes on; its outcome lands in SO_ERROR.
        if (hx::WaitSocket(m_hSocket, true, g_connectTimeoutMs.load()) == hx::PollResult::Ready) {
            int err = 0;
            socklen_t len = sizeof err;
            ok = getsockopt(m_hSocket, SOL_SOCKET, SO_ERROR, &err, &len) == 0 && err == 0;
        }
    }
    // Sends and receives use their own waits and MSG_DONTWAIT; the socket stays blocking as its name says.
    fcntl(m_hSocket, F_SETFL, flags);
    if (!ok) Fail("Connect");
}

int CBlockingSocket::Write(const void* buf, int length, int seconds)
{
    if (m_hSocket == 0 || length < 0) Fail("Send");
    const char* p = static_cast<const char*>(buf);
    int sent = 0;
    while (sent < length) {
        const hx::PollResult r = hx::WaitSocket(m_hSocket, true, SecondsToMs(seconds));
        if (r == hx::PollResult::Timeout || r == hx::PollResult::Stopped) Fail("Send timeout");
        sent += SendOnce(m_hSocket, p + sent, length - sent, r);
    }
    return length;
}

int CBlockingSocket::Send(const void* buf, int length, int)
{
    if (m_hSocket == 0 || length < 0) Fail("Send");
    const hx::PollResult r = hx::WaitSocket(m_hSocket, true, kSendWaitMs);
    if (r == hx::PollResult::Timeout || r == hx::PollResult::Stopped) Fail("Send timeout");
    return SendOnce(m_hSocket, static_cast<const char*>(buf), length, r);
}

int CBlockingSocket::WriteAll(const void* buf, int length, int seconds)
{
    if (length < 0) Fail("Send");
    const char* p = static_cast<const char*>(buf);
    int sent = 0;
    while (sent < length)
        sent += Send(p + sent, length - sent, seconds);
    return length;
}

int CBlockingSocket::Receive(void* buf, int capacity, int seconds)
{
    if (m_hSocket == 0) return -1;
    if (capacity < 0) Fail("Receive");
    const uint64_t deadline = hx::Clock::NowMs() + SecondsToMs(seconds);
    for (;;) {
        const uint64_t now = hx::Clock::NowMs();
        const uint32_t left = deadline > now ? static_cast<uint32_t>(deadline - now) : 0;
        const hx::PollResult r = hx::WaitSocket(m_hSocket, false, left);
        if (r == hx::PollResult::Timeout || r == hx::PollResult::Stopped) Fail("Receive timeout");
        const ssize_t n = recv(m_hSocket, buf, static_cast<size_t>(capacity), MSG_DONTWAIT);
        if (n > 0) return static_cast<int>(n);
        if (n < 0 && (errno == EINTR || (WouldBlock(errno) && r == hx::PollResult::Ready))) {
            // Readiness without data (a datagram dropped after the wait): wait out the rest.
            continue;
        }
        Fail("Receive"); // 0: the peer closed the connection
    }
}

int CBlockingSocket::Sendto(const void* buf, int length, int)
{
    if (m_hSocket == 0 || length < 0) Fail("Sendto");
    for (;;) {
        const ssize_t n = sendto(m_hSocket, buf, static_cast<size_t>(length), MSG_NOSIGNAL,
                                 m_sockAddr.GetSockAddr(), sizeof(sockaddr_in));
        if (n >= 0) return static_cast<int>(n);
        if (errno != EINTR) Fail("Sendto");
    }
}

int CBlockingSocket::SetSockOpt()
{
    const int on = 1;
    if (m_hSocket == 0 || setsockopt(m_hSocket, SOL_SOCKET, SO_BROADCAST, &on, sizeof on) != 0)
        Fail("SetSockOpt");
    return 0;
}

void CBlockingSocket::Close()
{
    if (m_hSocket == 0) return;
    const int fd = m_hSocket;
    // Linux releases the descriptor even when close reports an error, so the
    // number is dropped either way: closing it again could hit another file.
    m_hSocket = 0;
    if (close(fd) != 0) Fail("Close");
}

void CBlockingSocket::Cleanup()
{
    if (m_hSocket == 0) return;
    close(m_hSocket);
    m_hSocket = 0;
}

CNetAddress CBlockingSocket::GetHostByName(const char* name, uint16_t port)
{
    if (!name || !*name) Fail("GetHostByName");
    CNetAddress result;
    result.sin_port = htons(port);
    if (std::strspn(name, "0123456789.") == std::strlen(name)) {
        // A dotted address stands for itself; no look-up.
        if (inet_aton(name, &result.sin_addr) == 0) Fail("GetHostByName");
        return result;
    }
    // Bounded, and given up on a stop request: a stop must never wait on the resolver.
    if (!ResolveHostIPv4(name, result.sin_addr)) Fail("GetHostByName");
    return result;
}

void CBlockingSocket::SetConnectTimeoutMs(uint32_t ms)
{
    g_connectTimeoutMs.store(ms);
}
