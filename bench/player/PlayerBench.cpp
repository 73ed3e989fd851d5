// The player's engine: drift of 1x playback against the recording's stamps,
// frames drawn per second at the top speed, and the seek walk warm and cold.
// Recordings go to $HX_BENCH_DIR, else a scratch folder under /tmp, and are removed.
#include "platform/Clock.h"
#include "player/JpegDecoder.h"
#include "player/PlayEngine.h"
#include "player/PlayerDisplay.h"
#include "player/SpeedTable.h"
#include "viewer/RecordFileWriter.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

// Made once, on first use: $HX_BENCH_DIR as given, or else a fresh mkdtemp folder. main removes
// only the mkdtemp one, so recordings in $HX_BENCH_DIR stay and are reused by later runs.
const std::string& ScratchFolder()
{
    static std::string folder = [] {
        if (const char* dir = std::getenv("HX_BENCH_DIR")) return std::string(dir);
        char tmpl[] = "/tmp/hx-bench-player-XXXXXX";
        return std::string(mkdtemp(tmpl));
    }();
    return folder;
}

// A JPEG at quality 80: a flat colour taken from the seed with white lines over it. Seed 3, for
// example, fills with (159, 90, 51).
std::vector<uint8_t> Jpeg(int w, int h, int seed)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(QColor((seed * 53) % 256, 90, (seed * 17) % 256));
    QPainter p(&image);
    p.setPen(Qt::white);
    for (int y = 0; y < h; y += 12)
        p.drawLine(0, y, w, (y * 7 + seed * 5) % h);
    p.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 80);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

// An existing file of that name is taken as it is, so a changed frame count or size only takes
// effect once that file is deleted. Otherwise the frames cycle through eight pictures and their
// stamps start at 1,000,000 and rise by `step`: with step 40, frame 2 is stamped 1,000,080.
std::string Recording(const std::string& name, int frames, int w, int h, uint8_t code, uint32_t step)
{
    const std::string path = ScratchFolder() + "/" + name;
    if (std::filesystem::exists(path)) return path;
    std::vector<std::vector<uint8_t>> pictures;
    for (int i = 0; i < 8; ++i)
        pictures.push_back(Jpeg(w, h, i));
    CRecordFileWriter writer(path, CRecordFileWriter::MODE_NEW);
    writer.Create(1000000);
    const hx::LocalTime t{2026, 12, 2, 15, 12, 0, 0, 0};
    for (int i = 0; i < frames; ++i) {
        const auto& jpeg = pictures[size_t(i) % pictures.size()];
        // Every frame carries the same local time; only the stamp advances.
        writer.WriteFrame(jpeg.data(), uint32_t(jpeg.size()), code, 5, 1, 1000000 + uint32_t(i) * step, t);
    }
    writer.Close();
    return writer.Path();
}

// Counts the drawn frames and the real time of the last one.
class CountingDisplay : public IPlayerDisplay
{
public:
    explicit CountingDisplay(PlayKernel& k) : m_k(k) {}
    CJpegDecoder& Decoder() override { return m_decoder; }
    hx::CriticalSection& FrameLock() override { return m_lock; }
    uint32_t OsdTextColour() const override { return 0xFFFFFF; }
    uint32_t PercentTextColour() const override { return 0x00F2FF; }
    uint32_t ChannelTextColour() const override { return 0xDDDD10; }
    void SetPlayPercent(uint16_t) override {}
    void RequestFullScreen() override {}
    void RequestRelayout() override {}
    void InvalidateWindow() override {}
    void InvalidateProgressBar() override {}
    void PresentFrame(const QImage&, const PlayRect&) override
    {
        const auto now = std::chrono::steady_clock::now();
        if (drawn.load() == 1) second = now; // pacing starts with the third frame
        last = now;
        lastFrame = m_k.dw_FrameNumber.load();
        // Incremented after `last` is set, so a thread that sees `drawn` reach its target also
        // sees this call's `last`.
        ++drawn;
    }
    std::atomic<uint32_t> drawn{0};
    std::atomic<uint32_t> lastFrame{0};
    std::chrono::steady_clock::time_point second, last;

private:
    PlayKernel& m_k;
    CJpegDecoder m_decoder;
    hx::CriticalSection m_lock;
};

