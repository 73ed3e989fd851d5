#pragma once
// The blocking TCP/UDP socket every device exchange runs over. Each send and
// receive waits a bounded time first; every failure throws the word of the
// operation that failed.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <utility>

// An IPv4 socket address, fields in network byte order.
class CNetAddress : public sockaddr_in
{
public:
    CNetAddress();
    // `dotted` parsed as inet_addr does: invalid text gives INADDR_NONE.
    CNetAddress(const char* dotted, uint16_t port);

    sockaddr* GetSockAddr() { return reinterpret_cast<sockaddr*>(static_cast<sockaddr_in*>(this)); }
    const sockaddr* GetSockAddr() const
    {
        return reinterpret_cast<const sockaddr*>(static_cast<const sockaddr_in*>(this));
    }
};

class CBlockingSocketException : public std::exception
{
public:
    explicit CBlockingSocketException(std::string message) : m_strMessage(std::move(message)) {}
    const char* what() const noexcept override { return m_strMessage.c_str(); }

    std::string m_strMessage; // "Create", "Connect", "Receive timeout", ...
};

class CBlockingSocket
{
public:
    CBlockingSocket() = default;
    // Does not close the socket: the user calls Close and Cleanup on every path.
    ~CBlockingSocket() = default;
    CBlockingSocket(const CBlockingSocket&) = delete;
    CBlockingSocket& operator=(const CBlockingSocket&) = delete;

    // type 1: stream, 2: datagram.
    void Create(int type);
    void Bind(const CNetAddress& addr);
    // Bounded by the connect time-out (10 s unless a test changes it).
    void Connect(const CNetAddress& addr);
    // Waits up to `seconds` before each piece; returns `length`.
    int Write(const void* buf, int length, int seconds);
    // One wait of 5 s (whatever `seconds` says), one send; returns the bytes it took.
    int Send(const void* buf, int length, int seconds);
    // Send until all is out; returns `length`.
    int WriteAll(const void* buf, int length, int seconds);
    // -1 when no socket is held; else at least 1 byte, at most `capacity`.
    int Receive(void* buf, int capacity, int seconds);
    // One datagram to m_sockAddr.
    int Sendto(const void* buf, int length, int unused);
    // Switches broadcasting on; returns 0.
    int SetSockOpt();
    void Close();
    // Closes without ever throwing.
    void Cleanup();

    static CNetAddress GetHostByName(const char* name, uint16_t port);
    static void SetConnectTimeoutMs(uint32_t ms);

    int m_hSocket = 0;      // 0: no socket held
    CNetAddress m_sockAddr; // destination of Sendto, filled by the user
};
