#pragma once
// Events, semaphores, waits and the recursive critical section of the programs.
// A wait on a worker thread also returns when that worker is asked to stop.
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace hx
{

constexpr uint32_t INFINITE_WAIT = 0xFFFFFFFFu;
// Results of WaitFor / WaitForAny: WAIT_SIGNALLED + index of the object that won.
constexpr uint32_t WAIT_SIGNALLED = 0;
constexpr uint32_t WAIT_TIMED_OUT = 258;
constexpr uint32_t WAIT_STOPPED = 0xFFFFFFFEu; // the waiting worker was asked to stop

namespace detail
{
struct Waiter;
struct WaiterList;
} // namespace detail

class SyncObject
{
public:
    virtual ~SyncObject() = default;
    SyncObject(const SyncObject&) = delete;
    SyncObject& operator=(const SyncObject&) = delete;

protected:
    SyncObject() = default;
    // Both are called with the shared sync lock held.
    virtual bool Ready() const = 0;
    virtual void Take() = 0;
    // Wakes the threads waiting on this object only (sync lock held).
    void WakeWaiters();
    friend uint32_t WaitForAny(std::initializer_list<SyncObject*>, uint32_t);
    friend uint32_t WaitUntil(SyncObject&, uint64_t);
    friend struct detail::WaiterList;

private:
    // Threads waiting on this object; guarded by the sync lock.
    std::vector<detail::Waiter*> m_waiters;
};

class Event : public SyncObject
{
public:
    explicit Event(bool manualReset = false, bool initiallySet = false);
    void Set();
    void Reset();
    bool IsSet() const;

protected:
    bool Ready() const override { return m_set; }
    void Take() override;

private:
    bool m_manual;
    bool m_set;
};

class Semaphore : public SyncObject
{
public:
    Semaphore(long initialCount, long maximumCount);
    // Adds `count`; fails and leaves the count when that would pass the maximum.
    bool Release(long count = 1, long* previous = nullptr);
    long Count() const;

protected:
    bool Ready() const override { return m_count > 0; }
    void Take() override { --m_count; }

private:
    long m_count;
    long m_max;
};

using EventHandle = std::shared_ptr<Event>;
using SemaphoreHandle = std::shared_ptr<Semaphore>;

inline EventHandle CreateAutoEvent()
{
    return std::make_shared<Event>(false, false);
}
inline EventHandle CreateManualEvent(bool set = false)
{
    return std::make_shared<Event>(true, set);
}
inline SemaphoreHandle CreateSemaphore(long initialCount, long maximumCount)
{
    return std::make_shared<Semaphore>(initialCount, maximumCount);
}

// Waits up to `ms` of program time (0 polls, INFINITE_WAIT never times out).
uint32_t WaitFor(SyncObject& obj, uint32_t ms);
// Waits until the program time `programMs` (Clock::NowMs): a deadline fixed
// beforehand, so time that passes before the wait begins is not waited again.
uint32_t WaitUntil(SyncObject& obj, uint64_t programMs);
// The first object in list order that is signalled wins and only it is taken.
// Null entries are skipped but keep their index.
uint32_t WaitForAny(std::initializer_list<SyncObject*> objs, uint32_t ms);
inline uint32_t WaitFor(const EventHandle& h, uint32_t ms)
{
    return WaitFor(*h, ms);
}
inline uint32_t WaitFor(const SemaphoreHandle& h, uint32_t ms)
{
    return WaitFor(*h, ms);
}

// Sleeps `ms` of program time; returns false when the worker was asked to stop.
bool Sleep(uint32_t ms);

// Recursive lock. Lock it with std::lock_guard / std::unique_lock or Enter/Leave.
class CriticalSection
{
public:
    void Enter() { m_mutex.lock(); }
    void Leave() { m_mutex.unlock(); }
    bool TryEnter() { return m_mutex.try_lock(); }
    void lock() { m_mutex.lock(); }
    void unlock() { m_mutex.unlock(); }
    bool try_lock() { return m_mutex.try_lock(); }

private:
    std::recursive_mutex m_mutex;
};

// A text that one thread replaces while others read it: every reader takes a
// whole copy, never a text in the middle of its change.
class GuardedText
{
public:
    GuardedText() = default;
    GuardedText(const GuardedText&) = delete;
    GuardedText& operator=(const GuardedText&) = delete;
    GuardedText& operator=(std::string text)
    {
        std::lock_guard g(m_lock);
        m_text = std::move(text);
        return *this;
    }
    std::string Get() const
    {
        std::lock_guard g(m_lock);
        return m_text;
    }
    operator std::string() const { return Get(); }

private:
    mutable std::mutex m_lock;
    std::string m_text;
};

// Interlocked operations on the kernel's 32-bit counters.
// Shared 32-bit kernel fields are std::atomic<uint32_t>, read and written whole.
inline uint32_t InterlockedExchange(std::atomic<uint32_t>& target, uint32_t value)
{
    return target.exchange(value);
}
inline uint32_t InterlockedExchangeAdd(std::atomic<uint32_t>& target, uint32_t value)
{
    return target.fetch_add(value);
}

} // namespace hx
