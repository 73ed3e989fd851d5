#include "platform/Sync.h"
#include "platform/Clock.h"
#include "platform/Thread.h"
#include "support/Eventually.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

using namespace hx;
using namespace std::chrono_literals;

namespace
{

// Waits in real time until `pred` holds (bounded, so a fault fails instead of hanging).
template <class P> bool Eventually(P pred)
{
    return hxtest::Eventually(pred, 2000);
}

struct ClockGuard {
    ~ClockGuard() { Clock::Reset(); }
};

} // namespace

TEST(Event, AutoResetReleasesExactlyOneWaiter)
{
    Event ev(false, false);
    std::atomic<int> released{0};
    std::vector<ThreadHandle> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.push_back(Worker::Start([&] {
            if (WaitFor(ev, 2000) == WAIT_SIGNALLED) ++released;
        }));
    std::this_thread::sleep_for(20ms);
    ev.Set();
    ASSERT_TRUE(Eventually([&] { return released == 1; }));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(released, 1);
    EXPECT_FALSE(ev.IsSet()); // consumed by the one waiter
    for (auto& w : waiters)
        w->StopAndJoin();
}

TEST(Event, ManualResetReleasesAllAndStaysSet)
{
    Event ev(true, false);
    std::atomic<int> released{0};
    std::vector<ThreadHandle> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.push_back(Worker::Start([&] {
            if (WaitFor(ev, 2000) == WAIT_SIGNALLED) ++released;
        }));
    ev.Set();
    ASSERT_TRUE(Eventually([&] { return released == 3; }));
    EXPECT_TRUE(ev.IsSet());
    EXPECT_EQ(WaitFor(ev, 0), WAIT_SIGNALLED);
    ev.Reset();
    EXPECT_EQ(WaitFor(ev, 0), WAIT_TIMED_OUT);
    for (auto& w : waiters)
        w->StopAndJoin();
}

TEST(Wait, AnyReportsFirstSignalledInListOrderAndTakesOnlyIt)
{
    Event a, b, c;
    b.Set();
    c.Set();
    EXPECT_EQ(WaitForAny({&a, &b, &c}, 0), WAIT_SIGNALLED + 1);
    EXPECT_FALSE(b.IsSet());
    EXPECT_TRUE(c.IsSet()); // not consumed
    EXPECT_EQ(WaitForAny({&a, nullptr, &c}, 0), WAIT_SIGNALLED + 2);
    EXPECT_EQ(WaitForAny({&a, &b, &c}, 0), WAIT_TIMED_OUT);

    Semaphore s(0, 1);
    Event late;
    auto setter = Worker::Start([&] {
        Sleep(10);
        s.Release();
    });
    EXPECT_EQ(WaitForAny({&late, &s}, 5000), WAIT_SIGNALLED + 1);
    setter->StopAndJoin();
}

TEST(Semaphore, CountsAndRefusesReleaseBeyondMaximum)
{
    Semaphore s(10, 10);
    long prev = -1;
    EXPECT_FALSE(s.Release(1, &prev));
    EXPECT_EQ(prev, -1);
    EXPECT_EQ(s.Count(), 10);
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(WaitFor(s, 0), WAIT_SIGNALLED);
    EXPECT_EQ(WaitFor(s, 0), WAIT_TIMED_OUT);
    EXPECT_TRUE(s.Release(3, &prev));
    EXPECT_EQ(prev, 0);
    EXPECT_FALSE(s.Release(8)); // 3 + 8 > 10: nothing added
    EXPECT_EQ(s.Count(), 3);
    EXPECT_FALSE(s.Release(0));
}

TEST(Wait, TimeoutsFollowTheScaledClock)
{
    ClockGuard guard;
    Clock::SetScale(1000.0); // a 20 s wait passes in about 20 ms
    Event never;
    const uint32_t t0 = GetTickCount();
    auto r0 = std::chrono::steady_clock::now();
    EXPECT_EQ(WaitFor(never, 20000), WAIT_TIMED_OUT);
    EXPECT_GE(GetTickCount() - t0, 20000u);
    // Only an unscaled wait takes the whole 20 s; a busy machine's delay is far less.
    EXPECT_LT(std::chrono::steady_clock::now() - r0, 15s);
    EXPECT_TRUE(Sleep(30000));
}

TEST(Wait, StepWakesATimedWait)
{
    ClockGuard guard;
    Event never;
    std::atomic<uint32_t> result{0};
    auto w = Worker::Start([&] { result = WaitFor(never, 100000); });
    std::this_thread::sleep_for(20ms);
    Clock::Step(100000);
    ASSERT_TRUE(w->WaitForEnd(5000));
    EXPECT_EQ(result, WAIT_TIMED_OUT);
}

