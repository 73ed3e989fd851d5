#include "core/MirvaneApp.h"

#include "core/AppKernelObject.h"
#include "core/ConnectionSettings.h"
#include "core/IPRecordFile.h"
#include "core/ImmediateExit.h"
#include "core/RecordWriterBase.h"
#include "core/Settings.h"
#include "platform/Cpu.h"
#include "platform/Display.h"
#include "platform/Files.h"
#include "platform/Language.h"
#include "platform/LocalAddress.h"
#include "platform/Registry.h"

#include <csignal>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// Copies `from` over `to` through a temporary file, so a failed copy leaves
// what was there.
bool CopyFileOver(const std::string& from, const std::string& to)
{
    std::string data;
    return hx::ReadRegularFile(from, data) && hx::ReplaceFile(to, data.data(), data.size());
}

} // namespace

int InitIPRecordFile()
{
    // One rule for "opens for writing" (IsWritableFile), the profile writer's:
    // a read-only book counts as missing for root too.
    const std::string local = g_lpAppKernelObject->m_strProgramPath + kIPRecordFileName;
    if (hx::IsWritableFile(local)) return 1;

    const std::string system = hx::SystemFolder() + kIPRecordFileName;
    if (hx::IsWritableFile(system)) {
        // Anything that holds the name but does not open for writing is not
        // replaced: the copy over it fails and start-up ends.
        if (!hx::NameIsFree(local)) return 0;
        return CopyFileOver(system, local) && hx::IsWritableFile(local) ? 1 : 0;
    }

    // Create only when absent; a failed creation is not an error.
    int fd = open(local.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) close(fd);
    return 1;
}

int CMirvaneApp::InitInstance()
{
    // 1. Socket library: a peer that goes away must never end the process; nor
    // may a file-size limit, which recording writers report as a write error.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    // A log-out, a service stop or Ctrl+C ends the program as its immediate
    // exits do, with both recordings closed; before any worker starts.
    if (!StartEndingSignalWatch()) return 0;

    // 2. The application profile.
    hx::SetRegistryKey("Halvex web server");

    // 3. This host's address.
    g_strLocalIPAddress = GetLocalIPAddress();

    // 4. The kernel object and the device control file.
    if (!CreateKernelObject()) return 0;
    CAppKernelObject* k = g_lpAppKernelObject;

    // 5. Language resources.
    if (hx::GetSystemDefaultLangID() == hx::LANG_ID_CHINESE_TAIWAN)
        k->h_LanguageLibrary = hx::LoadLanguageLibrary(hx::ProgramFolder() + "KeldorROC.dll");

    // 6, 7. Processor and display.
    k->f_MMXSupported = IsMMXSupported() ? 1 : 0;
    k->fl_DpiScale = static_cast<float>(hx::LogicalDpiX()) / 96.0f;

    // 8-10. Picture buffers, ring parameters, pipeline semaphores.
    if (!k->AllocatePictureBuffers()) return 0;
    k->SetUpPipelineRing(false);

    // 11. Program folder.
    k->m_strProgramPath = hx::ProgramFolder();

    // 12, 13. Address book and settings file.
    if (!InitIPRecordFile()) return 0;
    if (!InitSettingFile()) return 0;

    // 14, 15. Settings, with the desktop folder and the path rules.
    ReadSettingFile();

    // 16. Record and snapshot folders, one level each; failures are ignored.
    mkdir(k->m_strRecordPath.Get().c_str(), 0755);
    mkdir(k->m_strSnapshotPath.Get().c_str(), 0755);

    return RunSession();
}

int CMirvaneApp::RunSession()
{
    return m_runSession ? m_runSession(*this) : 0;
}

