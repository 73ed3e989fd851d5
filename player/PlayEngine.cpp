/*
 * Starts, stops and positions playback of the recording held in a PlayKernel. CreateSyncObjects
 * makes four semaphores and a manual stop event, and StartPlayThreads launches the reader, display
 * and timing workers, which share the kernel (and the display) by reference. StopEngine sets the
 * stop event, joins the workers and only then drops the sync objects, since the threads wait on
 * them. SeekToFrame and ReadRecordHeader do their seeks and reads under one hold of the file, so
 * the playback threads cannot move the position in between. Pause and Resume only change flags,
 * and Resume also reopens the show gate.
 */
#include "player/PlayEngine.h"

#include "player/FrameTimingThread.h"
#include "player/ReadFrameDataThread.h"
#include "player/ShowFrameDataThread.h"
#include "viewer/RecordFile.h"

#include <cstdio>

namespace
{
// Used only by ReadRecordHeader to bridge a wrap of the recorder's seconds count; 2^32 ms is
// 4294967.296 s, truncated here.
constexpr uint32_t kTickWrapSeconds = 4294967; // 2^32 ms
} // namespace

// Closing first lets a repeated call replace the objects instead of keeping the old ones. The read
// and gate semaphores are made with (1, 1) and the ready and shown ones with (0, 1), which matches
// a gate that starts open. The function returns 1 whatever the creation gives; StartPlayThreads
// checks the stop event and the read semaphore before starting anything.
int CreateSyncObjects(PlayKernel& k)
{
    CloseSyncObjects(k);
    k.h_ReadFrameSemaphore = hx::CreateSemaphore(1, 1);
    k.h_FrameReadySemaphore = hx::CreateSemaphore(0, 1);
    k.h_ShowGateSemaphore = hx::CreateSemaphore(1, 1);
    k.h_FrameShownSemaphore = hx::CreateSemaphore(0, 1);
    k.h_StopPlayEvent = hx::CreateManualEvent(false);
    return 1;
}

int StartPlayThreads(PlayKernel& k, IPlayerDisplay& display)
{
    // Without the stop event or the read semaphore no worker could wait, so nothing is started.
    if (!k.h_StopPlayEvent || !k.h_ReadFrameSemaphore) return 0;
    // Workers from an earlier start are ended first: setting the stop event lets each leave its
    // wait before StopPlayThreads joins it.
    if (k.h_ReadFrameThread || k.h_ShowFrameThread || k.h_FrameTimingThread) {
        k.h_StopPlayEvent->Set();
        StopPlayThreads(k);
    }
    // The event is reset only after the old workers are joined, or the new ones would see a stop
    // request at once.
    k.h_StopPlayEvent->Reset();
    // The gate starts open: the first frame is drawn as soon as it is decoded.
    k.qw_GateOpenMs = hx::Clock::NowMs();
    // Each worker holds k, and the show worker also holds display, by reference, so both must
    // outlive the threads; the window stops the engine in closeEvent and its destructor.
    k.h_ReadFrameThread = hx::Worker::Start([&k] { Read_Frame_Data_Thread(k); }, "play-read");
    // On a failed start, the workers already running stay recorded and f_Playing stays false; a
    // later StopPlayThreads joins them.
    if (!k.h_ReadFrameThread) return 0;
    k.h_ShowFrameThread =
        hx::Worker::Start([&k, &display] { Show_Frame_Data_Thread(k, display); }, "play-show");
    if (!k.h_ShowFrameThread) return 0;
    k.h_FrameTimingThread = hx::Worker::Start([&k] { Frame_Timing_Thread(k); }, "play-timing");
    if (!k.h_FrameTimingThread) return 0;
    k.f_Playing = true;
    return 1;
}

void StopPlayThreads(PlayKernel& k)
{
    // The threads end on the stop event; the stop request also ends a wait of
    // the display thread on the window's thread, so this never waits on us.
    for (hx::ThreadHandle* slot : {&k.h_ReadFrameThread, &k.h_ShowFrameThread, &k.h_FrameTimingThread}) {
        // Empty slots are skipped, but every slot is reset, so StartPlayThreads afterwards sees no
        // workers.
        if (*slot) (*slot)->StopAndJoin();
        slot->reset();
    }
    k.f_Playing = false;
}

// Only after the workers are joined, since they wait on these objects; StopEngine keeps that
// order.
void CloseSyncObjects(PlayKernel& k)
{
    k.h_ReadFrameSemaphore.reset();
    k.h_FrameReadySemaphore.reset();
    k.h_ShowGateSemaphore.reset();
    k.h_FrameShownSemaphore.reset();
    k.h_StopPlayEvent.reset();
}

