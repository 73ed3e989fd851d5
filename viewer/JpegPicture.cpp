#include "viewer/JpegPicture.h"

#include "core/AppKernelObject.h"
#include "platform/Jpeg.h"
#include "platform/UiBridge.h"
#include "viewer/LineDoubling.h"

#include <QImage>
#include <QPainter>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <cstring>

CJpegPicture g_LivePicture;

namespace
{

constexpr uint32_t kOutputChannels = 3;
constexpr uint32_t kMarkerColour = 0xFF0000;

// The largest doubled picture must fit the kernel's resize buffer.
static_assert(704u * 576u * 3u <= CAppKernelObject::kResizeImageBufferSize);
static_assert(704u * 576u * 3u <= CJpegPicture::kPixelBufferSize);

// The 32-bit image `dc` paints on, when the picture of w x h goes into the whole of
// it unchanged: the rows can then be written straight into it, without the
// painter's general path.
QImage* DirectTarget(QPainter* dc, int x, int y, int width, int height, int w, int h)
{
    if (!dc->device() || dc->device()->devType() != QInternal::Image || x != 0 || y != 0 || width != w ||
        height != h || dc->compositionMode() != QPainter::CompositionMode_Source || dc->hasClipping() ||
        !dc->transform().isIdentity())
        return nullptr;
    auto* target = static_cast<QImage*>(dc->device());
    if (target->format() != QImage::Format_RGB32 || target->width() != w || target->height() != h)
        return nullptr;
    return target;
}

void BgrRowsToRgb32(const uint8_t* src, int width, int height, QImage& to)
{
    for (int y = 0; y < height; ++y)
        BgrToRgb32(src + size_t(y) * size_t(width) * 3, reinterpret_cast<uint32_t*>(to.scanLine(y)),
                   uint32_t(width));
}

} // namespace

CJpegPicture::CJpegPicture()
    : m_lpbPixels(std::make_unique_for_overwrite<uint8_t[]>(kPixelBufferSize)),
      m_pHeader(std::make_unique<PictureHeader>()), m_pCodec(std::make_unique<hx::JpegProperties>())
{
    hx::JpegInit(m_pCodec.get());
}

CJpegPicture::~CJpegPicture() = default;

void CJpegPicture::Clear()
{
    m_dwWidth = m_dwHeight = m_dwChannels = 0;
    *m_pHeader = PictureHeader{};
}

bool CJpegPicture::DecodeJpegBuffer(const uint8_t* data, size_t length)
{
    // A failed decode may already have overwritten rows of the old picture, so the
    // picture is empty until this one succeeds.
    Clear();

    hx::JpegProperties& props = *m_pCodec;
    // Every field a decode reads is set here; the codec instance stays.
    auto failed = [&props] {
        hx::JpegInit(&props);
        return false;
    };
    props.jpegBytes = data;
    props.jpegSize = length;
    if (hx::JpegRead(&props, hx::JpegMode::ReadHeader) != hx::JPEG_OK) return failed();

    const uint32_t width = uint32_t(props.jpegWidth);
    const uint32_t height = uint32_t(props.jpegHeight);
    // Grey and YCbCr (or RGB) JPEGs become blue, green, red; four-channel and
    // unknown ones have no conversion to that and are refused.
    if (props.jpegChannels != 1 && props.jpegChannels != 3) return failed();
    // The frame header is the device's word: a size beyond the buffer is refused here.
    if (uint64_t(width) * height * kOutputChannels > kPixelBufferSize) return failed();

    props.pixels = m_lpbPixels.get();
    props.pixelsCapacity = kPixelBufferSize;
    props.pixelsWidth = int(width);
    props.pixelsHeight = int(height);
    props.pixelsPadding = 0;
    props.pixelsChannels = int(kOutputChannels);
    props.pixelsColor = hx::JpegColor::Bgr;
    const bool decoded = hx::JpegRead(&props, hx::JpegMode::ReadImage) == hx::JPEG_OK;
    // The record keeps no pointer into the caller's bytes between decodes.
    props.jpegBytes = nullptr;
    props.jpegSize = 0;
    if (!decoded) return failed();

    m_dwWidth = width;
    m_dwHeight = height;
    m_dwChannels = kOutputChannels;
    PictureHeader& h = *m_pHeader;
    h.size = sizeof(PictureHeader);
    h.width = int32_t(width);
    h.height = -int32_t(height);
    h.planes = 1;
    h.bitCount = uint16_t(kOutputChannels * 8);
    h.compression = 0;
    h.sizeImage = 0;
    h.clrUsed = 0;
    return true;
}

