/*
 * Program time is a base plus the real steady time since a real base, times a scale, all kept in
 * one lazily made state behind one mutex. SetScale and Reset rebase first, so program time never
 * goes back. Step moves it forward at once and shifts wall time too. Each change that moves
 * program time calls detail::NotifyWaiters after the lock is released.
 */
#include "platform/Clock.h"

#include "platform/SyncInternal.h"

#include <ctime>
#include <mutex>
#include <optional>

namespace hx
{

namespace
{
using steady = std::chrono::steady_clock;

// stepped is the sum of every Step, and only Local uses it, to shift wall time by that amount.
struct ClockState {
    std::mutex m;
    steady::time_point realBase = steady::now();
    double programBase = 0; // program ms at realBase
    double scale = 1.0;
    uint64_t stepped = 0; // ms added by Step, also shifts local time
    std::optional<LocalTime> local;
};

ClockState& State()
{
    // The state is made on first use, so realBase, and with it program time 0, is the moment the
    // clock is first asked.
    static ClockState s;
    return s;
}

double NowLocked(ClockState& s)
{
    std::chrono::duration<double, std::milli> real = steady::now() - s.realBase;
    return s.programBase + real.count() * s.scale;
}
} // namespace

uint64_t Clock::NowMs()
{
    auto& s = State();
    std::lock_guard g(s.m);
    return static_cast<uint64_t>(NowLocked(s));
}

void Clock::SetScale(double factor)
{
    if (factor <= 0) factor = 1.0;
    {
        auto& s = State();
        std::lock_guard g(s.m);
        // Rebasing first makes the new factor apply only from now. At program 1000 ms, a change to
        // 10 leaves the base at 1000, and 50 real ms later NowMs gives 1500.
        s.programBase = NowLocked(s);
        s.realBase = steady::now();
        s.scale = factor;
    }
    detail::NotifyWaiters();
}

double Clock::Scale()
{
    auto& s = State();
    std::lock_guard g(s.m);
    return s.scale;
}

void Clock::Step(uint32_t ms)
{
    {
        auto& s = State();
        std::lock_guard g(s.m);
        s.programBase += ms;
        s.stepped += ms;
    }
    detail::NotifyWaiters();
}

Clock::RealPoint Clock::RealDeadline(uint64_t programMs)
{
    auto& s = State();
    std::lock_guard g(s.m);
    double realMs = static_cast<double>(programMs) / s.scale;
    // The cap of 1e12 ms keeps the value handed to the duration cast bounded, even for a huge
    // programMs or a tiny scale.
    if (realMs > 1e12) realMs = 1e12;
    return steady::now() +
           std::chrono::duration_cast<steady::duration>(std::chrono::duration<double, std::milli>(realMs));
}

void Clock::SetLocalOverride(const LocalTime* t)
{
    auto& s = State();
    std::lock_guard g(s.m);
    if (t)
        s.local = *t;
    else
        s.local.reset();
}

void Clock::Reset()
{
    {
        auto& s = State();
        std::lock_guard g(s.m);
        s.programBase = NowLocked(s);
        s.realBase = steady::now();
        s.scale = 1.0;
        s.stepped = 0;
        s.local.reset();
    }
    detail::NotifyWaiters();
}

LocalTime Clock::Local()
{
    auto& s = State();
    uint64_t stepped;
    {
        std::lock_guard g(s.m);
        if (s.local) return *s.local;
        stepped = s.stepped;
    }
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    // Only Step's milliseconds shift wall time, not the scale: after Step(3600000) the hour reads
    // one later.
    uint64_t ms =
        static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec / 1000000) + stepped;
    time_t secs = static_cast<time_t>(ms / 1000);
    tm lt{};
    localtime_r(&secs, &lt);
    LocalTime r{};
    r.wYear = static_cast<uint16_t>(lt.tm_year + 1900);
    r.wMonth = static_cast<uint16_t>(lt.tm_mon + 1);
    r.wDayOfWeek = static_cast<uint16_t>(lt.tm_wday);
    r.wDay = static_cast<uint16_t>(lt.tm_mday);
    r.wHour = static_cast<uint16_t>(lt.tm_hour);
    r.wMinute = static_cast<uint16_t>(lt.tm_min);
    r.wSecond = static_cast<uint16_t>(lt.tm_sec);
    r.wMilliseconds = static_cast<uint16_t>(ms % 1000);
    return r;
}

uint32_t GetTickCount()
{
    // Starts at an arbitrary offset so that tick arithmetic is exercised across the wrap by long runs.
    return static_cast<uint32_t>(Clock::NowMs() + 1000);
}

LocalTime GetLocalTime()
{
    return Clock::Local();
}

} // namespace hx
