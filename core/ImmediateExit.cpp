#include "core/ImmediateExit.h"

#include "core/AppKernelObject.h"
#include "core/RecordWriterBase.h"
#include "platform/Thread.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <poll.h>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace
{

std::mutex g_exitLock;
std::function<void()> g_manualRecordingCloser;
std::function<void(int)> g_exitHook;
hx::ThreadHandle g_signalWatch;

// A close path stuck behind a writer in a write that never returns must not
// keep an ending process alive: the default action of SIGALRM ends it.
constexpr unsigned kCloseBoundSeconds = 5;

sigset_t EndingSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGINT);
    return set;
}

// Tests stand in for the end: the hook sees the exit code, and as the process
// goes on, the writers take frames again. False when no hook is set.
bool RunExitHook(int exitCode)
{
    std::function<void(int)> hook;
    {
        std::lock_guard guard(g_exitLock);
        hook = g_exitHook;
    }
    if (!hook) return false;
    hook(exitCode);
    std::lock_guard lock(CRecordFileWriterBase::Lock());
    CRecordFileWriterBase::RefuseWrites(false);
    return true;
}

// After the writers are closed: ends the process as that signal would have,
// so the parent sees the true cause.
void EndBySignal(int signo)
{
    if (RunExitHook(128 + signo)) return;
    std::fflush(nullptr);
    std::signal(signo, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signo);
    raise(signo);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr); // the pending signal ends the process here
    std::_Exit(128 + signo);
}

void WatchEndingSignals(int fd)
{
    const int stopFd = hx::CurrentThreadStopFd();
    for (;;) {
        pollfd p[2] = {{fd, POLLIN, 0}, {stopFd, POLLIN, 0}};
        const int n = poll(p, stopFd >= 0 ? 2 : 1, -1);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 || (p[1].revents & POLLIN) || hx::CurrentThreadStopRequested()) break;
        signalfd_siginfo info{};
        if (read(fd, &info, sizeof info) != static_cast<ssize_t>(sizeof info)) continue;
        alarm(kCloseBoundSeconds);
        CloseRecordingWriters();
        EndBySignal(static_cast<int>(info.ssi_signo));
        alarm(0);
    }
    close(fd);
}

} // namespace

void SetManualRecordingCloser(std::function<void()> closer)
{
    std::lock_guard guard(g_exitLock);
    g_manualRecordingCloser = std::move(closer);
}

void CloseRecordingWriters()
{
    // One hold of the writers' lock over the refusal and both closes: a frame
    // is either in a file before its header is rewritten, or never written.
    std::lock_guard lock(CRecordFileWriterBase::Lock());
    CRecordFileWriterBase::RefuseWrites(true);
    if (CAppKernelObject* k = g_lpAppKernelObject) {
        delete k->lp_AlarmRecordFile;
        k->lp_AlarmRecordFile = nullptr;
    }
    std::function<void()> closer;
    {
        std::lock_guard guard(g_exitLock);
        closer = g_manualRecordingCloser;
    }
    if (closer) closer();
}

void ExitProcessAtOnce(int exitCode)
{
    CloseRecordingWriters();
    if (RunExitHook(exitCode)) return;
    // No clean-up: worker threads may still run, so nothing may be destroyed under them.
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

void SetExitProcessHook(std::function<void(int)> hook)
{
    std::lock_guard guard(g_exitLock);
    g_exitHook = std::move(hook);
}

void BlockEndingSignals()
{
    const sigset_t set = EndingSignals();
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

bool StartEndingSignalWatch()
{
    BlockEndingSignals();
    std::lock_guard guard(g_exitLock);
    if (g_signalWatch) return true;
    const sigset_t set = EndingSignals();
    const int fd = signalfd(-1, &set, SFD_CLOEXEC);
    if (fd < 0) return false;
    g_signalWatch = hx::Worker::Start([fd] { WatchEndingSignals(fd); }, "signals");
    if (!g_signalWatch) close(fd);
    return g_signalWatch != nullptr;
}

void StopEndingSignalWatch()
{
    hx::ThreadHandle watch;
    {
        std::lock_guard guard(g_exitLock);
        watch.swap(g_signalWatch);
    }
    if (watch) watch->StopAndJoin();
}
