/*
 * Provides the device side's loopback sockets and deadline-bound I/O. Endpoint text is parsed and
 * printed in host byte order, and ListenTcp binds and reports the port. ReadExact and SendAll loop
 * over non-blocking calls and wait through hx::WaitSocket, so a stop request or a silent peer ends
 * them. CloseGracefully and SleepUntilUs measure time on the same monotonic clock as the send
 * stamps.
 */
#include "devsim/SimSocket.h"

#include "devsim/SendStamp.h"
#include "platform/Poll.h"
#include "platform/Thread.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
#include <vector>

namespace devsim
{

bool ParseLoopbackEndpoint(const std::string& text, uint32_t& hostOrderAddress, uint16_t& port,
                           std::string& error)
{
    // The last colon splits host from port; inet_pton then accepts only a dotted four-part IPv4
    // address.
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) {
        error = "expected ADDRESS:PORT, got \"" + text + "\"";
        return false;
    }
    const std::string host = text.substr(0, colon);
    const std::string portText = text.substr(colon + 1);
    in_addr a{};
    if (inet_pton(AF_INET, host.c_str(), &a) != 1) {
        error = "not a dotted IPv4 address: \"" + host + "\"";
        return false;
    }
    // The simulator stands on loopback only: nothing it does may reach a network.
    if ((ntohl(a.s_addr) >> 24) != 127) {
        error = "address " + host + " lies outside 127.0.0.0/8";
        return false;
    }
    char* end = nullptr;
    errno = 0;
    // Only base 10 is read, unlike ParseUnsigned, so "0x50" is not a port.
    const unsigned long p = std::strtoul(portText.c_str(), &end, 10);
    if (portText.empty() || *end != '\0' || errno != 0 || p > 65535) {
        error = "not a port: \"" + portText + "\"";
        return false;
    }
    hostOrderAddress = ntohl(a.s_addr);
    port = static_cast<uint16_t>(p);
    return true;
}

std::string FormatEndpoint(uint32_t hostOrderAddress, uint16_t port)
{
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u:%u", hostOrderAddress >> 24, (hostOrderAddress >> 16) & 255,
                  (hostOrderAddress >> 8) & 255, hostOrderAddress & 255, port);
    return text;
}

int ListenTcp(uint32_t hostOrderAddress, uint16_t port, uint16_t& boundPort, std::string& error)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = std::string("socket: ") + std::strerror(errno);
        return -1;
    }
    const int on = 1;
    // Lets the address be bound again while connections from an earlier run still linger in the
    // kernel.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(hostOrderAddress);
    a.sin_port = htons(port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(fd, 64) != 0) {
        error = "cannot listen on " + FormatEndpoint(hostOrderAddress, port) + ": " + std::strerror(errno);
        close(fd);
        return -1;
    }
    socklen_t len = sizeof a;
    // For port 0 the kernel picks a free port, and getsockname reads back which one.
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    boundPort = ntohs(a.sin_port);
    return fd;
}

IoResult ReadExact(int fd, void* buf, size_t length, uint32_t waitMs, size_t* got)
{
    auto* p = static_cast<uint8_t*>(buf);
    size_t have = 0;
    IoResult result = IoResult::Done;
    while (have < length) {
        // The wait limit applies to each piece, so a peer that trickles bytes can keep the whole
        // read going well past waitMs.
        const hx::PollResult r = hx::WaitSocket(fd, false, waitMs);
        if (r == hx::PollResult::Stopped) {
            result = IoResult::Stopped;
            break;
        }
        if (r == hx::PollResult::Timeout) {
            result = IoResult::Timeout;
            break;
        }
        const ssize_t n = recv(fd, p + have, length - have, MSG_DONTWAIT);
        if (n > 0) {
            have += static_cast<size_t>(n);
            continue;
        }
        // A spurious wakeup or an interruption only retries; recv returning 0 means the peer
        // closed.
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        result = n == 0 ? IoResult::Closed : IoResult::Failed;
        break;
    }
    if (got) *got = have;
    return result;
}

IoResult SendAll(int fd, const iovec* pieces, int count, uint32_t stallMs)
{
    // Works on a copy whose bases and lengths advance as bytes go out, so the caller's array is
    // left as given.
    std::vector<iovec> left(pieces, pieces + count);
    size_t first = 0;
    while (first < left.size()) {
        if (left[first].iov_len == 0) {
            ++first;
            continue;
        }
        msghdr m{};
        m.msg_iov = left.data() + first;
        m.msg_iovlen = left.size() - first;
        // MSG_NOSIGNAL turns a closed peer into an EPIPE error instead of a SIGPIPE. The code
        // waits only when the kernel buffer is full, and each wait gets a fresh stallMs.
        const ssize_t n = sendmsg(fd, &m, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != EAGAIN && errno != EWOULDBLOCK) return IoResult::Failed;
            const hx::PollResult r = hx::WaitSocket(fd, true, stallMs);
            if (r == hx::PollResult::Stopped) return IoResult::Stopped;
            if (r == hx::PollResult::Timeout) return IoResult::Timeout;
            continue;
        }
        size_t sent = static_cast<size_t>(n);
        // Spreads a partial send over the pieces: with pieces of 10 and 20 bytes and 15 sent, the
        // first is done and the second advances by 5, leaving 15.
        while (sent > 0 && first < left.size()) {
            const size_t take = sent < left[first].iov_len ? sent : left[first].iov_len;
            left[first].iov_base = static_cast<uint8_t*>(left[first].iov_base) + take;
            left[first].iov_len -= take;
            sent -= take;
            if (left[first].iov_len == 0) ++first;
        }
    }
    return IoResult::Done;
}

IoResult SendAll(int fd, const void* buf, size_t length, uint32_t stallMs)
{
    iovec piece{const_cast<void*>(buf), length};
    return SendAll(fd, &piece, 1, stallMs);
}

void CloseGracefully(int fd, uint32_t drainMs)
{
    // Sends the FIN first, then reads until the peer closes, the drain time ends or more than 1
    // MiB is discarded, so close does not meet unread bytes.
    shutdown(fd, SHUT_WR);
    const uint64_t end = SendStampNowUs() + uint64_t(drainMs) * 1000;
    uint8_t sink[4096];
    size_t drained = 0;
    for (;;) {
        const uint64_t now = SendStampNowUs();
        if (now >= end || drained > (1u << 20)) break;
        // The extra millisecond keeps the remaining time from rounding down to a zero wait that
        // would spin.
        const hx::PollResult r = hx::WaitSocket(fd, false, static_cast<uint32_t>((end - now) / 1000 + 1));
        if (r != hx::PollResult::Ready) break;
        const ssize_t n = recv(fd, sink, sizeof sink, MSG_DONTWAIT);
        if (n > 0) {
            drained += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK)) continue;
        break;
    }
    close(fd);
}

bool SleepUntilUs(uint64_t deadlineUs)
{
    const int stopFd = hx::CurrentThreadStopFd();
    for (;;) {
        if (hx::CurrentThreadStopRequested()) return false;
        const uint64_t now = SendStampNowUs();
        if (now >= deadlineUs) return true;
        const uint64_t wait = deadlineUs - now;
        // A thread without a stop fd polls no descriptors and simply sleeps. Any event on the stop
        // fd ends the wait with false, and an early or interrupted return loops back to check the
        // clock.
        timespec ts{static_cast<time_t>(wait / 1000000), static_cast<long>((wait % 1000000) * 1000)};
        pollfd p{stopFd, POLLIN, 0};
        if (ppoll(&p, stopFd >= 0 ? 1 : 0, &ts, nullptr) > 0) return false;
    }
}

} // namespace devsim
