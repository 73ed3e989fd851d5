/*
 * Reads frames for playback. On each turn it waits for its own semaphore or the stop event, reads
 * one frame record into the kernel while holding the record file, and then releases the
 * frame-ready semaphore. The frame buffer is rewritten only after the reader has been signalled
 * again.
 */
#include "player/ReadFrameDataThread.h"

#include "viewer/RecordFile.h"

int Read_Frame_Data_Thread(PlayKernel& k)
{
    const hx::SemaphoreHandle own = k.h_ReadFrameSemaphore;
    const hx::SemaphoreHandle ready = k.h_FrameReadySemaphore;
    const hx::EventHandle stop = k.h_StopPlayEvent;
    for (;;) {
        // Only the wake from `own`, the second handle, carries on; the stop event or any other
        // wait result ends the thread.
        if (hx::WaitForAny({stop.get(), own.get()}, hx::INFINITE_WAIT) != hx::WAIT_SIGNALLED + 1) return 1;
        {
            // One hold over the whole record: a seek lands before or after it.
            auto hold = k.h_RecordFile.Hold();
            RecFrameHeader header{};
            if (k.h_RecordFile.Read(&header, sizeof header) != long(sizeof header)) return 1;
            // The header fields are taken only when the magic matches, but its length is used
            // either way.
            if (header.dw_Magic == kRecFrameMagic) {
                k.dw_FrameNumber = header.dw_FrameIndex;
                k.b_FrameResolution = header.b_ResolutionCode;
                k.b_FrameChannel = header.b_Channel;
                const RecLocalTime& t = header.st_LocalTime;
                k.st_FrameTime = {t.wYear, t.wMonth,  t.wDayOfWeek, t.wDay,
                                  t.wHour, t.wMinute, t.wSecond,    t.wMilliseconds};
            }
            const uint32_t length = header.dw_Length;
            // The length is checked before the read, so the frame buffer is never overrun.
            if (length > kPlayFrameBufferSize) return 1;
            if (k.h_RecordFile.Read(k.lpb_FrameBuffer.get(), length) != long(length)) return 1;
            k.dw_FrameLength = length;
            RecFrameHeader trailer{};
            // The trailer is read and discarded, which leaves the file at the start of the next
            // record.
            if (k.h_RecordFile.Read(&trailer, sizeof trailer) != long(sizeof trailer)) return 1;
        }
        ready->Release();
    }
}
