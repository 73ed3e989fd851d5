/*
 * Builds recordings for the player's tests and watches what playback draws. MakeJpeg encodes
 * pictures that can be told apart, and WriteRecording cycles four of them through the record
 * writer, with stamps taken from a given list or spaced by FrameShape. RecordOffsets walks the
 * written records, and Patch overwrites bytes so tests can damage a file. RecordingDisplay is a
 * display sink that appends one DrawnFrame per PresentFrame under a mutex and wakes WaitFrames,
 * while ScratchDir supplies a temporary folder.
 */
#pragma once
// Recordings for the player's tests: real JPEG frames from Qt's own encoder,
// written by the recorder's writer, and a display that records what is drawn.
#include "platform/Clock.h"
#include "player/JpegDecoder.h"
#include "player/PlayerDisplay.h"
#include "viewer/RecordFile.h"
#include "viewer/RecordFileWriter.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <unistd.h>
#include <vector>

namespace playertest
{

namespace fs = std::filesystem;

// A JPEG of w x h whose colour and bars tell the frames apart.
inline std::vector<uint8_t> MakeJpeg(int w, int h, int seed)
{
    QImage image(w, h, QImage::Format_RGB32);
    // The seed sets the fill colour: seed 1 gives (37, 91, 128). Blue is always 128.
    image.fill(QColor((seed * 37) % 256, (seed * 91) % 256, 128));
    QPainter p(&image);
    // An 8-pixel white bar at x = (seed * 7) % w, so seed 3 puts it at x 21.
    p.fillRect(QRect((seed * 7) % w, 0, 8, h), Qt::white);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The result of save is not checked, so a failed encode returns an empty vector.
    image.save(&buffer, "JPG", 85);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

struct FrameShape {
    int width = 320;
    int height = 240;
    uint8_t code = 2;
    uint32_t stampStep = 40; // ms between frames; stamps start at 1,000,000
    uint8_t channel = 1;
};

inline hx::LocalTime FrameTime(int n)
{
    // Precedence gives 123 + ((n % 25) * 40 % 1000). For n = 2 that is 123 + 80 = 203 ms, with
    // seconds 7 + 2 / 25 = 7, so 7.203.
    return hx::LocalTime{2004, 11, 4, 18, 10, 5, uint16_t(7 + n / 25), uint16_t(123 + (n % 25) * 40 % 1000)};
}

// Writes `count` frames; returns the path.
inline std::string WriteRecording(const std::string& path, int count, const FrameShape& shape = {},
                                  const std::vector<uint32_t>* stamps = nullptr)
{
    CRecordFileWriter writer(path, CRecordFileWriter::MODE_NEW);
    EXPECT_EQ(writer.Create(1000 * 1000), 0);
    std::vector<std::vector<uint8_t>> pictures;
    // Only four pictures are encoded, and frame i reuses picture i % 4.
    for (int i = 0; i < 4; ++i)
        pictures.push_back(MakeJpeg(shape.width, shape.height, i));
    for (int i = 0; i < count; ++i) {
        const std::vector<uint8_t>& jpeg = pictures[size_t(i) % pictures.size()];
        // A given stamps list must hold at least `count` entries. By default, frame 3 with a step
        // of 40 gets 1000120.
        const uint32_t stamp = stamps ? (*stamps)[size_t(i)] : 1000000 + uint32_t(i) * shape.stampStep;
        EXPECT_EQ(writer.WriteFrame(jpeg.data(), uint32_t(jpeg.size()), shape.code, 5, shape.channel, stamp,
                                    FrameTime(i)),
                  0);
    }
    writer.Close();
    return writer.Path();
}

// Offsets of the frame records of a recording, walked from byte 80.
inline std::vector<uint64_t> RecordOffsets(const std::string& path)
{
    std::vector<uint64_t> out;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return out;
    // The first record starts at 80, and each record advances 80 plus its dw_Length, so a
    // 1000-byte payload at 80 puts the next record at 1160. The walk ends when a header read
    // fails.
    uint64_t at = 80;
    RecFrameHeader h{};
    while (std::fseek(f, long(at), SEEK_SET) == 0 && std::fread(&h, sizeof h, 1, f) == 1) {
        out.push_back(at);
        at += 80 + h.dw_Length;
    }
    std::fclose(f);
    return out;
}

inline void Patch(const std::string& path, uint64_t offset, const void* data, size_t size)
{
    FILE* f = std::fopen(path.c_str(), "r+b");
    // ASSERT_TRUE in a void function returns early. The results of seek and write are not checked.
    ASSERT_TRUE(f);
    std::fseek(f, long(offset), SEEK_SET);
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}

struct DrawnFrame {
    uint32_t frameNumber;
    uint64_t programMs;
    int width;
    int height;
    PlayRect target;
    uint16_t percent;
    uint16_t decodedWidth;
    uint16_t decodedHeight;
};

// The frame sink of the tests: records every drawn frame with its program time.
class RecordingDisplay : public IPlayerDisplay
{
public:
    explicit RecordingDisplay(PlayKernel& k) : m_k(k) {}
    CJpegDecoder& Decoder() override { return m_decoder; }
    hx::CriticalSection& FrameLock() override { return m_lock; }
    uint32_t OsdTextColour() const override { return 0xFFFFFF; }
    uint32_t PercentTextColour() const override { return 0x00F2FF; }
    uint32_t ChannelTextColour() const override { return 0xDDDD10; }
    void SetPlayPercent(uint16_t percent) override { m_percent = percent; }
    void RequestFullScreen() override { ++fullScreens; }
    // Stores the kernel's layout value as it is at each request.
    void RequestRelayout() override { relayouts.push_back(m_k.w_PlayLayout.load()); }
    void InvalidateWindow() override {}
    void InvalidateProgressBar() override {}
    void PresentFrame(const QImage& picture, const PlayRect& target) override
    {
        std::lock_guard g(m_mutex);
        // The frame number and program time are read at the moment of drawing, under m_mutex, so
        // that Frames, Count and WaitFrames see a consistent list.
        frames.push_back({m_k.dw_FrameNumber.load(), hx::Clock::NowMs(), picture.width(), picture.height(),
                          target, m_percent, m_k.w_FrameWidth, m_k.w_FrameHeight});
        m_cv.notify_all();
    }
    // Waits (real time) until `n` frames are drawn; false on time-out.
    bool WaitFrames(size_t n, int ms = 10000)
    {
        std::unique_lock g(m_mutex);
        // The predicate form returns true at once if n frames are already drawn and ignores
        // spurious wakes.
        return m_cv.wait_for(g, std::chrono::milliseconds(ms), [&] { return frames.size() >= n; });
    }
    std::vector<DrawnFrame> Frames()
    {
        std::lock_guard g(m_mutex);
        // Returns a copy, so the caller can inspect it without holding the lock.
        return frames;
    }
    size_t Count()
    {
        std::lock_guard g(m_mutex);
        return frames.size();
    }

    // Unlike frames, these two are not guarded by m_mutex.
    int fullScreens = 0;
    std::vector<uint16_t> relayouts;

private:
    PlayKernel& m_k;
    CJpegDecoder m_decoder;
    hx::CriticalSection m_lock;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<DrawnFrame> frames;
    uint16_t m_percent = 0;
};

// A scratch folder, removed at the end.
struct ScratchDir {
    ScratchDir()
    {
        char tmpl[] = "/tmp/hxplayer-XXXXXX";
        // mkdtemp rewrites the XXXXXX in tmpl, and path copies the result before tmpl goes out of
        // scope.
        path = ::mkdtemp(tmpl);
    }
    ~ScratchDir()
    {
        std::error_code ec;
        // The error_code overload keeps the destructor from throwing.
        fs::remove_all(path, ec);
    }
    std::string File(const std::string& name) const { return path + "/" + name; }
    std::string path;
};

} // namespace playertest
