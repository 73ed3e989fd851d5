// The real program records a 25 fps stream of halvex-devsim on a virtual X
// server and is ended while it writes: by kill -9, by SIGTERM and by the
// window manager's close. Every file keeps whole records only; after SIGTERM
// and the close its header counts every one of them.
#include "support/DevsimProcess.h"
#include "support/RecordingWalk.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#ifdef HX_HAVE_XCB
#include <xcb/xcb.h>
#endif

namespace
{

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The environment of this process with `extra` ("NAME=value") in place of
// any entry of the same name: the first of two equal names would win.
std::vector<std::string> EnvironmentWith(const std::vector<std::string>& extra)
{
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& x : extra)
            replaced |= entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// A program run with an argument vector and extra environment; its standard
// output is returned when it has ended (bounded by `timeoutMs`).
std::string RunTool(const std::vector<std::string>& args, const std::vector<std::string>& env,
                    int timeoutMs = 5000)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<std::string> envText = EnvironmentWith(env);
    std::vector<char*> envp;
    for (std::string& e : envText)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    std::string text;
    if (rc == 0) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            pollfd p{out[0], POLLIN, 0};
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || poll(&p, 1, int(left.count())) <= 0) break;
            char buf[4096];
            const ssize_t n = read(out[0], buf, sizeof buf);
            if (n <= 0) break;
            text.append(buf, size_t(n));
        }
        kill(pid, SIGKILL); // no-op when it has ended
        waitpid(pid, nullptr, 0);
    }
    close(out[0]);
    return text;
}

bool OnPath(const char* tool)
{
    return RunTool({"sh", "-c", std::string("command -v ") + tool}, {}).find(tool) != std::string::npos;
}

// A virtual X server on a display number it picks itself.
class VirtualX
{
public:
    bool Start()
    {
        int fds[2];
        if (pipe(fds) != 0) return false;
        fcntl(fds[0], F_SETFD, FD_CLOEXEC);
        const std::string fd = std::to_string(fds[1]);
        std::vector<std::string> args = {"Xvfb",         "-displayfd", fd,    "-screen", "0",
                                         "1280x1024x24", "-nolisten",  "tcp", "-noreset"};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        const int rc = posix_spawnp(&m_pid, "Xvfb", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[1]);
        std::string number;
        if (rc == 0) {
            pollfd p{fds[0], POLLIN, 0};
            char c = 0;
            while (poll(&p, 1, 10000) > 0 && read(fds[0], &c, 1) == 1 && c != '\n')
                number += c;
        } else {
            m_pid = 0;
        }
        close(fds[0]);
        if (number.empty()) return false;
        m_display = ":" + number;
        return true;
    }
    ~VirtualX()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    const std::string& Display() const { return m_display; }

private:
    pid_t m_pid = 0;
    std::string m_display;
};

struct Window {
    std::string id;
    int width = 0, height = 0;
};

class RecordingEndTest : public ::testing::Test
{
public: // the run helpers below drive it
    static inline std::unique_ptr<VirtualX> s_x;

    static void SetUpTestSuite()
    {
        if (!OnPath("Xvfb") || !OnPath("xdotool")) return;
        s_x = std::make_unique<VirtualX>();
        if (!s_x->Start()) s_x.reset();
    }
    static void TearDownTestSuite() { s_x.reset(); }

    void SetUp() override
    {
        if (!s_x) GTEST_SKIP() << "needs Xvfb and xdotool";
    }

    void TearDown() override { EndRun(); }

    // A scratch program folder and record folder, and a simulator of its own.
    void BeginRun()
    {
        char tmpl[] = "/tmp/hx-recend-XXXXXX";
        m_root = mkdtemp(tmpl);
        m_program = m_root / "program";
        m_records = m_root / "rec";
        fs::create_directories(m_program);
        fs::create_directories(m_records);
        for (const char* f : {"Halvex", "CtrlFile.ini"})
            fs::copy_file(fs::path(HX_BIN_DIR) / f, m_program / f);
        fs::copy(fs::path(HX_BIN_DIR) / "BMP", m_program / "BMP", fs::copy_options::recursive);
        m_sim = std::make_unique<hxtest::DevsimProcess>();
        ASSERT_TRUE(m_sim->Start({"--account", "admin:rec-pw:0", "--life-time", "-1", "--fps", "25",
                                  "--resolution", "352x240", "--video-standard", "N"}));
    }

    void EndRun()
    {
        StopHalvex();
        m_sim.reset();
        std::error_code ignored;
        if (!m_root.empty()) fs::remove_all(m_root, ignored);
        m_root.clear();
        m_main.reset();
        m_file.clear();
    }

    std::vector<std::string> XEnv() const { return {"DISPLAY=" + s_x->Display()}; }

