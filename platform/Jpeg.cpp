#include "platform/Jpeg.h"

#include <cstdio>
#include <limits>
#include <sys/stat.h>
#include <turbojpeg.h>
#include <unistd.h>

namespace hx
{

namespace
{

constexpr int kDefaultQuality = 75;
constexpr int kDefaultSubsampling = TJSAMP_420;
// The scan limit bounds the work of a hostile progressive JPEG.
constexpr int kDecodeFlags = TJFLAG_LIMITSCANS;

// A codec call that failed only with a warning (stray bytes before a marker, a
// damaged stretch of entropy data) decoded the whole picture: it stands, as a
// frame from a device with a small defect should still be shown and recorded.
// Data that end before the end-of-image marker are missing, not defective: the
// codec makes up the rest, so such a frame fails.
bool OnlyWarned(tjhandle codec, const JpegProperties& p)
{
    if (tjGetErrorCode(codec) != TJERR_WARNING) return false;
    return p.jpegSize >= 2 && p.jpegBytes[p.jpegSize - 2] == 0xFF && p.jpegBytes[p.jpegSize - 1] == 0xD9;
}

void ReleaseCodecs(JpegProperties& p, bool* failed)
{
    if (p.decoder) {
        if (tjDestroy(p.decoder) != 0 && failed) *failed = true;
        p.decoder = nullptr;
    }
    if (p.encoder) {
        if (tjDestroy(p.encoder) != 0 && failed) *failed = true;
        p.encoder = nullptr;
    }
}

JpegColor ColorOf(int tjColorspace)
{
    switch (tjColorspace) {
    case TJCS_GRAY:
        return JpegColor::Gray;
    case TJCS_RGB:
        return JpegColor::Rgb;
    case TJCS_YCbCr:
        return JpegColor::YCbCr;
    case TJCS_CMYK:
        return JpegColor::Cmyk;
    case TJCS_YCCK:
        return JpegColor::Ycck;
    default:
        return JpegColor::Unknown;
    }
}

int ChannelsOf(JpegColor c)
{
    switch (c) {
    case JpegColor::Gray:
        return 1;
    case JpegColor::Rgb:
    case JpegColor::YCbCr:
        return 3;
    case JpegColor::Cmyk:
    case JpegColor::Ycck:
        return 4;
    default:
        return 0;
    }
}

struct Header {
    int width = 0;
    int height = 0;
    JpegColor color = JpegColor::Unknown;
};

int ReadJpegHeader(JpegProperties& p, Header& h)
{
    if (!p.jpegBytes || p.jpegSize == 0 || p.jpegSize > std::numeric_limits<unsigned long>::max())
        return JPEG_ERR_ARGUMENT;
    if (!p.decoder) {
        p.decoder = tjInitDecompress();
        if (!p.decoder) return JPEG_ERR_CODEC;
    }
    int subsampling = 0;
    int colorspace = -1;
    if (tjDecompressHeader3(p.decoder, p.jpegBytes, static_cast<unsigned long>(p.jpegSize), &h.width,
                            &h.height, &subsampling, &colorspace) != 0 &&
        !OnlyWarned(p.decoder, p))
        return JPEG_ERR_DATA;
    if (h.width <= 0 || h.height <= 0) return JPEG_ERR_DATA;
    h.color = ColorOf(colorspace);
    return JPEG_OK;
}

int DecodeImage(JpegProperties& p)
{
    Header h;
    // The header is read again: the bytes may not be the ones ReadHeader saw.
    if (int r = ReadJpegHeader(p, h); r != JPEG_OK) return r;

    int format;
    if (p.pixelsChannels == 3 && p.pixelsColor == JpegColor::Bgr)
        format = TJPF_BGR;
    else if (p.pixelsChannels == 1 && p.pixelsColor == JpegColor::Gray)
        format = TJPF_GRAY;
    else
        return JPEG_ERR_UNSUPPORTED;
    // The codec converts only grey, YCbCr and RGB JPEGs to these pixels.
    if (ChannelsOf(h.color) != 1 && ChannelsOf(h.color) != 3) return JPEG_ERR_UNSUPPORTED;

    if (!p.pixels || p.pixelsPadding < 0) return JPEG_ERR_ARGUMENT;
    if (p.pixelsWidth != h.width || p.pixelsHeight != h.height) return JPEG_ERR_ARGUMENT;

    // Checked before the codec allocates anything for the picture.
    const uint64_t pitch = uint64_t(h.width) * uint64_t(p.pixelsChannels) + uint64_t(p.pixelsPadding);
    const uint64_t bytes = pitch * uint64_t(h.height);
    if (bytes > p.pixelsCapacity) return JPEG_ERR_CAPACITY;
    if (pitch > uint64_t(std::numeric_limits<int>::max())) return JPEG_ERR_CAPACITY;

    if (tjDecompress2(p.decoder, p.jpegBytes, static_cast<unsigned long>(p.jpegSize), p.pixels, h.width,
                      static_cast<int>(pitch), h.height, format, kDecodeFlags) != 0 &&
        !OnlyWarned(p.decoder, p))
        return JPEG_ERR_DATA;
    return JPEG_OK;
}

bool WriteWhole(const std::string& path, const unsigned char* data, unsigned long size)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    struct stat st {
    };
    const bool regular = ::fstat(fileno(f), &st) == 0 && S_ISREG(st.st_mode);
    bool ok = std::fwrite(data, 1, size, f) == size;
    ok = (std::fclose(f) == 0) && ok;
    // A partial snapshot is worse than none; only a regular file is removed.
    if (!ok && regular) ::unlink(path.c_str());
    return ok;
}

int EncodeToFile(JpegProperties& p)
{
    if (p.jpegFile.empty() || !p.pixels) return JPEG_ERR_ARGUMENT;
    if (p.pixelsChannels != 3 || p.pixelsColor != JpegColor::Bgr) return JPEG_ERR_UNSUPPORTED;
    if (p.pixelsWidth <= 0 || p.pixelsHeight <= 0 || p.pixelsPadding < 0) return JPEG_ERR_ARGUMENT;
    // No scaling on the way out: the JPEG is the picture's size.
    if (p.jpegWidth != p.pixelsWidth || p.jpegHeight != p.pixelsHeight) return JPEG_ERR_ARGUMENT;
    const uint64_t pitch = uint64_t(p.pixelsWidth) * 3u + uint64_t(p.pixelsPadding);
    if (pitch > uint64_t(std::numeric_limits<int>::max())) return JPEG_ERR_ARGUMENT;

    if (!p.encoder) {
        p.encoder = tjInitCompress();
        if (!p.encoder) return JPEG_ERR_CODEC;
    }
    unsigned char* out = nullptr;
    unsigned long outSize = 0;
    if (tjCompress2(p.encoder, p.pixels, p.pixelsWidth, static_cast<int>(pitch), p.pixelsHeight, TJPF_BGR,
                    &out, &outSize, kDefaultSubsampling, kDefaultQuality, 0) != 0) {
        tjFree(out);
        return JPEG_ERR_CODEC;
    }
    const bool written = WriteWhole(p.jpegFile, out, outSize);
    tjFree(out);
    return written ? JPEG_OK : JPEG_ERR_FILE;
}

} // namespace

