/*
 * Waits for one socket to become readable or writable while also polling the current thread's stop
 * descriptor, with the deadline kept in Clock milliseconds and turned into real time slice by
 * slice.
 */
#include "platform/Poll.h"

#include "platform/Clock.h"
#include "platform/Thread.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <poll.h>

namespace hx
{

PollResult WaitSocket(int fd, bool forWrite, uint32_t ms)
{
    const int stopFd = CurrentThreadStopFd();
    const uint64_t target = Clock::NowMs() + ms;
    pollfd fds[2] = {{fd, static_cast<short>(forWrite ? POLLOUT : POLLIN), 0}, {stopFd, POLLIN, 0}};
    for (;;) {
        if (CurrentThreadStopRequested()) return PollResult::Stopped;
        const uint64_t now = Clock::NowMs();
        const uint64_t left = target > now ? target - now : 0;
        // Slices of at most 100 ms notice a scaled or stepped clock.
        int slice =
            static_cast<int>(std::min<double>(100.0, std::ceil(static_cast<double>(left) / Clock::Scale())));
        // A negative stop descriptor leaves only the socket polled.
        int n = poll(fds, stopFd >= 0 ? 2 : 1, slice);
        if (n < 0) {
            if (errno == EINTR) continue;
            return PollResult::Error;
        }
        if (fds[0].revents) return PollResult::Ready;
        if (stopFd >= 0 && fds[1].revents) return PollResult::Stopped;
        // With ms 0, left is 0 and the slice 0, so the socket is polled once and Timeout follows
        // unless it was ready.
        if (left == 0 || Clock::NowMs() >= target) return PollResult::Timeout;
    }
}

} // namespace hx
