#pragma once
// The sockets of the LAN search: the broadcast of one request, and the socket
// that takes the answers.
#include "core/ConnectionSettings.h"
#include "devlink/BlockingSocket.h"
#include "devlink/SearchPacket.h"

#include <cstdint>
#include <string>

// The broadcast socket, one operation at a time.
extern CBlockingSocket g_SearchSocket;

// Broadcasts `packet` from g_strLocalIPAddress (this host's address, which the
// search dialog refreshes when it opens) port 3333 to 255.255.255.255
// port 7777. False when any step failed; the socket is closed either way.
bool SendSearchPacket(const SearchPacket& packet);

// The answers' socket: UDP, any address, port 3332. Closed by its destructor.
class SearchReplySocket
{
public:
    enum class OpenResult { Open, CreateFailed, BindFailed };
    enum class Wait { Datagram, Timeout, Failed, Stopped };

    SearchReplySocket() = default;
    ~SearchReplySocket();
    SearchReplySocket(const SearchReplySocket&) = delete;
    SearchReplySocket& operator=(const SearchReplySocket&) = delete;

    OpenResult Open();
    void Close();
    bool IsOpen() const { return m_fd >= 0; }

    // Waits up to `ms` of program time for one datagram and takes at most
    // `capacity` bytes of it into `buf`: `length` and the sender's address
    // (network order) are set with Datagram. A worker's stop ends the wait.
    Wait Receive(void* buf, size_t capacity, uint32_t ms, int& length, uint32_t& fromAddress);

private:
    int m_fd = -1;
};
