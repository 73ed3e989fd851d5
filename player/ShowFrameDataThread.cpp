/*
 * Runs the display side of playback. Each cycle waits for the reader's frame-ready signal, decodes
 * the frame, and then waits at the show gate before touching the window state it shares with other
 * threads. After the gate it sets the play percent, passes on any pending full-screen request, and
 * picks a full-screen or layout-row target. It then draws the frame and releases the frame-shown
 * semaphore. Both waits also watch the stop event.
 */
#include "player/ShowFrameDataThread.h"

#include "player/JpegDecoder.h"
#include "player/PlayerDisplay.h"
#include "player/PlayerLayout.h"

uint16_t PlayPercent(uint32_t frameNumber, uint32_t frameCount)
{
    if (frameCount < 2) return 0;
    // Dividing by frameCount - 1 makes the last frame read 100: frame 9 of 10 gives 9*100/9 = 100.
    // The 64-bit product keeps frameNumber*100 from overflowing, and a number past the end is
    // clamped to 100.
    const uint64_t p = uint64_t(frameNumber) * 100 / (frameCount - 1);
    return static_cast<uint16_t>(p > 100 ? 100 : p);
}

int Show_Frame_Data_Thread(PlayKernel& k, IPlayerDisplay& display)
{
    const hx::SemaphoreHandle own = k.h_FrameReadySemaphore;
    const hx::SemaphoreHandle gate = k.h_ShowGateSemaphore;
    const hx::SemaphoreHandle shown = k.h_FrameShownSemaphore;
    const hx::EventHandle stop = k.h_StopPlayEvent;
    for (;;) {
        // Only the second handle, the frame semaphore, lets the cycle go on; any other result, the
        // stop event included, ends the thread with 1.
        if (hx::WaitForAny({stop.get(), own.get()}, hx::INFINITE_WAIT) != hx::WAIT_SIGNALLED + 1) return 1;
        const bool decoded = display.Decoder().Decode(k.lpb_FrameBuffer.get(), k.dw_FrameLength);
        // The frame is decoded before this wait, so decoding is not held back by the gate and only
        // the drawing waits.
        if (hx::WaitForAny({stop.get(), gate.get()}, hx::INFINITE_WAIT) != hx::WAIT_SIGNALLED + 1) return 1;

        const uint16_t percent = PlayPercent(k.dw_FrameNumber.load(), k.dw_FrameCount.load());
        display.SetPlayPercent(percent);
        PlayRect target;
        // The window thread decides whether a request still stands; the frame
        // goes where the window really is.
        if (k.f_FullScreenPending.load()) display.RequestFullScreen();
        if (k.f_FullScreenShown.load()) {
            target = {0, 0, k.rc_WorkArea.Width(), k.rc_WorkArea.Height()};
        } else {
            // The layout changes only when the resolution code changes. Codes 1 to 6 select layout
            // rows 0 to 5; any other code is remembered but leaves the layout alone.
            if (k.b_FrameResolution != k.b_LastResolution) {
                k.b_LastResolution = k.b_FrameResolution;
                if (k.b_FrameResolution >= 1 && k.b_FrameResolution <= 6) {
                    k.w_PlayLayout = uint16_t(k.b_FrameResolution - 1);
                    display.RequestRelayout();
                }
            }
            if (k.dw_FrameNumber.load() == 1) display.InvalidateWindow();
            display.InvalidateProgressBar();
            const uint16_t* t = PlayerLayoutRow(k.w_PlayLayout.load());
            // Entries 4 to 7 of the layout row become the target rectangle.
            target = {t[4], t[5], t[6], t[7]};
        }
        if (decoded)
            display.Decoder().DrawFrame(k, display, target, percent, display.OsdTextColour(),
                                        display.PercentTextColour(), display.ChannelTextColour());
        // This is released even when decoding failed, so a skipped frame still completes the cycle
        // for whoever waits on it.
        shown->Release();
    }
}
