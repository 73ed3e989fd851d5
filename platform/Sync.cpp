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
std::condition_variable& SyncCondition()
{
    static std::condition_variable cv;
    return cv;
}
} // namespace

std::mutex& SyncMutex()
{
    static std::mutex m;
    return m;
}

void NotifyWaitersLocked()
{
    SyncCondition().notify_all();
}

void NotifyWaiters()
{
    std::lock_guard g(SyncMutex());
    SyncCondition().notify_all();
}

uint32_t WaitLocked(std::unique_lock<std::mutex>& lock, uint32_t ms, const std::function<bool()>& ready,
                    bool watchStop)
{
    const bool forever = ms == INFINITE_WAIT;
    const uint64_t target = forever ? 0 : Clock::NowMs() + ms;
    for (;;) {
        if (ready()) return WAIT_SIGNALLED;
        if (watchStop && CurrentStopRequested()) return WAIT_STOPPED;
        if (!forever) {
            uint64_t now = Clock::NowMs();
            if (now >= target) return WAIT_TIMED_OUT;
            SyncCondition().wait_until(lock, Clock::RealDeadline(target - now));
        } else {
            SyncCondition().wait(lock);
        }
    }
}

} // namespace detail

Event::Event(bool manualReset, bool initiallySet) : m_manual(manualReset), m_set(initiallySet) {}

void Event::Set()
{
    std::lock_guard g(detail::SyncMutex());
    m_set = true;
    // notify under the lock: the waiter re-checks under it as well
    detail::NotifyWaitersLocked();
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

void Event::Take()
{
    if (!m_manual) m_set = false;
}

Semaphore::Semaphore(long initialCount, long maximumCount) : m_count(initialCount), m_max(maximumCount) {}

bool Semaphore::Release(long count, long* previous)
{
    std::lock_guard g(detail::SyncMutex());
    if (count <= 0 || m_count + count > m_max) return false;
    if (previous) *previous = m_count;
    m_count += count;
    detail::NotifyWaitersLocked();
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
    uint32_t r = detail::WaitLocked(lock, ms, [&] {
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
    });
    return r == WAIT_SIGNALLED ? WAIT_SIGNALLED + winner : r;
}

uint32_t WaitFor(SyncObject& obj, uint32_t ms)
{
    return WaitForAny({&obj}, ms);
}

bool Sleep(uint32_t ms)
{
    std::unique_lock lock(detail::SyncMutex());
    return detail::WaitLocked(lock, ms, [] { return false; }) != WAIT_STOPPED;
}

} // namespace hx
