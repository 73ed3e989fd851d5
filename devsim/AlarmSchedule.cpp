/*
 * Works out whether the self-raised alarm is on at a given moment from an on/off period counted
 * from a start stamp. It also reads the "ON,OFF" option text and formats the per-frame log line.
 * The schedule is plain state: Set stores the three values and On derives everything from them.
 */
#include "devsim/AlarmSchedule.h"

#include "devsim/SimOptions.h"

#include <cstdio>

namespace devsim
{

void AlarmSchedule::Set(uint32_t onMs, uint32_t offMs, uint64_t startUs)
{
    m_onMs = onMs;
    m_offMs = offMs;
    m_startUs = startUs;
}

bool AlarmSchedule::On(uint64_t nowUs) const
{
    // A cleared schedule (onMs 0) is never on, whatever offMs holds.
    if (m_onMs == 0) return false;
    // The period in microseconds: on 500 ms, off 1500 ms gives 2,000,000 µs.
    const uint64_t periodUs = (uint64_t(m_onMs) + m_offMs) * 1000;
    // A moment before the start counts as the start itself, so the alarm is already on then.
    const uint64_t since = nowUs > m_startUs ? nowUs - m_startUs : 0;
    // With the numbers above, 2,300,000 µs after the start gives 300,000, below 500,000, so the
    // alarm is on.
    return since % periodUs < uint64_t(m_onMs) * 1000;
}

bool ParseAlarmCycle(const std::string& text, uint32_t& onMs, uint32_t& offMs)
{
    const size_t comma = text.find(',');
    unsigned long on = 0, off = 0;
    // A zero for either part is refused, so a parsed cycle never has an empty on or off phase.
    if (comma == std::string::npos || !ParseUnsigned(text.substr(0, comma), 3600000, on) ||
        !ParseUnsigned(text.substr(comma + 1), 3600000, off) || on == 0 || off == 0)
        return false;
    onMs = uint32_t(on);
    offMs = uint32_t(off);
    return true;
}

std::string FrameLogLine(uint32_t number, bool alarm, uint64_t sentUs)
{
    char line[80];
    std::snprintf(line, sizeof line, "frame %u alarm %d sent %llu", number, alarm ? 1 : 0,
                  static_cast<unsigned long long>(sentUs));
    return line;
}

} // namespace devsim
