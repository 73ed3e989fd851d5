// Picture stream speed: frames of about 40 KB from halvex-devsim over loopback
// through the receive, compose and show threads into a sink that only hands
// the show buffer back, beside a bare read loop over the same stream (the
// limit). Prints frames per second, MB (10^6 bytes) per second, CPU seconds
// per 1,000 frames and context switches per frame of this process; the
// simulator is a child process and is not counted. It opens sockets, so run
// it in a private network namespace:
//   unshare -n sh -c 'ip link set lo up; build/bench/bench_stream'
// Options: --frames N (measured per run), --warmup N, --runs N, --quality 1-3.
#include "tests/support/DevsimProcess.h"
#include "tests/support/NullDialogLink.h"
#include "tests/support/StreamTestSupport.h"

#include "core/AppKernelObject.h"
#include "core/ConnectionSettings.h"
#include "core/MainDialogLink.h"
#include "devlink/DeviceProtocol.h"
#include "devlink/LoginExchange.h"
#include "devlink/StreamFrameHeader.h"
#include "devlink/StreamThreads.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <netinet/in.h>
#include <string>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace
{

// Run sizes from the command line. Each run shows warmup frames first and then counts frames, so
// one run reads warmup + frames frames in all, by default 500 + 10000.
struct Options {
    uint32_t frames = 10000;
    uint32_t warmup = 500;
    int runs = 3;
    int quality = 1; // 704x288 frames of about 40 KB
};

// One measuring point. A run's result is the difference of two of them; bytes is the received byte
// count at that moment.
struct Snapshot {
    double wall = 0;   // s
    double cpu = 0;    // user + system s of this process
    long switches = 0; // context switches of this process
    uint64_t bytes = 0;
};

// Steady clock in seconds. Its epoch is unspecified, so only differences of two readings mean
// anything.
double WallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

Snapshot Take(uint64_t bytes)
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    // Seconds and microseconds are summed apart. A microsecond sum past 1e6 is still right after
    // the division, e.g. 0.7 s + 0.6 s gives 1,300,000 / 1e6 = 1.3.
    const double cpu =
        double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    // Voluntary and involuntary switches together.
    return {WallSeconds(), cpu, u.ru_nvcsw + u.ru_nivcsw, bytes};
}

struct Result {
    bool ok = false;
    double fps = 0;
    double mbps = 0;
    double cpuPer1000 = 0;
    double switchesPerFrame = 0;
    double frameBytes = 0; // JPEG and header bytes per frame
};

// Turns two snapshots into rates. With no positive wall time the result stays ok = false and zero.
// Example: 10000 frames and 400,000,000 bytes over 5 s give 2000 frames/s, 80 MB/s and 40,000
// bytes a frame; 1.5 CPU s gives 0.15 CPU s per 1000 frames.
Result Measure(const Snapshot& a, const Snapshot& b, uint32_t frames)
{
    Result r;
    const double wall = b.wall - a.wall;
    r.ok = wall > 0;
    if (!r.ok) return r;
    r.fps = frames / wall;
    r.mbps = double(b.bytes - a.bytes) / wall / 1e6;
    r.cpuPer1000 = (b.cpu - a.cpu) / frames * 1000;
    r.switchesPerFrame = double(b.switches - a.switches) / frames;
    r.frameBytes = double(b.bytes - a.bytes) / frames;
    return r;
}

// Logs in on the kernel that g_lpAppKernelObject names, as the login thread does.
bool LogIn(CAppKernelObject& k, uint16_t port, int quality)
{
    g_strServerName = "127.0.0.1";
    g_wServerPort = port;
    g_strUserName = "admin";
    g_strPassword = "admin";
    g_iImageResolution = 1; // full width: 704x288
    k.b_SelectedChannel = 1;
    k.b_ImageQuality = static_cast<uint8_t>(quality);
    // Made only when the kernel has none, so a second login on the same kernel keeps its event.
    if (!k.h_FinishLoginEvent) k.h_FinishLoginEvent = hx::CreateAutoEvent();
    // The login runs on this thread; success is read afterwards from w_LoginResult, where 0 means
    // logged in.
    sendLoginControlCommand(nullptr);
    return k.w_LoginResult == 0;
}

