#pragma once
// The JPEG library of both programs: one properties record per job, four calls,
// each failure a non-zero result. Decoding writes only inside the caller's pixel
// memory, whatever the JPEG data say.
#include <cstddef>
#include <cstdint>
#include <string>

namespace hx
{

enum class JpegMode : int {
    ReadHeader = 1,     // width, height, channels and colour space of the JPEG in memory
    ReadImage = 3,      // the whole JPEG in memory into the pixel memory
    WriteImageFile = 8, // the whole pixel memory into the named JPEG file
};

// Colour spaces of a JPEG and colour orders of pixel memory.
enum class JpegColor : int {
    Unknown = 0,
    Gray = 1, // one byte a pixel
    Bgr = 2,  // three bytes a pixel: blue, green, red
    Rgb = 3,
    YCbCr = 4,
    Cmyk = 5,
    Ycck = 6,
};

// Results. 0 is success; every failure is one of the negative values.
constexpr int JPEG_OK = 0;
constexpr int JPEG_ERR_ARGUMENT = -1;    // a field of the record is missing or inconsistent
constexpr int JPEG_ERR_DATA = -2;        // the codec found the JPEG corrupt, truncated or not a JPEG
constexpr int JPEG_ERR_UNSUPPORTED = -3; // a colour space or channel count this library does not convert
constexpr int JPEG_ERR_CAPACITY = -4;    // the picture would not fit the pixel memory
constexpr int JPEG_ERR_FILE = -5;        // the output file could not be written whole
constexpr int JPEG_ERR_CODEC = -6;       // the codec could not be set up or failed to encode

struct JpegProperties {
    JpegProperties() = default;
    ~JpegProperties();
    // Holds codec state released by JpegFree; a copy would release it twice.
    JpegProperties(const JpegProperties&) = delete;
    JpegProperties& operator=(const JpegProperties&) = delete;

    // JPEG held in memory (read).
    const uint8_t* jpegBytes = nullptr;
    size_t jpegSize = 0;
    // JPEG file (write).
    std::string jpegFile;
    // JPEG description: read by ReadHeader, set to the picture's size before a write.
    int jpegWidth = 0;
    int jpegHeight = 0;
    int jpegChannels = 0;
    JpegColor jpegColor = JpegColor::Unknown;

    // Pixel memory: rows from the top, `pixelsPadding` bytes after each row.
    uint8_t* pixels = nullptr;
    size_t pixelsCapacity = 0; // bytes the decoder may write at `pixels`
    int pixelsWidth = 0;
    int pixelsHeight = 0; // positive: the first row in memory is the top row
    int pixelsPadding = 0;
    int pixelsChannels = 0; // 3 (Bgr) or 1 (Gray)
    JpegColor pixelsColor = JpegColor::Unknown;

    // Codec instances, made on first use and released by JpegFree.
    void* decoder = nullptr;
    void* encoder = nullptr;
};

// Sets the record to the defaults (3-channel blue-green-red pixels, nothing else).
int JpegInit(JpegProperties* props);
// Releases what the record holds; the last call on every record.
int JpegFree(JpegProperties* props);
// ReadHeader fills jpegWidth/Height/Channels/Color. ReadImage decodes into the pixel
// memory described by the record: its width and height must be the JPEG's, and
// (width * channels + padding) * height must fit pixelsCapacity, else nothing is written.
// A JPEG the codec only warns about (stray bytes before a marker) decodes; one it
// reports as damaged, or whose data end before the end-of-image marker, fails, and
// the rows written before the damage stay in the pixel memory.
int JpegRead(JpegProperties* props, JpegMode mode);
// WriteImageFile encodes 3-channel Bgr pixels (quality 75, 4:2:0) into jpegFile.
// A file that cannot be written whole is removed.
int JpegWrite(JpegProperties* props, JpegMode mode);

} // namespace hx
