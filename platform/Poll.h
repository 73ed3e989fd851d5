#pragma once
// Socket waits that also watch the calling worker's stop request.
#include <cstdint>

namespace hx
{

enum class PollResult { Ready, Timeout, Stopped, Error };

// Waits up to `ms` of program time for `fd` to become readable (forWrite false)
// or writable (forWrite true). An error or hang-up condition counts as Ready, so
// the call that follows reports it.
PollResult WaitSocket(int fd, bool forWrite, uint32_t ms);

} // namespace hx
