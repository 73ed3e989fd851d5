/*
 * Builds each file's bytes in memory with little-endian helpers, then hands the whole buffer to
 * one writer that opens, writes and flushes the file. WriteBmp24 and WriteAlarmWave each lay out a
 * fixed header followed by their samples. ReadBmpHeader reads the bitmap fields back at the same
 * offsets the writer uses, so a caller can check a file it has just written.
 */
#include "SkinFiles.h"

#include <QFile>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

namespace hxskin
{
namespace
{

void Put16(std::vector<uint8_t>& b, uint32_t v)
{
    // Least significant byte first: Put16(b, 0x1234) appends 0x34, then 0x12; bits above 16 are
    // dropped.
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}

void Put32(std::vector<uint8_t>& b, uint32_t v)
{
    // Low half first keeps the whole 32-bit value little-endian.
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

bool WriteAll(const QString& path, const std::vector<uint8_t>& bytes)
{
    QFile f(path);
    // Truncate makes a shorter new file replace every byte of an older one.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
    // True only if every byte was written and the flush succeeded, so a partial write counts as a
    // failure.
    return f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size())) ==
               qint64(bytes.size()) &&
           f.flush();
}

uint32_t Get32(const uint8_t* p)
{
    // The top byte is widened before its shift so that it does not land in the sign bit of the int
    // an unsigned char promotes to.
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}

} // namespace

bool WriteBmp24(const QImage& source, const QString& path)
{
    // After the conversion every scan line is an array of QRgb, whatever the source format.
    const QImage img = source.convertToFormat(QImage::Format_RGB32);
    const int w = img.width(), h = img.height();
    if (w <= 0 || h <= 0) return false;
    // Rows are padded to a multiple of four bytes: a width of 26 gives 78 bytes, which round up to
    // 80.
    const uint32_t stride = (uint32_t(w) * 3 + 3) & ~3u;
    const uint32_t pixels = stride * uint32_t(h);
    std::vector<uint8_t> b;
    b.reserve(54 + pixels);
    b.push_back('B');
    b.push_back('M');
    // The file size is the 14-byte file header, plus the 40-byte info header, plus the rows. For
    // 26 by 26 that is 54 + 2080.
    Put32(b, 54 + pixels);
    Put32(b, 0);
    Put32(b, 54);
    Put32(b, 40); // info header
    Put32(b, uint32_t(w));
    Put32(b, uint32_t(h)); // positive: rows bottom-up
    Put16(b, 1);
    Put16(b, 24);
    Put32(b, 0); // no compression
    Put32(b, pixels);
    Put32(b, 2835); // 72 dpi
    Put32(b, 2835);
    Put32(b, 0);
    Put32(b, 0);
    // Scan lines go out from the last one up, which matches the positive height.
    for (int y = h - 1; y >= 0; --y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(img.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            // Each pixel is stored as blue, green, red.
            b.push_back(uint8_t(qBlue(row[x])));
            b.push_back(uint8_t(qGreen(row[x])));
            b.push_back(uint8_t(qRed(row[x])));
        }
        for (uint32_t pad = uint32_t(w) * 3; pad < stride; ++pad)
            b.push_back(0);
    }
    return WriteAll(path, b);
}

bool ReadBmpHeader(const QString& path, int* width, int* height, int* bitsPerPixel)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray head = f.read(54);
    // Only the 54 header bytes are read. The width is at byte 18, the height at 22 and the bit
    // count at 28, the offsets WriteBmp24 uses. On false the outputs are left untouched.
    if (head.size() < 54 || head[0] != 'B' || head[1] != 'M') return false;
    const auto* p = reinterpret_cast<const uint8_t*>(head.constData());
    *width = int(Get32(p + 18));
    *height = int(Get32(p + 22));
    *bitsPerPixel = p[28] | (p[29] << 8);
    return true;
}

bool WriteAlarmWave(const QString& path)
{
    constexpr uint32_t rate = 8000;
    constexpr int samples = int(rate); // one second
    constexpr int toneLen = int(rate / 8);
    constexpr int fade = 80; // 10 ms ramps keep the tone changes free of clicks
    std::vector<uint8_t> b;
    b.reserve(44 + samples * 2);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts everything after its own eight bytes: 36 header bytes plus the data.
    Put32(b, 36 + samples * 2);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    Put32(b, 16);
    Put16(b, 1); // PCM
    Put16(b, 1); // mono
    Put32(b, rate);
    Put32(b, rate * 2);
    Put16(b, 2);
    Put16(b, 16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    Put32(b, samples * 2);
    double phase = 0;
    for (int i = 0; i < samples; ++i) {
        const int inTone = i % toneLen;
        // The sample index divided by the tone length picks the tone: samples 0–999 at 880 Hz,
        // 1000–1999 at 660 Hz, and so on, eight tones in all.
        const double freq = (i / toneLen) % 2 ? 660.0 : 880.0;
        // The phase carries on across tone changes, so the wave has no jump where the frequency
        // switches.
        phase += 2 * std::numbers::pi * freq / rate;
        double env = 1.0;
        // The envelope ramps over the first and last 80 samples of each tone. Sample 40 of a tone
        // gets 0.5, and the tone's last sample gets 0.
        if (inTone < fade)
            env = double(inTone) / fade;
        else if (inTone >= toneLen - fade)
            env = double(toneLen - 1 - inTone) / fade;
        // A little third harmonic gives the tone the edge of a siren without harshness.
        const double v = 0.95 * env * (std::sin(phase) + 0.25 * std::sin(3 * phase));
        // The two sines together never exceed 1.25 in size, so dividing by 1.25 and scaling by
        // 0.95 keeps every sample inside the int16 range.
        Put16(b, uint16_t(int16_t(std::lround(v * 32767 / 1.25))));
    }
    return WriteAll(path, b);
}

} // namespace hxskin
