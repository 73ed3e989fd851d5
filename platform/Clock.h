#pragma once
// One clock behind every tick, wait and sleep of the programs. Tests may run it
// faster (SetScale) or step it, so that waits of seconds pass in milliseconds.
#include <chrono>
#include <cstdint>

namespace hx
{

// The 8-field local time record of the programs.
struct LocalTime {
    uint16_t wYear;
    uint16_t wMonth;
    uint16_t wDayOfWeek; // 0 = Sunday
    uint16_t wDay;
    uint16_t wHour;
    uint16_t wMinute;
    uint16_t wSecond;
    uint16_t wMilliseconds;
};

class Clock
{
public:
    using RealPoint = std::chrono::steady_clock::time_point;

    // Milliseconds of program time since the clock began (64 bits, never wraps).
    static uint64_t NowMs();
    // Program time runs `factor` times faster than real time (1 = real time).
    static void SetScale(double factor);
    static double Scale();
    // Moves program time forward at once; sleeping and waiting threads notice.
    static void Step(uint32_t ms);
    // Local wall-clock time, shifted by what Step added. Tests may fix it.
    static LocalTime Local();
    static void SetLocalOverride(const LocalTime* t); // nullptr: the real time
    // The real instant at which program time will have advanced `ms` from now.
    static RealPoint RealDeadline(uint64_t programMs);
    // Resets scale, steps and the override (tests).
    static void Reset();
};

// 32-bit wrapping milliseconds, as the programs' tick counts.
uint32_t GetTickCount();
LocalTime GetLocalTime();

} // namespace hx