// Plays `path` until `frames` are drawn.
void Play(PlayKernel& k, CountingDisplay& display, const std::string& path, uint32_t frames, uint8_t speed)
{
    // Buffers, file and header are all set before the engine starts; the speed factor is read from
    // the table at index `speed`.
    k.AllocateBuffers();
    k.h_RecordFile.Open(path);
    ReadRecordHeader(k);
    k.d_SpeedFactor = SpeedTable[speed].factor;
    StartEngine(k, display);
    // The loop polls every millisecond. The figures use the display's own times, so the delay
    // before StopEngine is not counted in them.
    while (display.drawn.load() < frames)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    StopEngine(k);
}

// 25 frames a second for 60 s at speed "1": how far the last frame's drawing
// is from its stamp, counted from the second frame (the first paced one).
void BM_Drift25fps60s(benchmark::State& state)
{
    // From the second frame's draw to the last frame's draw there are 1499 intervals of 40 ms,
    // which is 59,960 ms of stamps; that is why `stamped` uses frames - 2.
    const uint32_t frames = 1501;
    const std::string path = Recording("drift.hxr", int(frames), 352, 240, 3, 40);
    for (auto _ : state) {
        PlayKernel k;
        CountingDisplay display(k);
        Play(k, display, path, frames, kNormalSpeedIndex);
        const double played =
            std::chrono::duration<double, std::milli>(display.last - display.second).count();
        const double stamped = double(frames - 2) * 40;
        state.counters["played_ms"] = played;
        state.counters["stamped_ms"] = stamped;
        // Played 60,020 ms against 59,960 stamped gives a drift of 0.1%.
        state.counters["drift_pct"] = 100.0 * (played - stamped) / stamped;
    }
}
// One iteration, a single 60-second playback. Real time is measured because the engine works on
// other threads.
BENCHMARK(BM_Drift25fps60s)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// Speed "32" draws as fast as the frames decode: frames per second.
void BM_TopSpeed(benchmark::State& state)
{
    const int w = int(state.range(0));
    const int h = int(state.range(1));
    const uint8_t code = w == 352 ? 3 : 6;
    const uint32_t frames = 3000;
    const std::string path = Recording("top" + std::to_string(w) + ".hxr", int(frames), w, h, code, 40);
    for (auto _ : state) {
        PlayKernel k;
        CountingDisplay display(k);
        const auto start = std::chrono::steady_clock::now();
        Play(k, display, path, frames, kSpeedCount - 1);
        // Counted from before setup to the last draw, so buffer allocation, the header read and
        // the first decode are all inside the rate: 3000 frames in 12 s gives 250.
        const double s = std::chrono::duration<double>(display.last - start).count();
        state.counters["frames_per_s"] = double(frames) / s;
    }
}
BENCHMARK(BM_TopSpeed)
    ->Args({352, 240})
    ->Args({704, 288})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The seek walk to frame 6000 of 10,000: `cold` drops the file from the page cache first.
void BM_SeekTo6000(benchmark::State& state)
{
    // Arg 0 runs the warm seek and Arg 1 the cold one.
    const bool cold = state.range(0) != 0;
    const std::string path = Recording("seek.hxr", 10000, 352, 240, 3, 40);
    // The kernel and the open file are made once, outside the loop, so each iteration repeats the
    // same seek on the same kernel.
    PlayKernel k;
    k.h_RecordFile.Open(path);
    ReadRecordHeader(k);
    for (auto _ : state) {
        if (cold) {
            state.PauseTiming();
            ::sync();
            const int fd = ::open(path.c_str(), O_RDONLY);
            ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
            ::close(fd);
            state.ResumeTiming();
        }
        // A false result from SeekToFrame marks the benchmark as errored.
        if (!SeekToFrame(k, 6000)) state.SkipWithError("seek failed");
    }
}
BENCHMARK(BM_SeekTo6000)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The scratch folder is removed only when it was made with mkdtemp.
    if (!std::getenv("HX_BENCH_DIR")) std::filesystem::remove_all(ScratchFolder());
    return 0;
}
