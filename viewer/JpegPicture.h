#pragma once
// One decoded JPEG frame as a 24-bit picture (blue, green, red; rows from the top
// down, packed), and its drawing into the video rectangle of a paint target.
#include <cstddef>
#include <cstdint>
#include <memory>

class QPainter;
class QWidget;

namespace hx
{
struct JpegProperties;
}

// The 40-byte device-independent bitmap header the drawing reads the picture's
// shape from: size 40, the width, minus the height (the first row in memory is the
// top row), one plane, 8 bits a channel, no compression, no colour table.
struct PictureHeader {
    uint32_t size = 0;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 0;
    uint16_t bitCount = 0;
    uint32_t compression = 0;
    uint32_t sizeImage = 0;
    int32_t xPelsPerMeter = 0;
    int32_t yPelsPerMeter = 0;
    uint32_t clrUsed = 0;
    uint32_t clrImportant = 0;
};
static_assert(sizeof(PictureHeader) == 40);

class CJpegPicture
{
public:
    static constexpr uint32_t kPixelBufferSize = 3145728;

    CJpegPicture();
    virtual ~CJpegPicture();
    CJpegPicture(const CJpegPicture&) = delete;
    CJpegPicture& operator=(const CJpegPicture&) = delete;

    // Decodes `length` bytes of JPEG data. Grey and colour JPEGs become three bytes a
    // pixel; other channel counts, and pictures larger than the pixel buffer, are
    // refused before anything is decoded. After a failure the picture is empty.
    bool DecodeJpegBuffer(const uint8_t* data, size_t length);

    // Draws the picture stretched into (x, y, width, height) of `dc`, doubling the
    // half-height sizes into the kernel's resize buffer first and painting the
    // hot-point cross while that mode is on; then asks `window` (the owner of the
    // paint target, may be null) to repaint. True when drawn or of a size that is
    // not drawn; false when the painter is not active or the doubling was refused.
    bool DrawPicture(QPainter* dc, int x, int y, int width, int height, QWidget* window = nullptr);

    // The rows a drawing gives: twice a half-height field's (480 for a 640-wide
    // one), the picture's own height for the sizes drawn as decoded, 0 for a size
    // that is not drawn.
    uint32_t DrawnHeight() const;
    // True when the drawing doubles the picture's rows.
    bool Doubles() const;

    // Width, height and channels of the picture, 0 while it is empty; after a
    // doubled drawing the height is the doubled height.
    uint32_t Width() const { return m_dwWidth; }
    uint32_t Height() const { return m_dwHeight; }
    uint32_t Channels() const { return m_dwChannels; }
    const uint8_t* Pixels() const { return m_lpbPixels.get(); }
    uint8_t* Pixels() { return m_lpbPixels.get(); }
    const PictureHeader& Header() const { return *m_pHeader; }

private:
    void Clear();

    // Width x height x channels never exceeds kPixelBufferSize.
    uint32_t m_dwWidth = 0;
    uint32_t m_dwHeight = 0;
    uint32_t m_dwChannels = 0;
    std::unique_ptr<uint8_t[]> m_lpbPixels;
    std::unique_ptr<PictureHeader> m_pHeader;
    // The codec's state, kept from one decode to the next (a live stream decodes
    // every frame); dropped after a failure, so that the next one starts afresh.
    std::unique_ptr<hx::JpegProperties> m_pCodec;
};

// The picture of every live frame shown; the show thread alone uses it.
extern CJpegPicture g_LivePicture;
