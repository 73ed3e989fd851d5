/*
 * Runs the simulator as a child process, with pipes to its standard input and output and its error
 * output sent to a file in a scratch folder made for each instance. Spawn builds the arguments and
 * the child's descriptors. ReadLine splits the output pipe into lines under a deadline, and Start,
 * RunToExit and Control all read through it. Stop sends "quit", waits through WaitExit, kills the
 * child if it is still running, and closes both pipes. The destructor calls Stop and then deletes
 * the two files and the folder.
 */
#pragma once
// Runs halvex-devsim from the program folder for a test: on 127.0.0.1 with a
// port it picks, its log and its error output in a scratch folder, its control
// lines on standard input. The destructor stops it; no test leaves one behind.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace hxtest
{

class DevsimProcess
{
public:
    DevsimProcess()
    {
        // mkdtemp fills in the XXXXXX in place; if it fails, m_dir stays empty, so Spawn refuses
        // to run and the destructor deletes nothing.
        std::string pattern =
            std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/devsimXXXXXX";
        if (mkdtemp(pattern.data())) m_dir = pattern;
    }
    ~DevsimProcess()
    {
        Stop();
        // rmdir only removes an empty folder, so both files go first.
        if (!m_dir.empty()) {
            std::remove(LogPath().c_str());
            std::remove(ErrorPath().c_str());
            rmdir(m_dir.c_str());
        }
    }
    DevsimProcess(const DevsimProcess&) = delete;
    DevsimProcess& operator=(const DevsimProcess&) = delete;

    // HX_BIN_DIR must be a string literal, since it is joined to the name at compile time.
    static std::string Binary() { return HX_BIN_DIR "/halvex-devsim"; }
    std::string LogPath() const { return m_dir + "/devsim.log"; }
    std::string ErrorPath() const { return m_dir + "/devsim.err"; }

    // Starts the simulator with `args`, adding --listen 127.0.0.1:0 and --log
    // unless given, and waits for its "listening" line. False when it ends or
    // stays silent first; the lines it printed are in Banner() either way.
    bool Start(std::vector<std::string> args = {})
    {
        if (!Spawn(args)) return false;
        std::string line;
        // Each line gets its own 10 s wait, so the total can run longer; every line read up to the
        // "listening" one is kept in the banner.
        while (ReadLine(line, 10000)) {
            m_banner.push_back(line);
            unsigned port = 0;
            if (std::sscanf(line.c_str(), "listening 127.%*u.%*u.%*u:%u", &port) == 1) {
                m_port = static_cast<uint16_t>(port);
                return true;
            }
            // The control port is only seen if its line comes before the "listening" one.
            if (std::sscanf(line.c_str(), "control 127.0.0.1:%u", &port) == 1)
                m_controlPort = static_cast<uint16_t>(port);
        }
        return false;
    }

    // Starts it for a run that must fail; returns its exit status (-1: it did not end).
    int RunToExit(std::vector<std::string> args)
    {
        if (!Spawn(args)) return -1;
        std::string line;
        // This ends when the output pipe closes and no full line is left, or after 10 s of
        // silence.
        while (ReadLine(line, 10000))
            m_banner.push_back(line);
        return WaitExit(10000);
    }

    uint16_t Port() const { return m_port; }
    uint16_t ControlPort() const { return m_controlPort; }
    const std::vector<std::string>& Banner() const { return m_banner; }

    // One control line on standard input; returns its answer ("ok" or "error ...").
    std::string Control(const std::string& line)
    {
        const std::string text = line + "\n";
        if (write(m_in, text.data(), text.size()) != static_cast<ssize_t>(text.size())) return "(not sent)";
        std::string answer;
        // Any other lines printed before the answer are dropped.
        while (ReadLine(answer, 10000))
            if (answer == "ok" || answer.rfind("error", 0) == 0) return answer;
        return "(no answer)";
    }

    static std::string ReadFile(const std::string& path)
    {
        std::ifstream f(path);
        std::stringstream s;
        s << f.rdbuf();
        return s.str();
    }
    std::string Log() const { return ReadFile(LogPath()); }
    std::string Errors() const { return ReadFile(ErrorPath()); }

    // Asks it to quit (killing it after 5 s) and returns its exit status.
    int Stop()
    {
        // A child that never started or has already ended returns its stored status, which is -1
        // when none was recorded.
        if (m_pid <= 0) return m_status;
        const char quit[] = "quit\n";
        if (m_in >= 0) {
            [[maybe_unused]] const ssize_t n = write(m_in, quit, sizeof quit - 1);
        }
        // A killed child reports -1, not 128 plus the signal.
        if (WaitExit(5000) == -1) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
            m_pid = 0;
            m_status = -1;
        }
        CloseFds();
        return m_status;
    }

private:
    bool Spawn(std::vector<std::string> args)
    {
        if (m_dir.empty()) return false;
        bool hasListen = false, hasLog = false;
        for (const std::string& a : args) {
            hasListen |= a == "--listen";
            hasLog |= a == "--log";
        }
        // Only the exact tokens "--listen" and "--log" count as given; "--listen=..." does not.
        if (!hasListen) args.insert(args.end(), {"--listen", "127.0.0.1:0"});
        if (!hasLog) args.insert(args.end(), {"--log", LogPath()});

        int in[2], out[2];
        // Both ends are close-on-exec; adddup2 copies the child's ends onto 0 and 1 without that
        // flag, so only those copies reach the child.
        if (pipe2(in, O_CLOEXEC) != 0) return false;
        if (pipe2(out, O_CLOEXEC) != 0) {
            close(in[0]);
            close(in[1]);
            return false;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        // Error output is truncated at every start, so it holds only the latest run.
        posix_spawn_file_actions_addopen(&actions, 2, ErrorPath().c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        std::vector<char*> argv;
        const std::string binary = Binary();
        // The argv pointers borrow from binary and args, which outlive the posix_spawn call.
        argv.push_back(const_cast<char*>(binary.c_str()));
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        const int rc = posix_spawn(&m_pid, binary.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        // The parent closes the child's ends so that end-of-file shows on m_out once the child
        // exits.
        close(in[0]);
        close(out[1]);
        m_in = in[1];
        m_out = out[0];
        if (rc != 0) {
            m_pid = 0;
            CloseFds();
            return false;
        }
        return true;
    }

    bool ReadLine(std::string& line, int timeoutMs)
    {
        timespec start{};
        clock_gettime(CLOCK_MONOTONIC, &start);
        for (;;) {
            // Lines already buffered come back before the pipe or the clock is checked, so output
            // left after the pipe closes can still be read.
            const size_t eol = m_pending.find('\n');
            if (eol != std::string::npos) {
                line = m_pending.substr(0, eol);
                m_pending.erase(0, eol + 1);
                return true;
            }
            if (m_out < 0) return false;
            timespec now{};
            clock_gettime(CLOCK_MONOTONIC, &now);
            // Elapsed milliseconds: a start of 1.900 s and a now of 2.100 s give 1000 + (-800) =
            // 200.
            const long spent = (now.tv_sec - start.tv_sec) * 1000 + (now.tv_nsec - start.tv_nsec) / 1000000;
            if (spent >= timeoutMs) return false;
            pollfd p{m_out, POLLIN, 0};
            // A timeout or an interrupted poll loops back to check the deadline again.
            if (poll(&p, 1, static_cast<int>(timeoutMs - spent)) <= 0) continue;
            char buf[4096];
            const ssize_t n = read(m_out, buf, sizeof buf);
            if (n < 0 && errno == EINTR) continue;
            // End of file or an error closes the pipe; a last line with no newline is never
            // returned.
            if (n <= 0) {
                close(m_out);
                m_out = -1;
                continue;
            }
            m_pending.append(buf, static_cast<size_t>(n));
        }
    }

    int WaitExit(int timeoutMs)
    {
        if (m_pid <= 0) return m_status;
        // Polls every 10 ms, so a 5000 ms bound allows 501 checks.
        for (int waited = 0; waited <= timeoutMs; waited += 10) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = 0;
                // Death by a signal maps to 128 plus its number: SIGTERM (15) gives 143.
                m_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
                return m_status;
            }
            usleep(10000);
        }
        return -1;
    }

    void CloseFds()
    {
        if (m_in >= 0) close(m_in);
        if (m_out >= 0) close(m_out);
        m_in = m_out = -1;
    }

    std::string m_dir;
    // 0 means there is no child left to wait for.
    pid_t m_pid = 0;
    int m_status = -1;
    int m_in = -1;
    int m_out = -1;
    // Bytes read after the last newline, kept for the next call.
    std::string m_pending;
    std::vector<std::string> m_banner;
    uint16_t m_port = 0;
    uint16_t m_controlPort = 0;
};

} // namespace hxtest
