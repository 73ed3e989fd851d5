#pragma once
// Shared machinery of the waits: one lock for every sync object, so that waits
// on several objects and stop requests stay simple; each waiting thread has its
// own condition, so a signal wakes only the threads waiting on that object.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <mutex>

namespace hx
{
class SyncObject;
}

namespace hx::detail
{

std::mutex& SyncMutex();
// Wake every waiting thread (clock changes, stop requests, thread ends).
void NotifyWaiters();       // takes the lock itself
void NotifyWaitersLocked(); // the caller holds SyncMutex()

struct Waiter {
    std::condition_variable cv;
};

// With the lock held in `lock`: waits until `ready()` is true (returns
// WAIT_SIGNALLED), `ms` of program time pass (WAIT_TIMED_OUT), or the calling
// worker is asked to stop (WAIT_STOPPED, unless `watchStop` is false).
// The waiter is registered on `objects`, whose signals wake it; any other
// condition must be announced with NotifyWaiters.
uint32_t WaitLocked(std::unique_lock<std::mutex>& lock, uint32_t ms, const std::function<bool()>& ready,
                    bool watchStop = true, std::initializer_list<SyncObject*> objects = {});
// The same up to the program time `target` (or for ever), which a step of the
// clock moves no further.
uint32_t WaitLockedUntil(std::unique_lock<std::mutex>& lock, bool forever, uint64_t target,
                         const std::function<bool()>& ready, bool watchStop,
                         std::initializer_list<SyncObject*> objects);

// The stop request of the worker running the calling thread, if any.
bool CurrentStopRequested();

} // namespace hx::detail
