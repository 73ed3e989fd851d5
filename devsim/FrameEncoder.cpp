/*
 * Encodes BGR test pictures into baseline JPEG frames with libjpeg-turbo, then rebuilds each frame
 * in a fixed layout: SOI, a comment segment holding the send-stamp tag and its digits, SOF0, the
 * other tables, then the scan. Because this layout puts the start-of-frame marker at a known
 * offset, StampSendTime and WriteSofSize can patch bytes at fixed positions. Encode keeps one
 * codec handle and one output buffer across calls. CorruptJpeg works on any frame that Encode
 * made.
 */
#include "devsim/FrameEncoder.h"

#include "devsim/SendStamp.h"

#include <turbojpeg.h>

namespace devsim
{

// The header's fixed kSofOffset must equal SOI plus the stamp segment that Reorder writes. If the
// stamp tag or the digit count changes, the build fails here.
static_assert(kSofOffset == 2 + kSendStampSegmentSize);

namespace
{

constexpr uint8_t kSoi = 0xD8, kSof0 = 0xC0, kSos = 0xDA, kCom = 0xFE, kApp0 = 0xE0;

// Rebuilds the codec's output as SOI, stamp, SOF0, the other tables, scan.
bool Reorder(const uint8_t* in, size_t size, std::vector<uint8_t>& out)
{
    if (size < 4 || in[0] != 0xFF || in[1] != kSoi) return false;
    struct Segment {
        size_t at, length;
        uint8_t marker;
    };
    std::vector<Segment> tables;
    const Segment* sof = nullptr;
    Segment sofSegment{};
    size_t pos = 2;
    size_t scan = 0;
    // Each segment's big-endian length counts its own two length bytes, so 2 is added for the
    // marker. For example, FF DB 00 43 spans 2 + 0x43 = 69 bytes.
    while (pos + 4 <= size) {
        if (in[pos] != 0xFF) return false;
        const uint8_t marker = in[pos + 1];
        const size_t length = 2 + ((size_t(in[pos + 2]) << 8) | in[pos + 3]);
        if (pos + length > size) return false;
        // The walk stops at the scan, and everything from SOS to the end of the codec output (scan
        // data and EOI) is copied unchanged.
        if (marker == kSos) {
            scan = pos;
            break;
        }
        // Only a SOF0 segment counts as the frame header. If the codec writes any other
        // start-of-frame marker, it lands in `tables`, `sof` stays null, and the call fails.
        if (marker == kSof0) {
            sofSegment = {pos, length, marker};
            sof = &sofSegment;
        } else if (marker != kApp0) {
            tables.push_back({pos, length, marker});
        }
        pos += length;
    }
    if (!sof || scan == 0) return false;

    out.clear();
    out.reserve(size + kSendStampSegmentSize);
    out.push_back(0xFF);
    out.push_back(kSoi);
    // The comment segment's length field counts the two length bytes, the tag and the digits, but
    // not the FF FE marker.
    const size_t comLength = 2 + kSendStampTagLength + kSendStampDigits;
    out.push_back(0xFF);
    out.push_back(kCom);
    out.push_back(static_cast<uint8_t>(comLength >> 8));
    out.push_back(static_cast<uint8_t>(comLength & 0xFF));
    out.insert(out.end(), kSendStampTag, kSendStampTag + kSendStampTagLength);
    out.insert(out.end(), kSendStampDigits, '0');
    out.insert(out.end(), in + sof->at, in + sof->at + sof->length);
    for (const Segment& t : tables)
        out.insert(out.end(), in + t.at, in + t.at + t.length);
    out.insert(out.end(), in + scan, in + size);
    return true;
}

} // namespace

FrameEncoder::FrameEncoder() : m_handle(tjInitCompress()) {}

FrameEncoder::~FrameEncoder()
{
    if (m_handle) tjDestroy(m_handle);
}

bool FrameEncoder::Encode(const BgrImage& image, int quality, std::vector<uint8_t>& jpeg)
{
    if (!m_handle || image.width <= 0 || image.height <= 0) return false;
    // tjBufSize gives the worst-case 4:2:0 size. The buffer only ever grows, and TJFLAG_NOREALLOC
    // makes the codec write into it rather than allocate.
    const unsigned long capacity = tjBufSize(image.width, image.height, TJSAMP_420);
    if (m_buffer.size() < capacity) m_buffer.resize(capacity);
    // Quality drops by 10 per try. Quality 75 tries 75, 65 and so on down to 5. Quality 80 stops
    // after 10, because 0 is below 5. A quality below 5 tries nothing and returns false.
    for (int q = quality; q >= 5; q -= 10) {
        unsigned char* out = m_buffer.data();
        unsigned long size = capacity;
        if (tjCompress2(m_handle, image.pixels.data(), image.width, 0, image.height, TJPF_BGR, &out, &size,
                        TJSAMP_420, q, TJFLAG_NOREALLOC) != 0)
            return false;
        if (!Reorder(out, size, jpeg)) return false;
        // The limit is checked on the rebuilt frame, so the stamp segment counts toward
        // kMaxJpegLength.
        if (jpeg.size() <= kMaxJpegLength) return true;
    }
    return false;
}

// `jpeg` must be a frame laid out by Encode, since the digits are written at a fixed offset.
void StampSendTime(uint8_t* jpeg, uint64_t us)
{
    WriteSendStampDigits(jpeg + kSendStampDigitsOffset, us);
}

void WriteSofSize(std::vector<uint8_t>& jpeg, FrameSize size)
{
    // SOF0 holds FF C0, a 2-byte length, a 1-byte precision, then height and width as big-endian
    // 16-bit values at offsets 5–6 and 7–8. A frame without SOF0 at kSofOffset is left unchanged.
    if (jpeg.size() < kSofOffset + 9 || jpeg[kSofOffset] != 0xFF || jpeg[kSofOffset + 1] != kSof0) return;
    jpeg[kSofOffset + 5] = static_cast<uint8_t>(size.height >> 8);
    jpeg[kSofOffset + 6] = static_cast<uint8_t>(size.height & 0xFF);
    jpeg[kSofOffset + 7] = static_cast<uint8_t>(size.width >> 8);
    jpeg[kSofOffset + 8] = static_cast<uint8_t>(size.width & 0xFF);
}

void CorruptJpeg(std::vector<uint8_t>& jpeg)
{
    // Find the scan; everything up to it stays, so the frame still looks like a JPEG.
    size_t pos = 2;
    // The walk also stops at a byte that is not 0xFF or at the end. If no SOS is found, `scanData`
    // falls back to 2, just after SOI.
    while (pos + 4 <= jpeg.size() && jpeg[pos] == 0xFF && jpeg[pos + 1] != kSos)
        pos += 2 + ((size_t(jpeg[pos + 2]) << 8) | jpeg[pos + 3]);
    const size_t scanData =
        pos + 4 <= jpeg.size() ? pos + 2 + ((size_t(jpeg[pos + 2]) << 8) | jpeg[pos + 3]) : 2;
    // Keeps the headers and half the scan data, which also drops EOI. For example, 10000 bytes
    // with scan data starting at 600 keep 600 + 4700 = 5300 bytes.
    const size_t keep = scanData + (jpeg.size() > scanData ? (jpeg.size() - scanData) / 2 : 0);
    jpeg.resize(keep < jpeg.size() ? keep : jpeg.size());
    // Bytes that no entropy-coded segment may hold: a marker the decoder must reject.
    if (jpeg.size() >= scanData + 8) {
        // Depending on the parity of the offsets, this writes FF 01 FF 01 or 01 FF 01 FF. Either
        // way, one FF 01 pair falls inside the four bytes.
        for (size_t i = scanData + 4; i < scanData + 8; ++i)
            jpeg[i] = (i & 1) ? 0x01 : 0xFF;
    }
}

} // namespace devsim
