#pragma once
// One picture stream: frame headers each followed by a generated JPEG frame,
// paced to the device's rate, with the faults the control channel queues.
#include "devsim/DeviceState.h"
#include "devsim/FrameEncoder.h"
#include "devsim/PictureAdjust.h"
#include "devsim/SimLog.h"
#include "devsim/TestPattern.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace devsim
{

class StreamSender
{
public:
    StreamSender(DeviceState& state, int fd, std::shared_ptr<Session> session);

    // Sends until the client goes, the control channel drops the stream or the
    // device stops; returns why it ended.
    std::string Run();
    // One log line per frame sent (--log-frames), under `peer`.
    void LogFramesTo(SimLog* log, std::string peer)
    {
        m_frameLog = log;
        m_peer = std::move(peer);
    }
    uint32_t FramesSent() const { return m_sent; }

private:
    bool MakeFrame(const FrameSettings& f, uint32_t number);
    bool Pause(uint32_t ms, uint64_t dropGeneration);
    void FillGarbage(uint32_t bytes);

    DeviceState& m_state;
    int m_fd;
    std::shared_ptr<Session> m_session;
    FrameEncoder m_encoder;
    BgrImage m_image;
    std::vector<uint8_t> m_frame;
    std::vector<uint8_t> m_garbage;
    // --cycle: frames drawn once for these settings and sent in turn.
    std::vector<std::vector<uint8_t>> m_cycle;
    FrameSize m_cycleSize{};
    int m_cycleQuality = 0;
    uint8_t m_cycleChannel = 0;
    PictureAdjust m_cycleAdjust;
    bool m_cycleAlarm = false;
    SimLog* m_frameLog = nullptr;
    std::string m_peer;
    uint64_t m_random;
    uint32_t m_sent = 0;
};

} // namespace devsim
