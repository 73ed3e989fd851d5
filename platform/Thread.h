#pragma once
// Worker threads. A worker runs a plain function; stopping it waits a bounded
// time, then asks it to stop and joins it. Every wait, sleep and socket wait of
// a worker watches its stop request, so the join returns at once.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace hx
{

class Worker;
using ThreadHandle = std::shared_ptr<Worker>;

class Worker
{
public:
    // Starts `fn` on a new thread. Returns nullptr when no thread can be made.
    static ThreadHandle Start(std::function<void()> fn, std::string name = {});
    ~Worker();

    // Waits up to `ms` of program time for the function to return.
    bool WaitForEnd(uint32_t ms);
    bool Ended() const;
    void RequestStop();
    bool StopRequested() const;
    // Asks the worker to stop and waits for it (no-op on the worker itself).
    void StopAndJoin();

    struct State;

private:
    explicit Worker(std::shared_ptr<State> s) : m_state(std::move(s)) {}
    std::shared_ptr<State> m_state;
};

// The stopping rule of the programs: wait up to `ms` for the thread to end;
// when it has not, ask it to stop and join it. Clears the slot.
void StopThread(ThreadHandle& slot, uint32_t ms);

// On a worker: true once its stop was requested. False on other threads.
bool CurrentThreadStopRequested();
// On a worker: a file descriptor that becomes readable when its stop is
// requested (for poll); -1 on other threads.
int CurrentThreadStopFd();

} // namespace hx