// The main dialog's share of the pipeline without any showing: hand the
// buffer back at once, and take the measuring points from the show thread.
class NullDialog : public hxtest::NullDialogLink
{
public:
    // m_last is the show count that ends the measurement. With warmup 500 and frames 10000, the
    // start point falls on the 500th buffer shown and the end on the 10500th, exactly 10000 frames
    // apart.
    NullDialog(CAppKernelObject& k, uint32_t warmup, uint32_t frames)
        : m_k(k), m_warmup(warmup), m_last(warmup + frames)
    {
    }

    void SQShowImage() override
    {
        // Counts every show call, from the show thread, including the warm-up ones.
        const uint32_t n = ++m_shown;
        if (n == m_warmup || n == m_last) {
            // Taken before the buffer goes back, together with the kernel's received byte count.
            const Snapshot s = Take(m_k.dw_ReceivedBytes.load());
            std::lock_guard g(m_mutex);
            (n == m_warmup ? m_start : m_end) = s;
            if (n == m_last) {
                m_done = true;
                m_cv.notify_all();
            }
        }
        // Set on every call, measured or not.
        m_k.h_FinishShowImageJobEvent->Set();
    }

    bool Wait(int seconds, Snapshot& start, Snapshot& end)
    {
        std::unique_lock lock(m_mutex);
        // The predicate also covers a notify that came before this wait began. False means the end
        // count was not reached in time.
        if (!m_cv.wait_for(lock, std::chrono::seconds(seconds), [&] { return m_done; })) return false;
        start = m_start;
        end = m_end;
        return true;
    }

private:
    CAppKernelObject& m_k;
    const uint32_t m_warmup;
    const uint32_t m_last;
    std::atomic<uint32_t> m_shown{0};
    std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_done = false;
    Snapshot m_start, m_end;
};

Result RunPipeline(uint16_t port, const Options& o)
{
    streamtest::StreamKernel s;
    CAppKernelObject& k = s.k;
    if (!LogIn(k, port, o.quality)) {
        std::fprintf(stderr, "pipeline: login failed (%u)\n", unsigned(k.w_LoginResult));
        return {};
    }
    // The sink is in place before any stream thread starts.
    NullDialog sink(k, o.warmup, o.frames);
    k.lp_MainDialog = &sink;

    // The alarm recording thread's part: take every offer at once.
    hx::ThreadHandle alarm = hx::Worker::Start([&k] {
        while (hx::WaitFor(k.h_AlarmRecordImageRelSemaphore, hx::INFINITE_WAIT) == hx::WAIT_SIGNALLED)
            k.h_AlarmRecordImageSemaphore->Release(1);
    });
    k.h_GetJpegImageThread = hx::Worker::Start(Get_Image_Data_Thread, "stream-get");
    k.h_ComposeImageDataThread = hx::Worker::Start(Compose_Image_Data_Thread, "stream-compose");
    k.h_ShowImageDataThread = hx::Worker::Start(Show_Image_Data_Thread, "stream-show");
    // Set only after all three threads exist.
    k.h_StartToGetJpegImageEvent->Set();

    Snapshot a, b;
    // At most 300 s for warm-up plus measured frames.
    const bool done = sink.Wait(300, a, b);

    k.h_EndofShowImageEvent->Set();
    k.h_EndofGetJpegImageEvent->Set();
    hx::StopThread(k.h_ShowImageDataThread, 500);
    hx::StopThread(k.h_ComposeImageDataThread, 500);
    hx::StopThread(k.h_GetJpegImageThread, 30);
    hx::StopThread(alarm, 0);
    // The kernel's own dialog goes back before the sink leaves scope, so no pointer to the
    // destroyed sink remains.
    k.lp_MainDialog = &s.dialog;
    // The threads are already stopped on this failure path too.
    if (!done) {
        std::fprintf(stderr, "pipeline: the frames did not arrive\n");
        return {};
    }
    return Measure(a, b, o.frames);
}