int SeekToFrame(PlayKernel& k, uint32_t n)
{
    CPlayFile& file = k.h_RecordFile;
    // The hold keeps the position for the whole walk, so a playback read cannot land between these
    // seeks.
    auto hold = file.Hold();
    if (!file.IsOpen()) return 0;
    // Set before the count check, so a failure for an out-of-range n also leaves the file at the
    // first frame.
    file.Seek(kFirstFrameOffset);
    if (n >= k.dw_FrameCount.load()) return 0;
    const uint64_t size = file.Size();
    uint64_t at = kFirstFrameOffset;
    auto fail = [&file] {
        file.Seek(kFirstFrameOffset);
        return 0;
    };
    // Walks frame n's header too: a seek succeeds only onto a whole header.
    for (uint32_t i = 0; i <= n; ++i) {
        RecFrameHeader header{};
        file.Seek(at);
        if (file.Read(&header, sizeof header) != long(sizeof header)) return fail();
        if (header.dw_Magic != kRecFrameMagic || header.dw_Length > kPlayFrameBufferSize) return fail();
        if (i == n) break;
        // The step over one frame is its length plus two header sizes; with length 5000 the next
        // header lies 5000 + 2 * kRecFrameHeaderSize further on.
        at += uint64_t(header.dw_Length) + 2 * kRecFrameHeaderSize;
        // A whole next header must fit within the file's present size, which may still grow.
        if (at + kRecFrameHeaderSize > size) return fail();
    }
    // The loop has read past frame n's header, so the position goes back to its start.
    file.Seek(at);
    return 1;
}

uint32_t FrameAtPercent(uint32_t percent, uint32_t frameCount)
{
    if (frameCount == 0) return 0;
    // With a 64-bit product, large counts cannot overflow. For example 50 % of 7 frames is 350 /
    // 100 = 3, and 100 % of 7 is 7, clamped to 6; any percent above 100 also clamps to the last
    // frame.
    const uint64_t frame = uint64_t(percent) * frameCount / 100;
    return frame >= frameCount ? frameCount - 1 : static_cast<uint32_t>(frame);
}

void StopEngine(PlayKernel& k)
{
    // Set first so that each worker leaves its wait before it is joined; the objects are closed
    // last.
    if (k.h_StopPlayEvent) k.h_StopPlayEvent->Set();
    StopPlayThreads(k);
    CloseSyncObjects(k);
}

int StartEngine(PlayKernel& k, IPlayerDisplay& display)
{
    if (!CreateSyncObjects(k)) return 0;
    return StartPlayThreads(k, display);
}

void Rewind(PlayKernel& k)
{
    k.h_RecordFile.Seek(kFirstFrameOffset);
    k.dw_FrameNumber = 0;
    k.dw_PrevTimeStamp = 0;
    k.dw_CurTimeStamp = 0;
}

void Resume(PlayKernel& k)
{
    k.f_Paused = false;
    k.f_Playing = true;
    // The gate time is set before the release, so the next frame's deadline counts from this
    // resumption.
    k.qw_GateOpenMs = hx::Clock::NowMs();
    if (k.h_ShowGateSemaphore) k.h_ShowGateSemaphore->Release();
}

void Pause(PlayKernel& k)
{
    k.f_Paused = true;
    k.f_Playing = false;
}

HeaderResult ReadRecordHeader(PlayKernel& k)
{
    RecFileHeader header{};
    bool read;
    {
        // Seek, read and the move back to the first frame run under one hold of the file.
        auto hold = k.h_RecordFile.Hold();
        k.h_RecordFile.Seek(0);
        read = k.h_RecordFile.Read(&header, sizeof header) == long(sizeof header);
        k.h_RecordFile.Seek(kFirstFrameOffset);
    }
    // Nothing of the file open before stays: an unreadable header counts as all zero.
    if (!read) header = RecFileHeader{};
    k.dw_FrameCount = header.dw_FrameCount;
    // The seconds are a 32-bit millisecond tick count / 1000: a last time below
    // the start means the tick count wrapped, at 4,294,967 seconds.
    const uint32_t start = header.dw_StartSeconds;
    const uint32_t last = header.dw_LastFrameSeconds;
    // Plain unsigned difference when the last time is not below the start.
    uint32_t d = last - start;
    // Example of a wrap: start 4294900 and last 100 give 100 + 67 = 167 seconds. When the start is
    // already past the wrap point, only the last time is used.
    if (last < start) d = start <= kTickWrapSeconds ? last + (kTickWrapSeconds - start) : last;
    // For d = 93784: days 1, hours 26 - 24 = 2, minutes 1563 - 1560 = 3, seconds 93784 - 93780 =
    // 4.
    k.w_DurationDays = static_cast<uint16_t>(d / 86400);
    const uint16_t hours = static_cast<uint16_t>(d / 3600);
    k.w_DurationHours = static_cast<uint16_t>(hours - k.w_DurationDays * 24);
    k.w_DurationMinutes = static_cast<uint16_t>(d / 60 - (d / 3600) * 60);
    k.w_DurationSeconds = static_cast<uint16_t>(d - (d / 60) * 60);
    const uint32_t ip = header.dw_IPAddress;
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d", int(ip >> 24), int((ip >> 16) & 0xFF),
                  int((ip >> 8) & 0xFF), int(ip & 0xFF));
    k.m_strRecordIP = text;
    // The count, duration and address text are set even on a read error.
    if (!read) return HeaderResult::ReadError;
    return header.dw_Magic == kRecFileMagic ? HeaderResult::Ok : HeaderResult::WrongMagic;
}