    std::vector<Window> Windows()
    {
        std::vector<Window> out;
        std::istringstream ids(RunTool({"xdotool", "search", "--onlyvisible", "--name", "^Halvex"}, XEnv()));
        for (std::string id; ids >> id;) {
            const std::string g = RunTool({"xdotool", "getwindowgeometry", id}, XEnv());
            Window w{id};
            const size_t at = g.find("Geometry: ");
            if (at == std::string::npos ||
                std::sscanf(g.c_str() + at, "Geometry: %dx%d", &w.width, &w.height) != 2)
                continue; // gone between the two queries
            out.push_back(w);
        }
        return out;
    }

    std::optional<Window> WaitForWindow(const std::function<bool(const Window&)>& which, int ms = 15000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < deadline && HalvexRuns()) {
            for (const Window& w : Windows())
                if (which(w)) return w;
            std::this_thread::sleep_for(100ms);
        }
        return std::nullopt;
    }

    void WriteSettings()
    {
        std::ofstream s(m_program / "Setting.ini", std::ios::binary);
        s << "[KTR409q]\r\nUsername=admin\r\nServerIP=127.0.0.1\r\nServer Name=127.0.0.1\r\nServerPort="
          << m_sim->Port() << "\r\nImage Resolution=2\r\nRecord Path=" << m_records.string()
          << "\r\nSnapshot Path=" << (m_root / "snap").string() << "\r\n";
    }

    bool StartHalvex()
    {
        WriteSettings();
        std::vector<std::string> env = EnvironmentWith(
            {"DISPLAY=" + s_x->Display(), "QT_QPA_PLATFORM=xcb", "SDL_AUDIODRIVER=dummy",
             "HX_MESSAGE_LOG=" + (m_root / "messages.log").string(), "HX_DESKTOP_DIR=" + m_root.string()});
        std::vector<char*> envp;
        for (std::string& e : env)
            envp.push_back(e.data());
        envp.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addchdir_np(&actions, m_program.c_str());
        const std::string log = (m_root / "halvex.log").string();
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_addopen(&actions, 2, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        char* argv[] = {const_cast<char*>("./Halvex"), nullptr};
        const int rc = posix_spawn(&m_halvex, "./Halvex", &actions, nullptr, argv, envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) m_halvex = 0;
        return rc == 0;
    }

    bool HalvexRuns()
    {
        if (m_halvex <= 0) return false;
        if (waitpid(m_halvex, &m_status, WNOHANG) == m_halvex) m_halvex = 0;
        return m_halvex > 0;
    }

    // The exit status once it has ended (bounded); nothing when it has not.
    std::optional<int> WaitHalvex(int ms = 10000)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (HalvexRuns() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        if (m_halvex > 0) return std::nullopt;
        return m_status;
    }

    bool Signal(int signo) { return m_halvex > 0 && kill(m_halvex, signo) == 0; }

    void StopHalvex()
    {
        if (m_halvex > 0) {
            kill(m_halvex, SIGKILL);
            waitpid(m_halvex, nullptr, 0);
            m_halvex = 0;
        }
    }

    std::string Log() const { return hxtest::DevsimProcess::ReadFile((m_root / "halvex.log").string()); }

    std::vector<fs::path> Recordings() const
    {
        std::vector<fs::path> out;
        for (const auto& e : fs::directory_iterator(m_records))
            out.push_back(e.path());
        return out;
    }

    // Logs in through the login dialog, presses the record button and waits
    // until the recording holds at least `frames` whole records.
    void RecordFrames(uint32_t frames)
    {
        ASSERT_TRUE(StartHalvex());
        const auto login = WaitForWindow([](const Window& w) { return w.width == 304 && w.height == 238; });
        ASSERT_TRUE(login) << Log();
        RunTool({"xdotool", "windowfocus", "--sync", login->id}, XEnv());
        RunTool({"xdotool", "type", "--delay", "20", "rec-pw"}, XEnv());
        RunTool({"xdotool", "key", "Return"}, XEnv());
        // The main window: the QVGA or VGA layout of the NTSC stream.
        m_main = WaitForWindow([](const Window& w) { return w.width == 370 || w.width == 722; });
        ASSERT_TRUE(m_main) << Log();
        // The record button: sixth of the toolbar, 26 pixels apart from its first.
        const int x = (m_main->width == 370 ? 180 : 532) + 5 * 26 + 13, y = 35 + 13;
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        std::string file;
        while (file.empty() && std::chrono::steady_clock::now() < deadline && HalvexRuns()) {
            RunTool({"xdotool", "mousemove", "--window", m_main->id, std::to_string(x), std::to_string(y),
                     "click", "1"},
                    XEnv());
            for (int i = 0; i < 20 && file.empty(); ++i) {
                std::this_thread::sleep_for(100ms);
                for (const fs::path& p : Recordings())
                    file = p.string();
            }
        }
        ASSERT_FALSE(file.empty()) << "no recording started\n" << Log();
        ASSERT_EQ(Recordings().size(), 1u);
        m_file = file;
        const auto until = std::chrono::steady_clock::now() + 20s;
        while (hxtest::WalkRecording(m_file).records < frames && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(20ms);
        ASSERT_GE(hxtest::WalkRecording(m_file).records, frames) << Log();
    }

    // What every end must leave: whole records, numbered on, each a JPEG.
    hxtest::RecordingWalk ExpectWholeRecords(uint32_t atLeast)
    {
        const hxtest::RecordingWalk w = hxtest::WalkRecording(m_file);
        EXPECT_TRUE(w.opened);
        EXPECT_GE(w.records, atLeast);
        EXPECT_TRUE(w.indexesInOrder);
        EXPECT_TRUE(w.trailersMatch);
        EXPECT_LE(w.headerCount, w.records);
        return w;
    }

    std::unique_ptr<hxtest::DevsimProcess> m_sim;
    fs::path m_root, m_program, m_records;
    std::string m_file;
    std::optional<Window> m_main;
    pid_t m_halvex = 0;
    int m_status = 0;
};

constexpr int kRuns = 3;
constexpr uint32_t kFrames = 30; // over a second of the stream, past a header rewrite

// A few runs of: log in, record, end the program with `end`, then check its
// exit status and the file it left.
void RepeatEnding(RecordingEndTest& t, const std::function<bool()>& end,
                  const std::function<void(int status, const hxtest::RecordingWalk&)>& check)
{
    for (int run = 0; run < kRuns && !::testing::Test::HasFatalFailure(); ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        ASSERT_NO_FATAL_FAILURE(t.BeginRun());
        ASSERT_NO_FATAL_FAILURE(t.RecordFrames(kFrames + uint32_t(run) * 3));
        ASSERT_TRUE(end());
        const std::optional<int> status = t.WaitHalvex();
        ASSERT_TRUE(status) << "still running\n" << t.Log();
        check(*status, t.ExpectWholeRecords(kFrames));
        t.EndRun();
    }
}

// A closed recording: its header counts every record, and nothing follows them.
void ExpectClosed(const hxtest::RecordingWalk& w)
{
    EXPECT_EQ(w.headerCount, w.records);
    EXPECT_EQ(w.size, w.wholeEnd);
}

TEST_F(RecordingEndTest, KillNineKeepsEveryWholeRecord)
{
    RepeatEnding(
        *this, [&] { return Signal(SIGKILL); },
        [](int, const hxtest::RecordingWalk& w) {
            // Only a write cut by the kill may trail the last whole record.
            EXPECT_LT(w.size - w.wholeEnd, 80u + 65535u);
            // Without a close the header lags by what came after its last rewrite.
            EXPECT_LE(w.records - w.headerCount, 9u);
        });
}

TEST_F(RecordingEndTest, SigtermClosesTheRecordingFirst)
{
    RepeatEnding(
        *this, [&] { return Signal(SIGTERM); },
        [](int status, const hxtest::RecordingWalk& w) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
            ExpectClosed(w);
        });
}