// The stream read with plain blocking receives of `chunk` bytes; only the
// frame headers are looked at, to count frames.
Result RunBareLoop(uint16_t port, const Options& o, size_t chunk)
{
    // A kernel of its own, named by the global only for the login and the request build, then
    // cleared before it goes out of scope.
    CAppKernelObject k;
    g_lpAppKernelObject = &k;
    const bool loggedIn = LogIn(k, port, o.quality);
    DeviceRequest request{};
    // The stream request that is sent on the new socket after the login.
    CompleteDeviceRequest(request, CMD_GET_IMAGE_STREAM);
    g_lpAppKernelObject = nullptr;
    if (!loggedIn) {
        std::fprintf(stderr, "bare loop: login failed\n");
        return {};
    }

    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(port);
    // A short send counts as failure. MSG_NOSIGNAL keeps a closed peer from raising SIGPIPE.
    if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        send(fd, &request, sizeof request, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof request)) {
        std::fprintf(stderr, "bare loop: cannot open the stream\n");
        close(fd);
        return {};
    }

    // chunk caps how many bytes one receive can return: 1400 or 65536 here.
    std::vector<uint8_t> buffer(chunk);
    uint8_t header[kStreamFrameHeaderSize];
    // headerFill is how much of the current header has been gathered, across receives. skip is how
    // many payload bytes of the current frame are still to pass.
    size_t headerFill = 0, skip = 0;
    uint64_t bytes = 0;
    uint32_t frames = 0;
    const uint32_t last = o.warmup + o.frames;
    Snapshot start, end;
    uint32_t startFrames = 0;
    bool ok = true;
    // Checked once per receive, so the last receive may carry the count a little past last.
    while (frames < last) {
        const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0) {
            ok = false;
            break;
        }
        bytes += static_cast<size_t>(got);
        const uint8_t* p = buffer.data();
        size_t n = static_cast<size_t>(got);
        while (n > 0) {
            if (skip > 0) {
                const size_t t = std::min(skip, n);
                skip -= t, p += t, n -= t;
                // A frame counts once its whole payload has passed.
                if (skip == 0) ++frames;
                continue;
            }
            // A header can straddle two receives; only the bytes still missing are copied.
            const size_t t = std::min(kStreamFrameHeaderSize - headerFill, n);
            std::memcpy(header + headerFill, p, t);
            headerFill += t, p += t, n -= t;
            if (headerFill == kStreamFrameHeaderSize) {
                // Both mark bytes must match; otherwise the parser has lost the frame starts.
                if (header[0] != kStreamFrameMarkByte || header[3] != kStreamFrameMarkByte) {
                    ok = false;
                    n = 0;
                    break;
                }
                // Payload length, low byte first: bytes 0x40, 0x9C give 0x9C40 = 40000.
                skip = header[4] | size_t(header[5]) << 8;
                headerFill = 0;
            }
        }
        if (!ok) break;
        // The start snapshot comes at the end of the first receive that completes the warm-up.
        // start.wall == 0 means not yet taken, and startFrames records the real count then, which
        // can exceed warmup.
        if (frames >= o.warmup && start.wall == 0) {
            start = Take(bytes);
            startFrames = frames;
        }
    }
    // Taken after the receive that reached last, or after a failure.
    end = Take(bytes);
    close(fd);
    if (!ok) {
        std::fprintf(stderr, "bare loop: the stream ended or lost its frame starts\n");
        return {};
    }
    // The snapshots fall on receive boundaries, a few bytes off whole frames.
    return Measure(start, end, frames - startFrames);
}

// Takes a copy to sort. An even count picks the upper middle, e.g. index 2 of 4 values; empty
// gives 0.
double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Series {
    const char* name;
    std::vector<Result> runs;
    // Each field's median is taken on its own, so the figures can come from different runs. ok
    // holds when there was at least one run.
    Result Typical() const
    {
        std::vector<double> fps, mbps, cpu, switches, size;
        for (const Result& r : runs) {
            fps.push_back(r.fps);
            mbps.push_back(r.mbps);
            cpu.push_back(r.cpuPer1000);
            switches.push_back(r.switchesPerFrame);
            size.push_back(r.frameBytes);
        }
        return {!runs.empty(), Median(fps), Median(mbps), Median(cpu), Median(switches), Median(size)};
    }
};

