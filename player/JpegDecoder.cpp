/*
 * Decodes a JPEG into a fixed BGR pixel block, then copies it into the kernel's last-image buffer
 * under the display's frame lock. It renders the picture onto a QImage canvas with optional
 * on-screen text and hands the canvas to the display. DrawFrame needs a successful Decode first,
 * because it reads the width and height Decode sets. RenderKept works only from the kernel's kept
 * copy, its Shown fields and the canvas passed in.
 */
#include "player/JpegDecoder.h"

#include "platform/Jpeg.h"
#include "player/DoubleFieldLines.h"
#include "player/PlayerDisplay.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

namespace
{

// Indexed by resolution code minus one. The flag marks entries whose pictures may arrive as fields
// of half the listed height.
constexpr ResolutionInfo kResolutions[6] = {
    {"VGA", 640, 480, true},     {"QVGA", 320, 240, false},    {"NTSC_CIF", 352, 240, false},
    {"NTSC_D1", 704, 480, true}, {"PAL_CIF", 352, 288, false}, {"PAL_D1", 704, 576, true},
};

// Texts are placed by their top-left corner.
void DrawTextAt(QPainter& painter, int x, int y, const std::string& text)
{
    if (text.empty()) return;
    // drawText takes a baseline, so adding the font's ascent puts the text's top at y.
    painter.drawText(x, y + painter.fontMetrics().ascent(), QString::fromStdString(text));
}

} // namespace

const ResolutionInfo* FindResolution(uint8_t code)
{
    // Codes outside 1 to 6 give null. RenderKept then draws no resolution name and does no field
    // doubling.
    if (code < 1 || code > 6) return nullptr;
    return &kResolutions[code - 1];
}

std::string FormatFrameTime(const hx::LocalTime& t)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2d/%.2d/%.2d  %.2d:%.2d:%.2d", t.wYear, t.wMonth, t.wDay, t.wHour,
                  t.wMinute, t.wSecond);
    return text;
}

std::string FormatPercent(uint16_t percent)
{
    char text[16];
    std::snprintf(text, sizeof text, "%.2d %%", percent);
    return text;
}

std::string ChannelName(uint8_t channel)
{
    if (channel == 1) return "CH 1";
    if (channel == 2) return "CH 2";
    return {};
}

QColor ColourFromRef(uint32_t ref)
{
    // The colour reference keeps red in the low byte, then green, then blue.
    return QColor(ref & 0xFF, (ref >> 8) & 0xFF, (ref >> 16) & 0xFF);
}

// nothrow leaves pixels null when the block cannot be allocated, and Decode then returns false.
CJpegDecoder::CJpegDecoder() : pixels(new (std::nothrow) uint8_t[kDecoderPixelBlockSize]) {}

CJpegDecoder::~CJpegDecoder() = default;

bool CJpegDecoder::Decode(const uint8_t* data, uint32_t length)
{
    if (!pixels || !data || length == 0) return false;
    hx::JpegProperties props;
    if (hx::JpegInit(&props) != hx::JPEG_OK) {
        hx::JpegFree(&props);
        return false;
    }
    props.jpegBytes = data;
    props.jpegSize = length;
    if (hx::JpegRead(&props, hx::JpegMode::ReadHeader) != hx::JPEG_OK) {
        hx::JpegFree(&props);
        return false;
    }
    // Checked in 64 bits before anything is written.
    const uint64_t bytes = uint64_t(uint32_t(props.jpegWidth)) * uint32_t(props.jpegHeight) * 3;
    // A 704x576 frame needs 704*576*3 = 1,216,512 bytes, which must fit in kDecoderPixelBlockSize.
    if (props.jpegWidth <= 0 || props.jpegHeight <= 0 || bytes > kDecoderPixelBlockSize) {
        hx::JpegFree(&props);
        return false;
    }
    props.pixels = pixels.get();
    props.pixelsCapacity = kDecoderPixelBlockSize;
    props.pixelsWidth = props.jpegWidth;
    props.pixelsHeight = props.jpegHeight;
    props.pixelsPadding = 0;
    props.pixelsChannels = 3;
    props.pixelsColor = hx::JpegColor::Bgr;
    if (hx::JpegRead(&props, hx::JpegMode::ReadImage) != hx::JPEG_OK) {
        hx::JpegFree(&props);
        return false;
    }
    const uint32_t w = uint32_t(props.jpegWidth);
    const uint32_t h = uint32_t(props.jpegHeight);
    // width, height and channels change only after a full decode and free. A failed decode leaves
    // the previous frame's size.
    if (hx::JpegFree(&props) != hx::JPEG_OK) return false;
    width = w;
    height = h;
    channels = 3;
    return true;
}

