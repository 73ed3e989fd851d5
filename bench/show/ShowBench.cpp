// The main window showing a live stream: halvex-devsim streams frames into a
// logged-in main window (offscreen) through the real receive, compose and show
// threads. Prints the process's CPU per shown frame and share of one core, its
// memory over the run, and the delay from the simulator's send (stamped into
// every frame) to the end of the paint that put the frame on the window. Then
// the same at the simulator's full rate: frames received against frames painted.
//
// Beside the 25 fps run, ffplay shows the same frames (kept from that run as one
// MJPEG file) at the same rate and size on the same platform (SDL's offscreen
// driver when Qt's is offscreen, else the same X display), and its CPU over the
// same number of seconds is printed the same way: the figure is a ratio.
//
// HX_BENCH_SECONDS shortens the runs (default 30 s each).
#include "core/AppKernelObject.h"
#include "core/ConnectionSettings.h"
#include "devlink/LoginExchange.h"
#include "devlink/StreamThreads.h"
#include "devsim/SendStamp.h"
#include "platform/Sync.h"
#include "platform/Thread.h"
#include "tests/support/DevsimProcess.h"
#include "tests/support/PipelineKernel.h"
#include "viewer/MirvaneDlg.h"

#include <QApplication>
#include <QEventLoop>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace
{

namespace fs = std::filesystem;

double CpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double RssMegabytes()
{
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

double PeakMegabytes()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return double(u.ru_maxrss) / 1024.0;
}

// The window with two taps: the send stamp of every frame handed to it, and the
// end of every paint that brought a new frame to the window.
class BenchDialog : public CMirvaneDlg
{
public:
    std::atomic<uint32_t> received{0};
    std::vector<std::vector<uint8_t>> kept; // show thread: the frames ffplay shows after the run
    size_t keep = 0;                        // show thread: how many to keep
    std::vector<double> delaysMs;           // GUI thread: send to end of paint
    std::vector<double> windowMs;           // GUI thread: hand-off to the window to end of paint
    uint32_t painted = 0;                   // GUI thread
    bool measuring = false;                 // GUI thread

    ~BenchDialog() override { CloseWorkerLink(); }

    void SQShowImage() override
    {
        CAppKernelObject* k = g_lpAppKernelObject;
        uint64_t stamp = 0;
        if (!k || !devsim::ReadSendStamp(k->lpb_ShowImageBuffer, k->dw_JPEGImageBufferLength, stamp))
            stamp = 0;
        const size_t slot = (FramesDrawn() + 1) % m_stamps.size();
        m_stamps[slot] = stamp;
        m_handOff[slot] = devsim::SendStampNowUs();
        ++received;
        if (k && kept.size() < keep && k->lpb_ShowImageBuffer)
            kept.emplace_back(k->lpb_ShowImageBuffer,
                              k->lpb_ShowImageBuffer + std::min(k->dw_JPEGImageBufferLength,
                                                                CAppKernelObject::kShowImageBufferSize));
        CMirvaneDlg::SQShowImage();
    }

protected:
    void paintEvent(QPaintEvent* event) override
    {
        CMirvaneDlg::paintEvent(event);
        const uint32_t frame = FramesDrawn();
        if (frame == m_lastPainted) return;
        m_lastPainted = frame;
        const uint64_t stamp = m_stamps[frame % m_stamps.size()];
        const uint64_t handOff = m_handOff[frame % m_stamps.size()];
        if (!measuring) return;
        ++painted;
        const uint64_t now = devsim::SendStampNowUs();
        if (stamp) delaysMs.push_back(double(now - stamp) / 1000.0);
        windowMs.push_back(double(now - handOff) / 1000.0);
    }

private:
    std::array<std::atomic<uint64_t>, 64> m_stamps{};
    std::array<std::atomic<uint64_t>, 64> m_handOff{};
    uint32_t m_lastPainted = 0;
};

// A kernel as the start-up leaves it, logged in to the simulator.
std::unique_ptr<CAppKernelObject> MakeKernel(uint16_t port)
{
    auto k = std::make_unique<CAppKernelObject>();
    g_lpAppKernelObject = k.get();
    hxtest::SetUpPipelineKernel(*k);
    k->h_FinishLoginEvent = hx::CreateAutoEvent();
    k->f_MMXSupported = 1;
    k->b_SelectedChannel = 1;
    k->b_ImageQuality = 1;

    g_strServerName = g_strServerIP = "127.0.0.1";
    g_wServerPort = port;
    g_strUserName = g_strPassword = "admin";
    g_iImageResolution = 1;
    sendLoginControlCommand();
    if (k->w_LoginResult != 0) {
        std::fprintf(stderr, "login to the simulator failed (%u)\n", unsigned(k->w_LoginResult.load()));
        std::exit(1);
    }
    // The alarm recording's share of the hand-off: every offer answered.
    CAppKernelObject* raw = k.get();
    k->h_AlarmRecordThread = hx::Worker::Start([raw] {
        while (hx::WaitFor(raw->h_AlarmRecordImageRelSemaphore, hx::INFINITE_WAIT) == hx::WAIT_SIGNALLED)
            raw->h_AlarmRecordImageSemaphore->Release(1);
    });
    k->h_GetJpegImageThread = hx::Worker::Start(Get_Image_Data_Thread, "get");
    k->h_ComposeImageDataThread = hx::Worker::Start(Compose_Image_Data_Thread, "compose");
    k->h_ShowImageDataThread = hx::Worker::Start(Show_Image_Data_Thread, "show");
    return k;
}

void Serve(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double Percentile(std::vector<double> v, double p)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// User and system seconds of another process so far, from /proc; negative once it has gone.
double CpuSecondsOf(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return -1;
    // The fields after the command name (which may hold spaces) start with the state.
    std::istringstream rest(line.substr(line.rfind(')') + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) stime = std::stoull(field);
    }
    return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// ffplay showing `file` (MJPEG) at 25 fps, doubled to 704x576 as the window shows it,
// looping, on the platform this process draws on; CPU counted over `seconds` after the
// same warm-up as ours.
void RunFfplay(const fs::path& file, int seconds)
{
    const std::string path = file.string();
    std::vector<std::string> args = {
        "ffplay",     "-hide_banner", "-loglevel", "error",
        "-nostats",   "-an",          "-f",        "mjpeg",
        "-framerate", "25",           "-loop",     "0",
        "-i",         path,           "-vf",       "scale=704:576:flags=bilinear"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    const char* qpa = std::getenv("QT_QPA_PLATFORM");
    const bool offscreen = qpa && std::string(qpa) == "offscreen";
    ::setenv("SDL_VIDEODRIVER", offscreen ? "offscreen" : "x11", 1);
    ::setenv("SDL_AUDIODRIVER", "dummy", 1);
    pid_t pid = 0;
    if (posix_spawnp(&pid, "ffplay", nullptr, nullptr, argv.data(), environ) != 0) {
        std::printf("\nffplay: not installed (scripts/bench installs ffmpeg)\n");
        return;
    }
    Serve(2000);
    const double cpu0 = CpuSecondsOf(pid);
    const auto wall0 = std::chrono::steady_clock::now();
    Serve(seconds * 1000);
    const double cpu = CpuSecondsOf(pid) - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    if (cpu0 < 0 || cpu < 0) {
        std::printf("\nffplay ended early (status %d)\n", status);
        return;
    }
    const double frames = 25.0 * wall;
    std::printf("\nffplay, the same frames (704x288 shown at 704x576, 25 fps, %s, %.1f s)\n",
                offscreen ? "SDL offscreen" : "SDL x11", wall);
    std::printf("  CPU %.3f s: %.2f ms per frame, %.1f%% of one core\n", cpu, cpu * 1000.0 / frames,
                100.0 * cpu / wall);
    std::fflush(stdout);
}

struct Figures {
    double msPerFrame = 0;
    double shareOfCore = 0;
};

Figures Run(const char* title, const char* fps, int seconds, const fs::path& keepTo = {})
{
    hxtest::DevsimProcess sim;
    if (!sim.Start({"--resolution", "704x288", "--fps", fps})) {
        std::fprintf(stderr, "halvex-devsim did not start: %s\n", sim.Errors().c_str());
        std::exit(1);
    }
    std::unique_ptr<CAppKernelObject> k = MakeKernel(sim.Port());
    auto dlg = std::make_unique<BenchDialog>();
    if (!keepTo.empty()) dlg->keep = 50; // the warm-up's frames, so that keeping costs nothing measured
    dlg->Create();

    Serve(2000); // warm-up: layout, skin, the stream's first frames
    const uint32_t received0 = dlg->received;
    const uint32_t drawn0 = dlg->FramesDrawn();
    const double cpu0 = CpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    dlg->measuring = true;
    std::vector<double> rss;
    for (int s = 0; s < seconds; s += 5) {
        Serve(std::min(5, seconds - s) * 1000);
        rss.push_back(RssMegabytes());
    }
    dlg->measuring = false;
    const double cpu = CpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    const uint32_t received = dlg->received - received0;
    const uint32_t drawn = dlg->FramesDrawn() - drawn0;
    const uint32_t painted = dlg->painted;

    std::printf("\n%s (704x288, %s fps asked, %.1f s, window %dx%d)\n", title, fps, wall, dlg->width(),
                dlg->height());
    std::printf("  frames received %u (%.2f/s), drawn %u, painted %u (%.2f/s)\n", received, received / wall,
                drawn, painted, painted / wall);
    std::printf("  CPU %.3f s: %.2f ms per drawn frame, %.1f%% of one core\n", cpu,
                drawn ? cpu * 1000.0 / drawn : 0.0, 100.0 * cpu / wall);
    std::printf("  send to end of paint: median %.2f ms, p95 %.2f ms, max %.2f ms (%zu frames)\n",
                Percentile(dlg->delaysMs, 0.5), Percentile(dlg->delaysMs, 0.95),
                Percentile(dlg->delaysMs, 1.0), dlg->delaysMs.size());
    std::printf(
        "  of which the window (hand-off to end of paint): median %.2f ms, p95 %.2f ms, max %.2f ms\n",
        Percentile(dlg->windowMs, 0.5), Percentile(dlg->windowMs, 0.95), Percentile(dlg->windowMs, 1.0));
    std::printf("  resident MB every 5 s:");
    for (double m : rss)
        std::printf(" %.1f", m);
    std::printf("; peak %.1f MB\n", PeakMegabytes());
    std::fflush(stdout);

    if (!keepTo.empty()) {
        std::ofstream out(keepTo, std::ios::binary | std::ios::trunc);
        for (const std::vector<uint8_t>& f : dlg->kept)
            out.write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    }
    dlg.reset(); // ends the threads that call into the window
    hx::StopThread(k->h_GetJpegImageThread, 0);
    g_lpAppKernelObject = nullptr;
    k.reset();
    sim.Stop();
    return {drawn ? cpu * 1000.0 / drawn : 0.0, 100.0 * cpu / wall};
}

} // namespace

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    int seconds = 30;
    if (const char* s = std::getenv("HX_BENCH_SECONDS")) seconds = std::max(1, std::atoi(s));

    // The window opens its skin relative to the current directory, as the program does from its folder.
    const fs::path bin = HX_BIN_DIR;
    if (!fs::exists(bin / "BMP") || !fs::exists(hxtest::DevsimProcess::Binary())) {
        std::fprintf(stderr, "build the skin and halvex-devsim first\n");
        return 1;
    }
    fs::current_path(bin);

    const fs::path frames = fs::temp_directory_path() / "halvex-show-frames.mjpeg";
    const Figures ours = Run("25 frames per second", "25", seconds, frames);
    RunFfplay(frames, seconds);
    std::printf("  (Halvex at 25 fps: %.2f ms per frame, %.1f%% of one core)\n", ours.msPerFrame,
                ours.shareOfCore);
    Run("the simulator's full rate", "0", seconds);
    return 0;
}