bool ParseOptions(int argc, char** argv, Options& o)
{
    // Reads name and value pairs. An unknown name, a value out of range or a non-number rejects
    // the whole line; strtol gives 0 for a non-number, and every check needs at least 1.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const long v = std::strtol(argv[i + 1], nullptr, 10);
        if (name == "--frames" && v > 0)
            o.frames = static_cast<uint32_t>(v);
        else if (name == "--warmup" && v > 0)
            o.warmup = static_cast<uint32_t>(v);
        else if (name == "--runs" && v > 0)
            o.runs = static_cast<int>(v);
        else if (name == "--quality" && v >= 1 && v <= 3)
            o.quality = static_cast<int>(v);
        else
            return false;
    }
    // An even argc leaves a name without its value, e.g. "--runs" alone gives argc 2, which is
    // rejected.
    return argc % 2 == 1;
}

} // namespace

int main(int argc, char** argv)
{
    Options o;
    if (!ParseOptions(argc, argv, o)) {
        std::fprintf(stderr, "usage: bench_stream [--frames N] [--warmup N] [--runs N] [--quality 1-3]\n");
        return 2;
    }
    hxtest::DevsimProcess sim;
    if (!sim.Start({"--resolution", "704x288", "--fps", "0", "--cycle", "50", "--max-users", "100"})) {
        std::fprintf(stderr, "cannot start %s: %s\n", hxtest::DevsimProcess::Binary().c_str(),
                     sim.Errors().c_str());
        return 1;
    }

    Series bare{"bare read loop, 1400-byte receives", {}};
    Series bareLarge{"bare read loop, 64 KiB receives", {}};
    Series pipeline{"receive, compose and show threads", {}};
    for (int run = 0; run < o.runs; ++run) {
        // Each run takes the three series in turn, so they interleave over time.
        for (Series* s : {&bare, &bareLarge, &pipeline}) {
            const Result r = s == &pipeline ? RunPipeline(sim.Port(), o)
                                            : RunBareLoop(sim.Port(), o, s == &bare ? 1400 : 65536);
            // Any failed run ends the program with status 1.
            if (!r.ok) return 1;
            s->runs.push_back(r);
            std::printf(
                "run %d  %-36s %8.0f frames/s %8.1f MB/s %8.4f CPU s/1000 frames %6.1f switches/frame\n",
                run + 1, s->name, r.fps, r.mbps, r.cpuPer1000, r.switchesPerFrame);
            std::fflush(stdout);
        }
    }

    const Result b = bare.Typical(), l = bareLarge.Typical(), p = pipeline.Typical();
    std::printf(
        "\n704x288 frames of %.1f KB on average (header included), %u frames a run after %u to warm up;"
        " medians of %d runs\n",
        p.frameBytes / 1000, o.frames, o.warmup, o.runs);
    std::printf("%-36s %10s %10s %20s %16s\n", "", "frames/s", "MB/s", "CPU s/1000 frames", "switches/frame");
    for (const auto& [name, r] :
         {std::pair{bare.name, b}, std::pair{bareLarge.name, l}, std::pair{pipeline.name, p}})
        std::printf("%-36s %10.0f %10.1f %20.4f %16.1f\n", name, r.fps, r.mbps, r.cpuPer1000,
                    r.switchesPerFrame);
    // Compared against the 1400-byte bare series. A zero bare figure gives ratio 0, which prints
    // as met. Example: 0.30 / 0.25 = 1.2, met.
    const double ratio = b.cpuPer1000 > 0 ? p.cpuPer1000 / b.cpuPer1000 : 0;
    std::printf("\npipeline CPU per frame: %.2f x the bare loop of the same receive size (goal <= 1.5): %s\n",
                ratio, ratio <= 1.5 ? "met" : "missed");
    std::printf("pipeline rate: %.0f frames/s (goal >= 1000): %s\n", p.fps, p.fps >= 1000 ? "met" : "missed");
    return 0;
}