#ifdef HX_HAVE_XCB
// The window manager's close: WM_DELETE_WINDOW to the main window.
bool SendDeleteWindow(const std::string& display, uint32_t window)
{
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return false;
    }
    auto atom = [c](const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
        free(r);
        return a;
    };
    xcb_client_message_event_t e{};
    e.response_type = XCB_CLIENT_MESSAGE;
    e.format = 32;
    e.window = window;
    e.type = atom("WM_PROTOCOLS");
    e.data.data32[0] = atom("WM_DELETE_WINDOW");
    e.data.data32[1] = XCB_CURRENT_TIME;
    // The server drops what it has not read from a client that hung up, so the
    // send is answered before the connection goes; a window it does not know fails.
    xcb_generic_error_t* error = xcb_request_check(
        c, xcb_send_event_checked(c, 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&e)));
    const bool ok = !error && !xcb_connection_has_error(c);
    free(error);
    xcb_disconnect(c);
    return ok;
}

// A window id that no window has: the send must report the server's refusal.
uint32_t UnusedWindowId(const std::string& display)
{
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    const uint32_t id = xcb_connection_has_error(c) ? 0 : xcb_generate_id(c);
    xcb_disconnect(c);
    return id;
}

TEST_F(RecordingEndTest, DeleteWindowSendWaitsForTheServersAnswer)
{
    const uint32_t id = UnusedWindowId(s_x->Display());
    ASSERT_NE(id, 0u);
    EXPECT_FALSE(SendDeleteWindow(s_x->Display(), id));
}

TEST_F(RecordingEndTest, WindowManagersCloseClosesTheRecordingFirst)
{
    RepeatEnding(
        *this, [&] { return SendDeleteWindow(s_x->Display(), uint32_t(std::stoul(m_main->id))); },
        [](int status, const hxtest::RecordingWalk& w) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
            ExpectClosed(w);
        });
}
#endif

} // namespace
