#pragma once
// What the display thread needs of the player window. The window implements it;
// tests implement it to record the drawn sequence without a screen.
#include "platform/Sync.h"
#include "player/PlayKernel.h"

#include <cstdint>

class CJpegDecoder;
class QImage;

class IPlayerDisplay
{
public:
    virtual ~IPlayerDisplay() = default;

    virtual CJpegDecoder& Decoder() = 0;
    // Guards the last-picture copy and its size (PlayKernel) on both sides.
    virtual hx::CriticalSection& FrameLock() = 0;
    // The on-screen text colours, 0x00BBGGRR.
    virtual uint32_t OsdTextColour() const = 0;
    virtual uint32_t PercentTextColour() const = 0;
    virtual uint32_t ChannelTextColour() const = 0;
    virtual void SetPlayPercent(uint16_t percent) = 0;

    // Window operations; each is done on the window's thread before the call
    // returns, unless the calling thread is being stopped. The full-screen
    // request is checked and cleared there: a request withdrawn meanwhile (Esc)
    // changes nothing, and f_FullScreenShown tells what the window became.
    virtual void RequestFullScreen() = 0;
    virtual void RequestRelayout() = 0;
    virtual void InvalidateWindow() = 0;
    virtual void InvalidateProgressBar() = 0;

    // The frame sink: the finished picture of one frame for `target`, in window
    // coordinates. Called on the display thread; the picture is valid only
    // during the call.
    virtual void PresentFrame(const QImage& picture, const PlayRect& target) = 0;
};
