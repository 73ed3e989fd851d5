#pragma once
// Shared machinery of the waits: one lock and one condition for every sync
// object, so that waits on several objects and stop requests stay simple.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace hx::detail
{

std::mutex& SyncMutex();
void NotifyWaiters();       // takes the lock itself
void NotifyWaitersLocked(); // the caller holds SyncMutex()

// With the lock held in `lock`: waits until `ready()` is true (returns
// WAIT_SIGNALLED), `ms` of program time pass (WAIT_TIMED_OUT), or the calling
// worker is asked to stop (WAIT_STOPPED, unless `watchStop` is false).
uint32_t WaitLocked(std::unique_lock<std::mutex>& lock, uint32_t ms, const std::function<bool()>& ready,
                    bool watchStop = true);

// The stop request of the worker running the calling thread, if any.
bool CurrentStopRequested();

} // namespace hx::detail
