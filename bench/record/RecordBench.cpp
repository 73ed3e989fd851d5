// Writing speed of recording files: CRecordFileWriter beside a plain sequential
// write of the same bytes (80-byte header, then header + JPEG + header per frame).
// Files go to $HX_BENCH_DIR, else a scratch folder under /tmp, and are removed.
#include "viewer/RecordFileWriter.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// Each iteration writes one whole file of this many frames, and Report multiplies by it.
constexpr uint32_t kFramesPerFile = 1000;

const std::string& ScratchFolder()
{
    static std::string folder = [] {
        if (const char* dir = std::getenv("HX_BENCH_DIR")) return std::string(dir);
        char tmpl[] = "/tmp/hx-bench-record-XXXXXX";
        return std::string(mkdtemp(tmpl));
    }();
    return folder;
}

// The same deterministic payload for both benchmarks, so both write identical bytes. Byte 1 is 131
// and byte 2 is 262 mod 256 = 6.
std::vector<uint8_t> FrameBytes(uint32_t length)
{
    std::vector<uint8_t> b(length);
    for (uint32_t i = 0; i < length; ++i)
        b[i] = uint8_t(i * 131 + (i >> 9));
    return b;
}

void Report(benchmark::State& state, uint32_t length)
{
    const uint64_t frames = uint64_t(state.iterations()) * kFramesPerFile;
    state.SetItemsProcessed(int64_t(frames));
    // Each frame counts as its payload plus two frame headers, and each file adds 80 for its file
    // header. With length 40000 that is 1000 * (40000 + 2 * kRecFrameHeaderSize) + 80 bytes per
    // iteration.
    state.SetBytesProcessed(int64_t(frames * (length + 2 * kRecFrameHeaderSize) + state.iterations() * 80));
    // kIsRate divides by the elapsed time, which gives frames per second.
    state.counters["frames/s"] = benchmark::Counter(double(frames), benchmark::Counter::kIsRate);
}

// One iteration: a file of kFramesPerFile frames, created, written and closed.
void BM_RecordFileWriter(benchmark::State& state)
{
    const uint32_t length = uint32_t(state.range(0));
    const std::vector<uint8_t> frame = FrameBytes(length);
    const std::string path = ScratchFolder() + "/writer.hxr";
    const hx::LocalTime t{2006, 3, 2, 21, 9, 15, 0, 0};
    for (auto _ : state) {
        // The path is unlinked at the end of each iteration, so every MODE_NEW file starts from
        // nothing.
        CRecordFileWriter w(path, CRecordFileWriter::MODE_NEW);
        // A nonzero result from Create is taken as failure, and the benchmark stops.
        if (w.Create(1000) != 0) {
            state.SkipWithError("cannot create the file");
            break;
        }
        for (uint32_t n = 0; n < kFramesPerFile; ++n)
            if (w.WriteFrame(frame.data(), length, 6, 3, 1, 1000 + 40 * n, t) != 0)
                state.SkipWithError("write failed");
        // Close is inside the timing, so any work done at close is counted.
        w.Close();
        state.PauseTiming();
        unlink(path.c_str());
        state.ResumeTiming();
    }
    Report(state, length);
}

// The same bytes, each frame record prepared in one buffer and written with one call.
void BM_PlainSequentialWrite(benchmark::State& state)
{
    const uint32_t length = uint32_t(state.range(0));
    const std::vector<uint8_t> frame = FrameBytes(length);
    // One buffer laid out as frame header, payload, frame header. Only the first four bytes of
    // each header are filled (with the frame number); the rest stay zero.
    std::vector<uint8_t> record(length + 2 * kRecFrameHeaderSize);
    std::memcpy(record.data() + kRecFrameHeaderSize, frame.data(), length);
    // An all-zero file header of the writer's file-header size.
    const uint8_t header[kRecFileHeaderSize] = {};
    const std::string path = ScratchFolder() + "/plain.hxr";
    for (auto _ : state) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        bool ok = fd >= 0 && write(fd, header, sizeof header) == ssize_t(sizeof header);
        for (uint32_t n = 0; ok && n < kFramesPerFile; ++n) {
            // The frame number goes into both headers on every pass, so the header work is part of
            // the timed loop, as it is for the writer.
            std::memcpy(record.data(), &n, sizeof n);
            std::memcpy(record.data() + kRecFrameHeaderSize + length, &n, sizeof n);
            // One write call per frame. A short or failed write clears `ok`, which stops the loop
            // and skips the benchmark.
            ok = write(fd, record.data(), record.size()) == ssize_t(record.size());
        }
        if (fd >= 0) close(fd);
        if (!ok) {
            state.SkipWithError("write failed");
            break;
        }
        state.PauseTiming();
        unlink(path.c_str());
        state.ResumeTiming();
    }
    Report(state, length);
}

BENCHMARK(BM_RecordFileWriter)->Arg(40000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_PlainSequentialWrite)->Arg(40000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Unrecognised arguments end the run with status 1 before any file is written.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::error_code ec;
    // The error_code form, so a failure to remove the folder does not throw at exit.
    if (!std::getenv("HX_BENCH_DIR")) std::filesystem::remove_all(ScratchFolder(), ec);
    return 0;
}