bool CJpegDecoder::DrawFrame(PlayKernel& k, IPlayerDisplay& display, const PlayRect& target, uint16_t percent,
                             uint32_t textColour, uint32_t percentColour, uint32_t channelColour)
{
    const int w = target.Width();
    const int h = target.Height();
    const uint64_t bytes = uint64_t(width) * height * 3;
    // The copy uses the size from the last successful Decode, and it must fit in
    // kPlayImageBufferSize.
    if (w <= 0 || h <= 0 || bytes == 0 || bytes > kPlayImageBufferSize || !k.lpb_LastImage) return false;
    {
        // The image, its size and the Shown fields are changed and rendered under the frame lock.
        // Other users of FrameLock therefore see them as one frame.
        std::lock_guard lock(display.FrameLock());
        std::memcpy(k.lpb_LastImage.get(), pixels.get(), bytes);
        k.w_FrameWidth = static_cast<uint16_t>(width);
        k.w_FrameHeight = static_cast<uint16_t>(height);
        k.st_ShownFrameTime = k.st_FrameTime;
        k.b_ShownResolution = k.b_FrameResolution;
        k.b_ShownChannel = k.b_FrameChannel;
        k.w_ShownPercent = percent;
        if (!RenderKept(k, m_Canvas, QSize(w, h), textColour, percentColour, channelColour)) return false;
    }
    display.PresentFrame(m_Canvas, target);
    return true;
}

bool CJpegDecoder::RenderKept(PlayKernel& k, QImage& canvas, const QSize& size, uint32_t textColour,
                              uint32_t percentColour, uint32_t channelColour)
{
    const uint32_t width = k.w_FrameWidth;
    const uint32_t height = k.w_FrameHeight;
    const int w = size.width();
    const int h = size.height();
    if (width == 0 || height == 0 || w <= 0 || h <= 0 || !k.lpb_LastImage) return false;
    if (canvas.size() != size) canvas = QImage(size, QImage::Format_RGB32);
    if (canvas.isNull()) return false;
    const ResolutionInfo* info = FindResolution(k.b_ShownResolution);
    QPainter painter(&canvas);
    // Only a field of its code's size is doubled; anything else is drawn from
    // the rows it has.
    const bool field = info && info->field && width == info->width && height * 2 == info->height;
    // An NTSC_D1 code with a 704x240 picture is a field and is drawn as 704x480. A 704x480 picture
    // with the same code is drawn as it is.
    k.f_FrameIsField = field;
    const uint8_t* source = k.lpb_LastImage.get();
    uint32_t rows = height;
    if (field) {
        DoubleFieldLines(source, k.lpb_DoubledImage.get(), width, height, width, height * 2);
        source = k.lpb_DoubledImage.get();
        rows = height * 2;
    }
    // The QImage wraps the buffer without copying, using a row stride of width*3 with no padding,
    // as the decoder writes it.
    const QImage picture(source, int(width), int(rows), int(width * 3), QImage::Format_BGR888);
    // Equal sizes draw unscaled; otherwise the picture is stretched to fill w by h.
    if (picture.width() == w && picture.height() == h)
        painter.drawImage(0, 0, picture);
    else
        painter.drawImage(QRect(0, 0, w, h), picture);
    if (k.f_ShowOsd.load()) {
        QFont font("DejaVu Sans");
        font.setPixelSize(12);
        font.setBold(true);
        painter.setFont(font);
        painter.setPen(ColourFromRef(textColour));
        DrawTextAt(painter, 10, 10, FormatFrameTime(k.st_ShownFrameTime));
        DrawTextAt(painter, w - 100, h - 20, k.m_strRecordIP);
        if (info) DrawTextAt(painter, 7, h - 20, info->name);
        painter.setPen(ColourFromRef(channelColour));
        DrawTextAt(painter, w - 40, 10, ChannelName(k.b_ShownChannel));
        painter.setPen(ColourFromRef(percentColour));
        DrawTextAt(painter, w - 90, 10, FormatPercent(k.w_ShownPercent));
    }
    return true;
}
