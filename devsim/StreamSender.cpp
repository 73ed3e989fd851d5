/*
 * Sends one stream connection's frames until a stop, a control drop or a send failure, and returns
 * the reason as text. Run paces each frame by the session's current rate and builds it through
 * MakeFrame. It then applies the faults it takes from DeviceState (stall, corrupt JPEG, SOF size,
 * leading garbage), stamps the send time and writes garbage, header and JPEG to the socket. The
 * drop generation read at the start ties the stream to the device state, and any change to it ends
 * the stream.
 */
#include "devsim/StreamSender.h"

#include "devlink/StreamFrameHeader.h"
#include "devsim/CommandServer.h"
#include "devsim/SendStamp.h"
#include "devsim/SimSocket.h"
#include "platform/Clock.h"
#include "platform/Thread.h"

#include <algorithm>
#include <cstring>

namespace devsim
{

namespace
{

// JPEG quality of the device's three picture qualities (1 is the best).
int JpegQualityOf(int quality)
{
    // Any value other than 2 or 3, quality 1 included, gives the best JPEG quality, 85.
    switch (quality) {
    case 3:
        return 45;
    case 2:
        return 65;
    default:
        return 85;
    }
}

// Sleep between the pieces of a split header, long enough for each piece to
// reach the client as a receive of its own.
constexpr uint64_t kSplitGapUs = 2000;

} // namespace

// The seed is ORed with 1 so the xorshift state used in FillGarbage never starts at zero, where it
// would stay for ever.
StreamSender::StreamSender(DeviceState& state, int fd, std::shared_ptr<Session> session)
    : m_state(state), m_fd(fd), m_session(std::move(session)), m_random(SendStampNowUs() | 1)
{
}

bool StreamSender::MakeFrame(const FrameSettings& f, uint32_t number)
{
    const unsigned cycle = m_state.Options().cycle;
    PatternInfo info;
    info.channel = f.channel;
    info.size = f.size;
    info.time = hx::GetLocalTime();
    info.alarm = f.alarm;
    PictureAdjust adjust;
    m_state.GetPictureAdjust(adjust.brightness, adjust.contrast, adjust.saturation);
    if (cycle == 0) {
        info.frame = number;
        DrawTestPattern(m_image, info);
        ApplyPictureAdjust(m_image, adjust);
        return m_encoder.Encode(m_image, JpegQualityOf(f.quality), m_frame);
    }
    // The cached frames are redrawn whenever size, quality, channel, adjustment or alarm differs
    // from when they were built; otherwise they are reused, with the clock time drawn at build
    // time.
    if (m_cycle.empty() || m_cycleSize != f.size || m_cycleQuality != f.quality ||
        m_cycleChannel != f.channel || m_cycleAdjust != adjust || m_cycleAlarm != f.alarm) {
        m_cycle.assign(cycle, {});
        for (unsigned i = 0; i < cycle; ++i) {
            info.frame = number + i;
            DrawTestPattern(m_image, info);
            ApplyPictureAdjust(m_image, adjust);
            if (!m_encoder.Encode(m_image, JpegQualityOf(f.quality), m_cycle[i])) {
                // A failed encode empties the cache, so the next call rebuilds it instead of
                // sending a partly built cycle.
                m_cycle.clear();
                return false;
            }
        }
        m_cycleSize = f.size;
        m_cycleQuality = f.quality;
        m_cycleChannel = f.channel;
        m_cycleAdjust = adjust;
        m_cycleAlarm = f.alarm;
    }
    // Frames go out in turn: with a cycle of 4, frame number 6 sends m_cycle[2].
    m_frame = m_cycle[number % cycle];
    return true;
}

bool StreamSender::Pause(uint32_t ms, uint64_t dropGeneration)
{
    const uint64_t end = SendStampNowUs() + uint64_t(ms) * 1000;
    while (SendStampNowUs() < end) {
        // Sleeps in slices of at most 50 ms so a control drop is seen within that time; it returns
        // false on a drop or a stop, and Run tells the two apart by the stop flag.
        if (m_state.DropGeneration() != dropGeneration) return false;
        if (!SleepUntilUs(std::min(end, SendStampNowUs() + 50000))) return false;
    }
    return true;
}

void StreamSender::FillGarbage(uint32_t bytes)
{
    m_garbage.resize(bytes);
    int marks = 0;
    for (uint8_t& b : m_garbage) {
        m_random ^= m_random << 13;
        m_random ^= m_random >> 7;
        m_random ^= m_random << 17;
        b = static_cast<uint8_t>(m_random >> 24);
        // Stray mark bytes are welcome, a whole start mark is not: it would be a
        // header the client may rightly take.
        marks = b == kStreamFrameMarkByte ? marks + 1 : 0;
        // After three mark bytes in a row the fourth is changed to another value, so no run of
        // four ever appears.
        if (marks == 4) {
            b = kStreamFrameMarkByte + 1;
            marks = 0;
        }
    }
}

std::string StreamSender::Run()
{
    // Read once: any later change means a control request dropped the streams, and this loop then
    // ends.
    const uint64_t dropGeneration = m_state.DropGeneration();
    uint64_t last = 0; // when the previous frame was due; 0 before the first
    for (uint32_t number = 1;; ++number) {
        if (hx::CurrentThreadStopRequested()) return "device stopping";
        if (m_state.DropGeneration() != dropGeneration) return "dropped on control request";

        FrameSettings f = m_state.Frame(m_session);
        // The rate is read again while waiting, so a slow rate can be sped up.
        while (last != 0 && f.fps > 0) {
            // At 25 fps the period is 40000 µs. With last at 1000000 and now at 1050000, the frame
            // is 10000 µs late, within one period, so last becomes 1040000 and the cadence holds.
            // At now 1100000 it is 60000 µs late, so last restarts at now.
            const auto period = static_cast<uint64_t>(1e6 / f.fps);
            const uint64_t next = last + period;
            const uint64_t now = SendStampNowUs();
            if (now >= next) {
                // Behind by more than a frame (a slow reader): start afresh, no burst.
                last = now - next > period ? now : next;
                break;
            }
            // Waits in 50 ms slices and rereads the settings after each, so a changed rate or a
            // drop takes effect within that time.
            if (!SleepUntilUs(std::min(next, now + 50000))) return "device stopping";
            if (m_state.DropGeneration() != dropGeneration) return "dropped on control request";
            f = m_state.Frame(m_session);
        }
        if (last == 0 || f.fps <= 0) last = SendStampNowUs();

        if (const uint32_t stall = m_state.TakeStall()) {
            if (!Pause(stall, dropGeneration))
                return hx::CurrentThreadStopRequested() ? "device stopping" : "dropped on control request";
            // After a stall, pacing restarts from now, so the frames missed during it are not sent
            // in a burst.
            last = SendStampNowUs();
            f = m_state.Frame(m_session);
        }

        if (!MakeFrame(f, number)) return "frame encoding failed";
        if (m_state.TakeCorrupt()) CorruptJpeg(m_frame);
        if (f.sofSize) WriteSofSize(m_frame, *f.sofSize);
        FillGarbage(m_state.TakeGarbage());

        StreamFrameHeader h{};
        std::memset(h.bMark, kStreamFrameMarkByte, sizeof h.bMark);
        h.wJpegLength = static_cast<uint16_t>(m_frame.size());
        h.wOnlineUsers = f.onlineUsers;
        h.wHeight = f.size.height;
        h.wWidth = f.size.width;
        std::memcpy(h.bText, f.text, sizeof h.bText);
        h.bFlags = f.flags;
        h.bAlarmInputs = f.alarmInputs;
        h.bChannel = f.channel;
        h.bQuality = f.qualityByte;

        // The stamp is taken just before sending, so the measured delay leaves out drawing and
        // encoding.
        const uint64_t sentUs = SendStampNowUs();
        StampSendTime(m_frame.data(), sentUs);
        auto* hb = reinterpret_cast<uint8_t*>(&h);
        IoResult r = IoResult::Done;
        if (!f.split) {
            const iovec pieces[3] = {
                {m_garbage.data(), m_garbage.size()}, {hb, sizeof h}, {m_frame.data(), m_frame.size()}};
            r = SendAll(m_fd, pieces, 3, kSendStallMs);
        } else {
            // The header in two pieces, then the JPEG's first byte alone, so its
            // FF D8 straddles receives too.
            const iovec pieces[5] = {{m_garbage.data(), m_garbage.size()},
                                     {hb, 5},
                                     {hb + 5, sizeof h - 5},
                                     {m_frame.data(), 1},
                                     {m_frame.data() + 1, m_frame.size() - 1}};
            for (const iovec& p : pieces) {
                // Empty pieces, such as absent garbage, are skipped. Each piece sent is followed
                // by a 2 ms gap so it arrives as a receive of its own.
                if (p.iov_len == 0) continue;
                r = SendAll(m_fd, &p, 1, kSendStallMs);
                if (r != IoResult::Done) break;
                if (!SleepUntilUs(SendStampNowUs() + kSplitGapUs)) return "device stopping";
            }
        }
        switch (r) {
        case IoResult::Done:
            break;
        case IoResult::Stopped:
            return "device stopping";
        case IoResult::Timeout:
            return "client took nothing for " + std::to_string(kSendStallMs / 1000) + " s";
        // Closed and Failed both report that the client closed the connection.
        default:
            return "connection closed by the client";
        }
        ++m_sent;
        if (m_frameLog) m_frameLog->Write(m_peer, FrameLogLine(number, f.alarm, sentUs));
    }
}

} // namespace devsim
