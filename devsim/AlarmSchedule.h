#pragma once
// The alarm the device raises by itself (--alarm-cycle, "alarm cycle"): on
// for a while, then off for a while, over and over from when it was set. And
// the frame log (--log-frames): one line per frame sent, so a test can match
// a recording frame by frame against what the device sent.
#include <cstdint>
#include <string>

namespace devsim
{

class AlarmSchedule
{
public:
    // On for `onMs`, off for `offMs`, from `startUs` on; both 0 clears it.
    void Set(uint32_t onMs, uint32_t offMs, uint64_t startUs);
    void Clear() { Set(0, 0, 0); }
    bool Active() const { return m_onMs > 0; }
    // Whether the alarm is raised at `nowUs`.
    bool On(uint64_t nowUs) const;

private:
    uint32_t m_onMs = 0;
    uint32_t m_offMs = 0;
    uint64_t m_startUs = 0;
};

// "ON_MS,OFF_MS" (each 1 to 3,600,000); false for anything else.
bool ParseAlarmCycle(const std::string& text, uint32_t& onMs, uint32_t& offMs);

// The frame log line: "frame N alarm 0|1 sent US", US the send stamp in the
// frame's JPEG comment.
std::string FrameLogLine(uint32_t number, bool alarm, uint64_t sentUs);

} // namespace devsim
