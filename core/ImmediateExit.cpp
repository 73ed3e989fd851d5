#include "core/ImmediateExit.h"

#include "core/AppKernelObject.h"
#include "core/RecordWriterBase.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>

namespace
{

std::mutex g_exitLock;
std::function<void()> g_manualRecordingCloser;
std::function<void(int)> g_exitHook;

} // namespace

void SetManualRecordingCloser(std::function<void()> closer)
{
    std::lock_guard guard(g_exitLock);
    g_manualRecordingCloser = std::move(closer);
}

void CloseRecordingWriters()
{
    if (CAppKernelObject* k = g_lpAppKernelObject) {
        std::lock_guard lock(CRecordFileWriterBase::Lock());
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
    std::function<void(int)> hook;
    {
        std::lock_guard guard(g_exitLock);
        hook = g_exitHook;
    }
    if (hook) {
        hook(exitCode);
        return;
    }
    // No clean-up: worker threads may still run, so nothing may be destroyed under them.
    std::fflush(nullptr);
    std::_Exit(exitCode);
}

void SetExitProcessHook(std::function<void(int)> hook)
{
    std::lock_guard guard(g_exitLock);
    g_exitHook = std::move(hook);
}
