// Compose thread: cuts frames out of the socket ring, acts on their headers and
// hands each frame to the show thread through the single show buffer.
#include "core/AppKernelObject.h"
#include "devlink/PatchJpegFrameSize.h"
#include "devlink/StreamFrameComposer.h"
#include "devlink/StreamHeaderEffects.h"
#include "devlink/StreamThreads.h"
#include "platform/Sync.h"

#include <cstring>

void Compose_Image_Data_Thread()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return;
    const hx::SemaphoreHandle showFree = k->h_JPEGImageBufferSemaphore;
    const hx::SemaphoreHandle frameReady = k->h_JPEGImageBufferRelSemaphore;
    const hx::SemaphoreHandle slotFilled = k->h_ImageSocketBufferRelSemaphore;
    const hx::SemaphoreHandle slotFree = k->h_ImageSocketBufferSemaphore;
    const hx::EventHandle end = k->h_EndofGetJpegImageEvent;
    // A missing handle, buffer or zero-sized ring ends the thread before any wait.
    if (!showFree || !frameReady || !slotFilled || !slotFree || !end || !k->lpb_JPEGImageBuffer ||
        !k->lpb_ShowImageBuffer || !k->lpb_ImageSocketBuffer || k->w_ImageSocketBufferCount == 0 ||
        k->dw_ImageSocketBufferSize == 0)
        return;

    const uint32_t slotSize = k->dw_ImageSocketBufferSize;
    StreamHeaderState state;
    CStreamFrameComposer composer(k->lpb_JPEGImageBuffer, CAppKernelObject::kJPEGImageBufferSize, slotSize,
                                  CAppKernelObject::kShowImageBufferSize);
    // Every header the composer reads goes to ApplyStreamFrameHeader with one state kept across
    // frames, which also holds the frame counter.
    composer.SetHeaderHook([k, &state](const StreamFrameHeader& h) { ApplyStreamFrameHeader(*k, h, state); });

    for (;;) {
        // Waits until the show buffer is free; any result other than WAIT_SIGNALLED ends the
        // thread.
        if (hx::WaitForAny({showFree.get(), end.get()}, hx::INFINITE_WAIT) != hx::WAIT_SIGNALLED) return;
        // Zeroed while a frame is being composed and set again only once the whole frame is in.
        k->dw_JPEGImageBufferOffset = 0;
        k->dw_JPEGImageBufferLength = 0;

        composer.BeginFrame();
        // Process keeps asking for ring slots until a complete frame is held.
        while (composer.Process() == CStreamFrameComposer::Step::NeedSlot) {
            if (hx::WaitForAny({slotFilled.get(), end.get()}, hx::INFINITE_WAIT) != hx::WAIT_SIGNALLED)
                return;
            const uint8_t* slot =
                k->lpb_ImageSocketBuffer + static_cast<size_t>(k->w_ImageSocketReadIndex) * slotSize;
            // AppendSlot reports how many slots it no longer needs; those go back to the producer
            // at once so the socket side is not stalled for the whole frame.
            const uint32_t early = composer.AppendSlot(slot);
            // The read index wraps with the ring; with 4 slots, index 3 is followed by 0.
            k->w_ImageSocketReadIndex =
                static_cast<uint16_t>((k->w_ImageSocketReadIndex + 1) % k->w_ImageSocketBufferCount);
            if (early) slotFree->Release(static_cast<long>(early));
        }

        const StreamFrameHeader& h = composer.Header();
        const uint32_t length = composer.JpegLength();
        k->dw_JPEGImageBufferOffset = kStreamFrameHeaderSize;
        k->dw_JPEGImageBufferLength = length;
        ++state.dwFrameCounter;
        // The copy goes into the show buffer that the wait on showFree reserved; the size fields
        // are then patched to the header's width and height.
        std::memcpy(k->lpb_ShowImageBuffer, composer.JpegData(), length);
        PatchJpegFrameSize(k->lpb_ShowImageBuffer, length, h.wWidth, h.wHeight);

        // Channel 0: not shown, not offered to the alarm recording.
        if (h.bChannel == 0)
            showFree->Release(1);
        else
            frameReady->Release(1);

        // Slots still held by the frame are returned only after the frame has been handed over.
        const uint32_t release = composer.FinishFrame();
        if (release) slotFree->Release(static_cast<long>(release));
    }
}
