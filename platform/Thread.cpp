/*
 * Starts named worker threads whose shared State holds a stop flag, an eventfd for poll and an end
 * flag guarded by the sync lock. Each thread publishes its State in a thread-local, so waits and
 * CurrentThreadStopFd find their own stop request. On return the thread sets ended under SyncMutex
 * and wakes every waiter, which WaitForEnd relies on. RequestStop sets the flag, signals the
 * eventfd and wakes waiters. StopAndJoin adds a join serialised by joinMutex.
 */
#include "platform/Thread.h"

#include "platform/Sync.h"
#include "platform/SyncInternal.h"

#include <atomic>
#include <pthread.h>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace hx
{

struct Worker::State {
    std::thread thread;
    std::mutex joinMutex;
    std::atomic<bool> stop{false};
    bool ended = false; // guarded by the sync lock
    int stopFd = -1;
    std::string name;

    ~State()
    {
        if (stopFd >= 0) close(stopFd);
    }
};

namespace
{
thread_local Worker::State* t_current = nullptr;
}

namespace detail
{
bool CurrentStopRequested()
{
    return t_current && t_current->stop.load(std::memory_order_acquire);
}
} // namespace detail

bool CurrentThreadStopRequested()
{
    return detail::CurrentStopRequested();
}
int CurrentThreadStopFd()
{
    return t_current ? t_current->stopFd : -1;
}

ThreadHandle Worker::Start(std::function<void()> fn, std::string name)
{
    auto state = std::make_shared<State>();
    state->name = std::move(name);
    state->stopFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (state->stopFd < 0) return nullptr;
    try {
        // The lambda captures the shared_ptr, so State outlives the Worker even when ~Worker
        // detaches the thread.
        state->thread = std::thread([state, fn = std::move(fn)] {
            t_current = state.get();
            // Linux limits thread names to 15 bytes plus the terminator, hence the cut.
            if (!state->name.empty()) pthread_setname_np(pthread_self(), state->name.substr(0, 15).c_str());
            try {
                fn();
            } catch (...) {
                // a worker never takes the process down with it
            }
            t_current = nullptr;
            // ended is written under the sync lock before the notify, so a WaitForEnd that checked
            // it just before cannot miss the change.
            std::lock_guard g(detail::SyncMutex());
            state->ended = true;
            detail::NotifyWaitersLocked();
        });
    } catch (const std::system_error&) {
        return nullptr;
    }
    return ThreadHandle(new Worker(std::move(state)));
}

Worker::~Worker()
{
    if (!m_state->thread.joinable()) return;
    if (m_state->thread.get_id() == std::this_thread::get_id()) {
        m_state->thread.detach(); // the thread holds its own state alive
        return;
    }
    StopAndJoin();
}

bool Worker::WaitForEnd(uint32_t ms)
{
    std::unique_lock lock(detail::SyncMutex());
    return detail::WaitLocked(lock, ms, [this] { return m_state->ended; }) == WAIT_SIGNALLED;
}

bool Worker::Ended() const
{
    std::lock_guard g(detail::SyncMutex());
    return m_state->ended;
}

void Worker::RequestStop()
{
    // exchange makes only the first request write the eventfd and notify.
    if (m_state->stop.exchange(true)) return;
    uint64_t one = 1;
    [[maybe_unused]] ssize_t n = write(m_state->stopFd, &one, sizeof one);
    detail::NotifyWaiters();
}

bool Worker::StopRequested() const
{
    return m_state->stop.load();
}

void Worker::StopAndJoin()
{
    RequestStop();
    if (m_state->thread.get_id() == std::this_thread::get_id()) return;
    std::lock_guard g(m_state->joinMutex);
    if (m_state->thread.joinable()) m_state->thread.join();
}

void StopThread(ThreadHandle& slot, uint32_t ms)
{
    if (!slot) return;
    if (!slot->WaitForEnd(ms))
        slot->StopAndJoin();
    else
        slot->StopAndJoin(); // ended: this only joins
    slot.reset();
}

} // namespace hx