bool CJpegPicture::Doubles() const
{
    return m_dwWidth == 640 || (m_dwWidth == 704 && (m_dwHeight == 240 || m_dwHeight == 288));
}

uint32_t CJpegPicture::DrawnHeight() const
{
    if (Doubles()) return m_dwWidth == 640 ? 480 : m_dwHeight * 2;
    const bool asDecoded = m_dwWidth == 320 || (m_dwWidth == 352 && (m_dwHeight == 240 || m_dwHeight == 288));
    return asDecoded ? m_dwHeight : 0;
}

bool CJpegPicture::DrawPicture(QPainter* dc, int x, int y, int width, int height, QWidget* window)
{
    const bool doubled = Doubles();
    const uint32_t drawnHeight = DrawnHeight();

    if (drawnHeight != 0) {
        // Checked first, so that a drawing that cannot happen changes nothing.
        if (!dc || !dc->isActive()) return false;
        CAppKernelObject* k = g_lpAppKernelObject;
        uint8_t* drawn = m_lpbPixels.get();
        const int w = int(m_dwWidth);
        // Half-height fields; a 640-wide one always yields 480 rows from its first 240.
        const int h = int(drawnHeight);
        uint16_t markerFrames = k && k->b_HotPointMode == 2 ? k->w_MarkerFrames.load() : uint16_t(0);
        QImage* target = DirectTarget(dc, x, y, width, height, w, h);
        if (doubled) {
            uint8_t* resize = k ? k->lpb_ResizeImageBuffer : nullptr;
            if (!resize) return false;
            const bool simd = k->f_MMXSupported != 0;
            if (target && markerFrames == 0) {
                // No cross to paint into the doubled rows: they go straight into the
                // back buffer, one at a time, without the resize buffer.
                if (!InterpolateFieldLinesToRgb32(drawn, target->bits(), size_t(target->bytesPerLine()),
                                                  m_dwWidth, m_dwHeight, m_dwWidth, drawnHeight, simd))
                    return false;
                m_dwHeight = drawnHeight;
                m_pHeader->height = -int32_t(drawnHeight);
                drawn = nullptr;
            } else {
                auto doubler = simd ? InterpolateFieldLinesMMX : InterpolateFieldLines;
                if (!doubler(drawn, resize, m_dwWidth, m_dwHeight, m_dwWidth, drawnHeight)) return false;
                m_dwHeight = drawnHeight;
                m_pHeader->height = -int32_t(drawnHeight);
                drawn = resize;
            }
        }

        if (markerFrames > 0) {
            DrawCrossMarker(drawn, uint16_t(w), uint16_t(h), kMarkerColour, k->w_MarkerX, k->w_MarkerY);
            // The hot-point command may set a new count meanwhile; take off only this frame.
            while (markerFrames > 0 &&
                   !k->w_MarkerFrames.compare_exchange_weak(markerFrames, uint16_t(markerFrames - 1))) {
            }
        }
        if (!drawn) {
            // Already in the back buffer.
        } else if (target) {
            BgrRowsToRgb32(drawn, w, h, *target);
        } else {
            // A view over the rows, no copy.
            const QImage image(static_cast<const uchar*>(drawn), w, h, qsizetype(w) * 3,
                               QImage::Format_BGR888);
            if (image.isNull()) return false;
            dc->drawImage(QRect(x, y, width, height), image);
        }
    }

    if (window) {
        if (hx::IsUiThread()) {
            window->update();
        } else {
            hx::PostToUi([target = QPointer<QWidget>(window)] {
                if (target) target->update();
            });
        }
    }
    return true;
}
