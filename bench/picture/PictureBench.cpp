// Decode time per live frame beside TurboJPEG's own decode of the same bytes (the
// limit), and line doubling in its plain and SIMD forms.
#include "viewer/JpegPicture.h"
#include "viewer/LineDoubling.h"

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace
{

// Frames of another encoder at the stream's sizes (tests/data/jpeg/README.md).
const char* const kFrames[] = {"704x288", "704x240", "352x288", "352x240"};

// Reads a whole test frame as bytes. A missing file ends the process with status 1 before any
// benchmark runs, because Register calls this during static initialisation.
std::vector<uint8_t> Frame(const std::string& size)
{
    const std::string path = std::string(HX_SOURCE_DIR) + "/tests/data/jpeg/frame" + size + ".jpg";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "missing %s\n", path.c_str());
        std::exit(1);
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void DecodeJpegPicture(benchmark::State& state, const std::vector<uint8_t>& jpeg)
{
    // Static, so one CJpegPicture serves every frame size and every iteration; the timing covers
    // repeated decodes into the same object, not its construction.
    static CJpegPicture picture;
    for (auto _ : state) {
        if (!picture.DecodeJpegBuffer(jpeg.data(), jpeg.size())) {
            state.SkipWithError("decode failed");
            break;
        }
        // Keeps the compiler from treating the decoded picture's writes as unused and dropping the
        // decode.
        benchmark::ClobberMemory();
    }
    // Items are frames, so the report reads as frames decoded per second; the label gives the
    // compressed size of the input.
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(std::to_string(jpeg.size()) + " bytes");
}

// The codec alone: one handle for the whole run, straight into blue-green-red rows.
void DecodeTurboJpeg(benchmark::State& state, const std::vector<uint8_t>& jpeg)
{
    // The handle, the header read and the output buffer come before the loop, so only
    // tjDecompress2 is timed.
    tjhandle h = tjInitDecompress();
    int w = 0, rows = 0, sub = 0, cs = 0;
    tjDecompressHeader3(h, jpeg.data(), jpeg.size(), &w, &rows, &sub, &cs);
    // Three bytes a pixel for TJPF_BGR: a 704x288 frame needs 704 * 288 * 3 = 608,256 bytes.
    std::vector<uint8_t> out(size_t(w) * rows * 3);
    for (auto _ : state) {
        // Pitch 0 means rows packed at width * 3 bytes; flags 0 asks for the codec's default
        // decode.
        if (tjDecompress2(h, jpeg.data(), jpeg.size(), out.data(), w, 0, rows, TJPF_BGR, 0) != 0) {
            state.SkipWithError(tjGetErrorStr2(h));
            break;
        }
        benchmark::ClobberMemory();
    }
    tjDestroy(h);
    state.SetItemsProcessed(state.iterations());
    state.SetLabel(std::to_string(jpeg.size()) + " bytes");
}

// A source field and its doubled height; every entry in kDoublings keeps the width and doubles the
// rows.
struct DoublingSize {
    uint32_t width, srcRows, outRows;
};
const DoublingSize kDoublings[] = {{.width = 704, .srcRows = 288, .outRows = 576},
                                   {.width = 704, .srcRows = 240, .outRows = 480},
                                   {.width = 640, .srcRows = 240, .outRows = 480}};

using Doubler = int (*)(const uint8_t*, uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t);

void Doubling(benchmark::State& state, Doubler fn, DoublingSize s)
{
    // The source is filled from a fixed-seed generator, so every run doubles the same bytes; both
    // buffers are made outside the timed loop.
    std::vector<uint8_t> src(size_t(s.width) * 3 * s.srcRows);
    std::mt19937 rng(1);
    for (auto& b : src)
        b = uint8_t(rng());
    std::vector<uint8_t> dst(size_t(s.width) * 3 * s.outRows);
    for (auto _ : state) {
        // The same width is passed for source and output, so only the row count changes.
        fn(src.data(), dst.data(), s.width, s.srcRows, s.width, s.outRows);
        // Together with ClobberMemory this keeps the writes to dst counted as needed work.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    // Bytes of the doubled picture written per second.
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(dst.size()));
}

// Each frame size gets a pair (CJpegPicture and tjDecompress2) and each doubling size a pair
// (plain and SIMD), with names such as Decode/704x288/CJpegPicture and
// LineDoubling/704x288->704x576/simd.
int Register()
{
    for (const char* size : kFrames) {
        const auto jpeg = Frame(size);
        // RegisterBenchmark keeps its own copy of the extra arguments, so each benchmark still has
        // the frame after `jpeg` goes out of scope.
        benchmark::RegisterBenchmark((std::string("Decode/") + size + "/CJpegPicture").c_str(),
                                     DecodeJpegPicture, jpeg)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark((std::string("Decode/") + size + "/tjDecompress2").c_str(),
                                     DecodeTurboJpeg, jpeg)
            ->Unit(benchmark::kMicrosecond);
    }
    for (const DoublingSize& s : kDoublings) {
        const std::string name = std::to_string(s.width) + "x" + std::to_string(s.srcRows) + "->" +
                                 std::to_string(s.width) + "x" + std::to_string(s.outRows);
        benchmark::RegisterBenchmark(("LineDoubling/" + name + "/plain").c_str(), Doubling,
                                     InterpolateFieldLines, s)
            ->Unit(benchmark::kMicrosecond);
        benchmark::RegisterBenchmark(("LineDoubling/" + name + "/simd").c_str(), Doubling,
                                     InterpolateFieldLinesMMX, s)
            ->Unit(benchmark::kMicrosecond);
    }
    return 0;
}

// Initialising this runs Register before main, so BENCHMARK_MAIN finds every benchmark already
// registered; the value itself is not used.
const int kRegistered = Register();

} // namespace

BENCHMARK_MAIN();
