/*
 * Sends one ICMP echo request and waits for its matching reply, returning 1 when the reply arrives
 * and 0 on any failure or timeout. It opens an ICMP datagram socket unless rawOnly is set, and
 * otherwise falls back to a raw socket. A raw socket's datagrams start with an IP header, which
 * IcmpPart skips. The wait is measured in Clock's program time, so a scaled clock shortens it in
 * real time.
 */
#include "platform/IcmpEcho.h"

#include "platform/Clock.h"
#include "platform/Poll.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <sys/socket.h>
#include <unistd.h>

namespace hx
{

namespace
{

constexpr uint8_t kEchoReply = 0;
constexpr uint8_t kEchoRequest = 8;
constexpr size_t kLargestDatagram = 321;

// Closes its descriptor on every return path of IcmpEcho; copying is deleted so the descriptor is
// closed only once.
class Fd
{
public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd()
    {
        if (m_fd >= 0) close(m_fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

bool Resolve(const std::string& host, in_addr& out)
{
    // A dotted quad is taken as it is; otherwise the first IPv4 address the resolver gives is
    // used.
    if (inet_pton(AF_INET, host.c_str(), &out) == 1) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0 || !found) return false;
    out = reinterpret_cast<const sockaddr_in*>(found->ai_addr)->sin_addr;
    freeaddrinfo(found);
    return true;
}

// The ICMP message of a datagram: a raw socket hands over the IP header too.
const uint8_t* IcmpPart(const uint8_t* data, size_t length, bool raw, size_t& icmpLength)
{
    size_t skip = 0;
    if (raw) {
        if (length < sizeof(ip)) return nullptr;
        // The header length is the low nibble of the first byte, counted in 4-byte words: 0x45
        // gives 20 bytes skipped.
        skip = size_t(data[0] & 0x0F) * 4;
        if (skip < sizeof(ip) || skip > length) return nullptr;
    }
    icmpLength = length - skip;
    return data + skip;
}

} // namespace

uint16_t InternetChecksum(const uint8_t* data, size_t length)
{
    uint32_t sum = 0;
    // Sums big-endian 16-bit words, with a lone last byte as the high half, then folds the
    // carries. Bytes 01 02 03 sum to 0x0402, and its complement 0xFBFD is returned in network
    // order.
    for (size_t i = 0; i + 1 < length; i += 2)
        sum += uint32_t(data[i]) << 8 | data[i + 1];
    if (length & 1) sum += uint32_t(data[length - 1]) << 8;
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return htons(uint16_t(~sum));
}

void BuildIcmpEchoRequest(uint8_t (&out)[kIcmpEchoRequestSize], uint16_t identifier, uint16_t sequence,
                          uint32_t tick)
{
    // Zeroed first so the checksum field counts as 0 when the sum is taken.
    std::memset(out, 0, sizeof out);
    out[0] = kEchoRequest;
    std::memcpy(out + 4, &identifier, 2);
    std::memcpy(out + 6, &sequence, 2);
    // The tick goes in low byte first at offsets 9 to 12, whatever the host's byte order.
    for (int i = 0; i < 4; ++i)
        out[9 + i] = uint8_t(tick >> (8 * i));
    for (int i = 0; i < 32; ++i)
        out[13 + i] = uint8_t(0x20 + i);
    const uint16_t sum = InternetChecksum(out, sizeof out);
    std::memcpy(out + 2, &sum, 2);
}

int IcmpEcho(const std::string& host, uint16_t identifier, uint16_t sequence, uint32_t tick, uint32_t ms,
             bool rawOnly)
{
    in_addr target{};
    if (!Resolve(host, target)) return 0;

    bool raw = false;
    Fd fd(rawOnly ? -1 : socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_ICMP));
    // The raw socket is tried only when no datagram socket was made.
    Fd rawFd(fd.get() < 0 ? socket(AF_INET, SOCK_RAW | SOCK_CLOEXEC, IPPROTO_ICMP) : -1);
    const int s = fd.get() >= 0 ? fd.get() : rawFd.get();
    if (s < 0) return 0;
    raw = fd.get() < 0;

    uint8_t request[kIcmpEchoRequestSize];
    BuildIcmpEchoRequest(request, identifier, sequence, tick);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr = target;
    if (sendto(s, request, sizeof request, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to) !=
        ssize_t(sizeof request))
        return 0;

    // A datagram socket's identifier is the one the system gave it.
    uint8_t expectedId[2];
    std::memcpy(expectedId, request + 4, 2);
    if (!raw) {
        sockaddr_in local{};
        socklen_t len = sizeof local;
        if (getsockname(s, reinterpret_cast<sockaddr*>(&local), &len) != 0) return 0;
        // Compared as the raw bytes of sin_port, which hold the port in network order.
        std::memcpy(expectedId, &local.sin_port, 2);
    }

    const uint64_t deadline = Clock::NowMs() + ms;
    for (;;) {
        const uint64_t now = Clock::NowMs();
        if (now >= deadline) return 0;
        if (WaitSocket(s, false, uint32_t(deadline - now)) != PollResult::Ready) return 0;
        uint8_t datagram[kLargestDatagram];
        sockaddr_in from{};
        socklen_t fromLength = sizeof from;
        const ssize_t n = recvfrom(s, datagram, sizeof datagram, MSG_DONTWAIT,
                                   reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (n < 0) {
            if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) continue;
            return 0;
        }
        size_t length = 0;
        const uint8_t* icmp = IcmpPart(datagram, size_t(n), raw, length);
        // Replies from other hosts and messages that are too short are skipped rather than failed,
        // and the wait goes on.
        if (!icmp || length < 8 || from.sin_addr.s_addr != target.s_addr) continue;
        if (icmp[0] == kEchoReply && icmp[1] == 0 && std::memcmp(icmp + 4, expectedId, 2) == 0 &&
            std::memcmp(icmp + 6, request + 6, 2) == 0)
            return 1;
    }
}

} // namespace hx
