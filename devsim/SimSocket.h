#pragma once
// The device side of the sockets: listening on loopback, and sends and reads
// that give up on a stop request or a deadline instead of blocking for ever.
#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/uio.h>

namespace devsim
{

// "A.B.C.D:PORT" with A = 127; false (and `error` says why) for anything else.
bool ParseLoopbackEndpoint(const std::string& text, uint32_t& hostOrderAddress, uint16_t& port,
                           std::string& error);
std::string FormatEndpoint(uint32_t hostOrderAddress, uint16_t port);

// A listening TCP socket on the address; -1 on failure. `boundPort` receives the
// port actually bound (the picked one for port 0).
int ListenTcp(uint32_t hostOrderAddress, uint16_t port, uint16_t& boundPort, std::string& error);

enum class IoResult { Done, Closed, Timeout, Stopped, Failed };

// Reads exactly `length` bytes, waiting at most `waitMs` for each piece.
IoResult ReadExact(int fd, void* buf, size_t length, uint32_t waitMs, size_t* got = nullptr);
// Sends every byte of the pieces; a peer that takes nothing for `stallMs` fails.
IoResult SendAll(int fd, const iovec* pieces, int count, uint32_t stallMs);
IoResult SendAll(int fd, const void* buf, size_t length, uint32_t stallMs);

// Ends a command connection without a reset: no more sends, then reads what
// the peer still sends (at most `drainMs`) so unread data never triggers one.
void CloseGracefully(int fd, uint32_t drainMs);

// Waits until `deadlineUs` of the monotonic clock (SendStampNowUs); false when
// the calling worker was asked to stop.
bool SleepUntilUs(uint64_t deadlineUs);

} // namespace devsim
