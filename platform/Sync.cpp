/*
 * Implements the waits over one process-wide mutex, SyncMutex, which guards every object's state
 * and waiter list. A waiting thread keeps a Waiter on its stack and registers it with each object
 * it waits on and in the list of all waiters. It then sleeps on that Waiter's own condition
 * variable. Set and Release wake only their object's waiters, while NotifyWaiters wakes every
 * waiter. Each woken thread re-evaluates its ready test and the stop request itself, so spurious
 * or broadcast wakeups are harmless.
 */
#include "platform/Sync.h"

#include "platform/Clock.h"
#include "platform/SyncInternal.h"

#include <vector>

namespace hx
{

namespace detail
{

namespace
{
// Every thread now waiting, for the broadcasts.
std::vector<Waiter*>& AllWaiters()
{
    // Guarded by SyncMutex like the objects' lists; each entry lives only as long as its wait
    // runs.
    static std::vector<Waiter*> all;
    return all;
}

// Swaps the last entry into the hole, so the work per removal is constant but list order is not
// kept.
void Erase(std::vector<Waiter*>& list, Waiter* w)
{
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i] == w) {
            list[i] = list.back();
            list.pop_back();
            return;
        }
    }
}
} // namespace

// Registers a waiter with the objects it waits on, and removes it again.
struct WaiterList {
    // Built with the sync lock held, so no Set or Release can slip in between the first ready
    // check and the registration.
    WaiterList(Waiter* w, std::initializer_list<SyncObject*> objects) : m_w(w), m_objects(objects)
    {
        AllWaiters().push_back(w);
        for (SyncObject* o : m_objects)
            if (o) o->m_waiters.push_back(w);
    }
    // Unregisters on every return path of the wait loop, timeout and stop included.
    ~WaiterList()
    {
        Erase(AllWaiters(), m_w);
        for (SyncObject* o : m_objects)
            if (o) Erase(o->m_waiters, m_w);
    }
    Waiter* m_w;
    std::initializer_list<SyncObject*> m_objects;
};

std::mutex& SyncMutex()
{
    static std::mutex m;
    return m;
}

void NotifyWaitersLocked()
{
    // Wakes every waiting thread regardless of object; each one re-evaluates its ready test and
    // stop request and sleeps again if neither holds.
    for (Waiter* w : AllWaiters())
        w->cv.notify_one();
}

void NotifyWaiters()
{
    std::lock_guard g(SyncMutex());
    NotifyWaitersLocked();
}

uint32_t WaitLocked(std::unique_lock<std::mutex>& lock, uint32_t ms, const std::function<bool()>& ready,
                    bool watchStop, std::initializer_list<SyncObject*> objects)
{
    // INFINITE_WAIT selects the path without a deadline; any other ms becomes a fixed program-time
    // deadline, so 0 checks once and then times out.
    if (ms == INFINITE_WAIT) return WaitLockedUntil(lock, true, 0, ready, watchStop, objects);
    return WaitLockedUntil(lock, false, Clock::NowMs() + ms, ready, watchStop, objects);
}

uint32_t WaitLockedUntil(std::unique_lock<std::mutex>& lock, bool forever, uint64_t target,
                         const std::function<bool()>& ready, bool watchStop,
                         std::initializer_list<SyncObject*> objects)
{
    // These checks before registering answer at once for a ready object, a pending stop or a
    // deadline already passed; ready wins over stop.
    if (ready()) return WAIT_SIGNALLED;
    if (watchStop && CurrentStopRequested()) return WAIT_STOPPED;
    if (!forever && Clock::NowMs() >= target) return WAIT_TIMED_OUT;
    Waiter self;
    WaiterList registered(&self, objects);
    for (;;) {
        if (!forever) {
            uint64_t now = Clock::NowMs();
            if (now >= target) return WAIT_TIMED_OUT;
            // The remaining program time is recomputed on each pass, so a spurious wakeup shortens
            // the wait rather than restarting it.
            self.cv.wait_until(lock, Clock::RealDeadline(target - now));
        } else {
            self.cv.wait(lock);
        }
        if (ready()) return WAIT_SIGNALLED;
        if (watchStop && CurrentStopRequested()) return WAIT_STOPPED;
    }
}

} // namespace detail

void SyncObject::WakeWaiters()
{
    for (detail::Waiter* w : m_waiters)
        w->cv.notify_one();
}

Event::Event(bool manualReset, bool initiallySet) : m_manual(manualReset), m_set(initiallySet) {}

void Event::Set()
{
    std::lock_guard g(detail::SyncMutex());
    m_set = true;
    // Only this event's waiters wake; the flag stays set until a waiter's Take or Reset clears it.
    WakeWaiters();
}

void Event::Reset()
{
    std::lock_guard g(detail::SyncMutex());
    m_set = false;
}

bool Event::IsSet() const
{
    std::lock_guard g(detail::SyncMutex());
    return m_set;
}

// Runs with the sync lock held inside the winning wait, so an auto-reset event lets exactly one
// waiter through per Set.
void Event::Take()
{
    if (!m_manual) m_set = false;
}

Semaphore::Semaphore(long initialCount, long maximumCount) : m_count(initialCount), m_max(maximumCount) {}

bool Semaphore::Release(long count, long* previous)
{
    std::lock_guard g(detail::SyncMutex());
    // A count of zero or less is refused, and so is one that would pass the maximum: with a count
    // of 2 and a maximum of 3, Release(2) fails and the count stays 2.
    if (count <= 0 || m_count + count > m_max) return false;
    if (previous) *previous = m_count;
    m_count += count;
    WakeWaiters();
    return true;
}

long Semaphore::Count() const
{
    std::lock_guard g(detail::SyncMutex());
    return m_count;
}

uint32_t WaitForAny(std::initializer_list<SyncObject*> objs, uint32_t ms)
{
    std::unique_lock lock(detail::SyncMutex());
    uint32_t winner = 0;
    uint32_t r = detail::WaitLocked(
        lock, ms,
        [&] {
            // i also advances for null entries, so the returned offset is the object's position in
            // the list.
            uint32_t i = 0;
            for (SyncObject* o : objs) {
                if (o && o->Ready()) {
                    o->Take();
                    winner = i;
                    return true;
                }
                ++i;
            }
            return false;
        },
        true, objs);
    // A timeout or stop result passes through unchanged.
    return r == WAIT_SIGNALLED ? WAIT_SIGNALLED + winner : r;
}

uint32_t WaitFor(SyncObject& obj, uint32_t ms)
{
    return WaitForAny({&obj}, ms);
}

uint32_t WaitUntil(SyncObject& obj, uint64_t programMs)
{
    std::unique_lock lock(detail::SyncMutex());
    // The deadline goes in as given, so a target already past times out right after the ready
    // check.
    return detail::WaitLockedUntil(lock, false, programMs,
                                   [&] {
                                       if (!obj.Ready()) return false;
                                       obj.Take();
                                       return true;
                                   },
                                   true, {&obj});
}

bool Sleep(uint32_t ms)
{
    std::unique_lock lock(detail::SyncMutex());
    // A wait that is never ready can end only by timeout or stop, so any result other than
    // WAIT_STOPPED means the full time passed.
    return detail::WaitLocked(lock, ms, [] { return false; }) != WAIT_STOPPED;
}

} // namespace hx