int CMirvaneApp::ExitInstance()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) {
        StopEndingSignalWatch();
        return 0;
    }
    using hx::StopThread;

    // 1. Device records of the control file.
    FreeCtrlFileDevices();

    // 2-4. Threads that use nothing of the picture pipeline.
    StopThread(k->h_UpgradeFirmwareThread, 10);
    // The alarm record thread gets its end event before the wait, as the
    // pipeline threads do, so it can end by itself within it.
    if (k->h_StopAlarmRecordEvent) k->h_StopAlarmRecordEvent->Set();
    StopThread(k->h_AlarmRecordThread, 10);
    if (k->h_EndofTelephoneFunEvent) k->h_EndofTelephoneFunEvent->Set();
    StopThread(k->h_TelephoneHandleThread, 10);
    StopThread(k->h_PlayAudioWavThread, 10);
    StopThread(k->h_MessageHandleThread, 20);
    StopThread(k->h_LoginThread, 30);
    StopThread(k->h_ReLoginThread, 30);
    StopThread(k->h_ConnectionThread, 30);

    // 5.
    k->h_FinishLoginEvent.reset();

    // 6. Ask the receive thread to close its stream and wait for its answer.
    if (k->h_NotifyGetJPEGImageThreadResetEvent) k->h_NotifyGetJPEGImageThreadResetEvent->Set();
    if (k->h_StopAlarmRecordEvent) k->h_StopAlarmRecordEvent->Set();
    if (k->h_FeedBackForNotifyResetEvent) hx::WaitFor(*k->h_FeedBackForNotifyResetEvent, 2000);

    // 7-9. The picture pipeline; each thread gets its end event first.
    if (k->h_EndofGetJpegImageEvent) k->h_EndofGetJpegImageEvent->Set();
    StopThread(k->h_GetJpegImageThread, 100);
    StopThread(k->h_ComposeImageDataThread, 30);
    k->h_StartToGetJpegImageEvent.reset();
    k->h_EndofGetJpegImageEvent.reset();
    if (k->h_EndofShowImageEvent) k->h_EndofShowImageEvent->Set();
    StopThread(k->h_ShowImageDataThread, 30);

    // 10. Events and the mailbox semaphores.
    for (hx::EventHandle* e :
         {&k->h_StartToShowImageEvent, &k->h_EndofShowImageEvent, &k->h_FinishShowImageJobEvent,
          &k->h_ResetGetJPEGImageEvent, &k->h_NotifyGetJPEGImageThreadResetEvent,
          &k->h_FeedBackForNotifyResetEvent, &k->h_TimerEvent, &k->h_LifeTimeEndEvent})
        e->reset();
    k->h_MessageTriggerSemaphore.reset();
    k->h_FeedBackMessageTriggerSemaphore.reset();

    // The process control thread rebuilds the pipeline; it must not run while
    // the buffers go, so it is stopped before them (it waits on its reset event).
    StopThread(k->h_ProcessControlThread, 100);

    for (hx::EventHandle* e :
         {&k->h_FeedBackForResetEvent, &k->h_PlayAudioWavDoneEvent, &k->h_StopPlayAudioWavEvent,
          &k->h_StopAlarmRecordEvent, &k->h_StartTelephoneFunEvent, &k->h_EndofTelephoneFunEvent})
        e->reset();

    // 11. Picture buffers.
    for (uint8_t** b : {&k->lpb_JPEGImageBuffer, &k->lpb_ShowImageBuffer, &k->lpb_ImageSocketBuffer,
                        &k->lpb_ResizeImageBuffer, &k->lpb_AlarmRecordBuffer}) {
        delete[] * b;
        *b = nullptr;
    }

    // 12. Pipeline semaphores.
    for (hx::SemaphoreHandle* s : {&k->h_ImageSocketBufferSemaphore, &k->h_ImageSocketBufferRelSemaphore,
                                   &k->h_JPEGImageBufferSemaphore, &k->h_JPEGImageBufferRelSemaphore,
                                   &k->h_AlarmRecordImageSemaphore, &k->h_AlarmRecordImageRelSemaphore})
        s->reset();

    // 14. Language library.
    if (k->h_LanguageLibrary) {
        hx::FreeLanguageLibrary(k->h_LanguageLibrary);
        k->h_LanguageLibrary = nullptr;
    }

    // The signal watch reaches the kernel: it ends before the kernel goes. A
    // signal from here on waits, blocked, for the process's end.
    StopEndingSignalWatch();

    // 15. The alarm recording's writer closes its file.
    {
        std::lock_guard lock(CRecordFileWriterBase::Lock());
        delete k->lp_AlarmRecordFile;
        k->lp_AlarmRecordFile = nullptr;
    }

    // 16.
    delete k;
    g_lpAppKernelObject = nullptr;
    return 0;
}
