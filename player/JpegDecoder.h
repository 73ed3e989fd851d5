#pragma once
// The player's frame decoder and renderer: decodes one recorded JPEG into its
// pixel block and draws it, with the on-screen texts, for the window.
#include "player/PlayKernel.h"

#include <QImage>

#include <cstdint>
#include <memory>

class IPlayerDisplay;

constexpr uint32_t kDecoderPixelBlockSize = 3145728;

// Resolution codes of the frame header and what they draw.
struct ResolutionInfo {
    const char* name;
    uint16_t width;  // drawn
    uint16_t height; // drawn
    bool field;      // recorded at half height
};
// Codes 1-6; nullptr for any other.
const ResolutionInfo* FindResolution(uint8_t code);

class CJpegDecoder
{
public:
    CJpegDecoder();
    virtual ~CJpegDecoder();
    CJpegDecoder(const CJpegDecoder&) = delete;
    CJpegDecoder& operator=(const CJpegDecoder&) = delete;

    // True when the picture was decoded into the pixel block. A picture that
    // would not fit it, or that is not a 3-channel picture, is not decoded.
    bool Decode(const uint8_t* data, uint32_t length);
    // Draws the decoded picture with the texts into `target` and hands it to
    // the display's frame sink; false when nothing was drawn.
    bool DrawFrame(PlayKernel& k, IPlayerDisplay& display, const PlayRect& target, uint16_t percent,
                   uint32_t textColour, uint32_t percentColour, uint32_t channelColour);

    // The last drawn picture (lpb_LastImage) again, with its texts, at `size`
    // into `canvas`, as the frame drawing does; the caller holds the frame lock.
    // False when no picture has been drawn yet.
    static bool RenderKept(PlayKernel& k, QImage& canvas, const QSize& size, uint32_t textColour,
                           uint32_t percentColour, uint32_t channelColour);

    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t channels = 0;
    std::unique_ptr<uint8_t[]> pixels;

private:
    QImage m_Canvas; // kept between frames so that drawing allocates nothing
};

// The on-screen date and time: "YYYY/MM/DD  hh:mm:ss".
std::string FormatFrameTime(const hx::LocalTime& t);
// "%.2d %%".
std::string FormatPercent(uint16_t percent);
// "CH 1", "CH 2", else empty.
std::string ChannelName(uint8_t channel);
// 0x00BBGGRR to a colour.
QColor ColourFromRef(uint32_t ref);