TEST(Worker, StopRequestEndsBlockedWaitsAndSleeps)
{
    // Owned by the threads too: a thread the stop does not reach is left
    // behind with what it waits on, and the test ends with its failure.
    struct Shared {
        Event never;
        std::atomic<uint32_t> waitResult{0};
        std::atomic<int> sleepResult{-1};
    };
    auto s = std::make_shared<Shared>();
    auto waiter = Worker::Start([s] { s->waitResult = WaitFor(s->never, INFINITE_WAIT); });
    auto sleeper = Worker::Start([s] { s->sleepResult = Sleep(INFINITE_WAIT - 1) ? 1 : 0; });
    std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(waiter->Ended());
    waiter->RequestStop();
    sleeper->RequestStop();
    // The wait and the sleep are endless: the bound tells a stop from a hang, not speed.
    if (!hxtest::Eventually([&] { return waiter->Ended() && sleeper->Ended(); }, 30000)) {
        const bool waiterEnded = waiter->Ended(), sleeperEnded = sleeper->Ended();
        // Left running: a join would hang.
        new ThreadHandle(std::move(waiter));
        new ThreadHandle(std::move(sleeper));
        FAIL() << "still running after the stop request: " << (waiterEnded ? "" : "the wait ")
               << (sleeperEnded ? "" : "the sleep");
    }
    waiter->StopAndJoin();
    sleeper->StopAndJoin();
    EXPECT_EQ(s->waitResult, WAIT_STOPPED);
    EXPECT_EQ(s->sleepResult, 0);
}

TEST(Worker, StopThreadWaitsBoundedThenStopsAndClearsTheSlot)
{
    // A thread that ends by itself within the wait is only joined.
    std::atomic<bool> sawStop{false};
    ThreadHandle quick = Worker::Start([&] { sawStop = !Sleep(5); });
    StopThread(quick, 2000);
    EXPECT_EQ(quick, nullptr);
    EXPECT_FALSE(sawStop);

    // One that does not end is asked to stop and joined; it runs its own exit path.
    std::atomic<bool> cleanedUp{false};
    ThreadHandle stuck = Worker::Start([&] {
        Event never;
        WaitFor(never, INFINITE_WAIT);
        cleanedUp = true;
    });
    StopThread(stuck, 10);
    EXPECT_EQ(stuck, nullptr);
    EXPECT_TRUE(cleanedUp);

    ThreadHandle none;
    StopThread(none, 10); // an empty slot is skipped
}

TEST(Worker, OutsideAWorkerThereIsNoStopRequest)
{
    EXPECT_FALSE(CurrentThreadStopRequested());
    EXPECT_EQ(CurrentThreadStopFd(), -1);
    std::atomic<int> fd{-1};
    auto w = Worker::Start([&] { fd = CurrentThreadStopFd(); });
    w->StopAndJoin();
    EXPECT_GE(fd, 0);
}

TEST(CriticalSection, IsRecursiveAndExcludesOtherThreads)
{
    CriticalSection cs;
    cs.Enter();
    cs.Enter();
    std::atomic<bool> otherGot{true};
    auto w = Worker::Start([&] { otherGot = cs.TryEnter(); });
    w->StopAndJoin();
    EXPECT_FALSE(otherGot);
    cs.Leave();
    cs.Leave();
    auto w2 = Worker::Start([&] {
        otherGot = cs.TryEnter();
        if (otherGot) cs.Leave();
    });
    w2->StopAndJoin();
    EXPECT_TRUE(otherGot);
}

TEST(Clock, TickIs32BitAndLocalTimeCanBeFixed)
{
    ClockGuard guard;
    uint32_t a = GetTickCount();
    Clock::Step(1000);
    EXPECT_GE(static_cast<uint32_t>(GetTickCount() - a), 1000u);
    LocalTime fixed{2024, 2, 4, 29, 23, 59, 58, 999};
    Clock::SetLocalOverride(&fixed);
    LocalTime t = GetLocalTime();
    EXPECT_EQ(t.wYear, 2024);
    EXPECT_EQ(t.wDay, 29);
    EXPECT_EQ(t.wMilliseconds, 999);
    Clock::SetLocalOverride(nullptr);
    LocalTime now = GetLocalTime();
    EXPECT_GE(now.wYear, 2024);
    EXPECT_GE(now.wMonth, 1);
    EXPECT_LE(now.wMonth, 12);
}