JpegProperties::~JpegProperties()
{
    ReleaseCodecs(*this, nullptr);
}

int JpegInit(JpegProperties* props)
{
    if (!props) return JPEG_ERR_ARGUMENT;
    JpegProperties& p = *props;
    ReleaseCodecs(p, nullptr);
    p.jpegBytes = nullptr;
    p.jpegSize = 0;
    p.jpegFile.clear();
    p.jpegWidth = p.jpegHeight = p.jpegChannels = 0;
    p.jpegColor = JpegColor::Unknown;
    p.pixels = nullptr;
    p.pixelsCapacity = 0;
    p.pixelsWidth = p.pixelsHeight = p.pixelsPadding = 0;
    p.pixelsChannels = 3;
    p.pixelsColor = JpegColor::Bgr;
    return JPEG_OK;
}

int JpegFree(JpegProperties* props)
{
    if (!props) return JPEG_ERR_ARGUMENT;
    bool failed = false;
    ReleaseCodecs(*props, &failed);
    return failed ? JPEG_ERR_CODEC : JPEG_OK;
}

int JpegRead(JpegProperties* props, JpegMode mode)
{
    if (!props) return JPEG_ERR_ARGUMENT;
    JpegProperties& p = *props;
    switch (mode) {
    case JpegMode::ReadHeader: {
        Header h;
        if (int r = ReadJpegHeader(p, h); r != JPEG_OK) return r;
        p.jpegWidth = h.width;
        p.jpegHeight = h.height;
        p.jpegChannels = ChannelsOf(h.color);
        p.jpegColor = h.color;
        return JPEG_OK;
    }
    case JpegMode::ReadImage:
        return DecodeImage(p);
    default:
        return JPEG_ERR_ARGUMENT;
    }
}

int JpegWrite(JpegProperties* props, JpegMode mode)
{
    if (!props) return JPEG_ERR_ARGUMENT;
    if (mode != JpegMode::WriteImageFile) return JPEG_ERR_ARGUMENT;
    return EncodeToFile(*props);
}

} // namespace hx
