// The pipeline restart: every pipeline thread ends, its events, semaphores and
// the open alarm recording are thrown away, and all of it is made anew, idle
// until the next login starts the stream.
#include "core/AppKernelObject.h"
#include "devlink/PipelineControl.h"
#include "devlink/StreamThreads.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

#include <atomic>
#include <mutex>

namespace
{

// Both function pointers are atomic and are read with load() in RebuildPipeline, so a call to
// SetPipelineThreadFunctions never tears a pointer that a restart is reading.
std::atomic<PipelineThreadFunction> g_pfnAlarmRecordThread{nullptr};
std::atomic<PipelineThreadFunction> g_pfnTelephoneHandleThread{nullptr};

// A null function counts as success and leaves the slot untouched. Only a null handle from
// Worker::Start gives false, which stops the chain of starts at the end of RebuildPipeline.
bool StartInto(hx::ThreadHandle& slot, PipelineThreadFunction fn, const char* name)
{
    if (!fn) return true;
    slot = hx::Worker::Start(fn, name);
    return slot != nullptr;
}

// Steps 2 to 9 of a restart; false when a checked creation failed.
bool RebuildPipeline(CAppKernelObject& k)
{
    // The end events are set before the threads are stopped so that waiting threads can leave on
    // their own. For example, Get_Image_Data_Thread, woken by its end event in WaitForAny, closes
    // its socket without reporting a lost link.
    for (hx::EventHandle* e : {&k.h_EndofShowImageEvent, &k.h_EndofGetJpegImageEvent, &k.h_LifeTimeEndEvent,
                               &k.h_StopAlarmRecordEvent, &k.h_EndofTelephoneFunEvent})
        if (*e) (*e)->Set();

    hx::StopThread(k.h_AlarmRecordThread, 50);
    hx::StopThread(k.h_TelephoneHandleThread, 10);
    hx::StopThread(k.h_ShowImageDataThread, 500);
    hx::StopThread(k.h_ComposeImageDataThread, 500);
    // If this sleep fails, the rebuild returns false before the get image and connection threads
    // are stopped, and Process_Control_Thread ends.
    if (!hx::Sleep(50)) return false;
    hx::StopThread(k.h_GetJpegImageThread, 30);
    hx::StopThread(k.h_ConnectionThread, 30);

    {
        // A thread that copied a handle earlier, as Get_Image_Data_Thread does at its start, keeps
        // the old object alive. The threads started below copy the new handles.
        std::lock_guard handles(k.m_csPipelineHandles);
        for (hx::EventHandle* e :
             {&k.h_StartToGetJpegImageEvent, &k.h_EndofGetJpegImageEvent, &k.h_StartToShowImageEvent,
              &k.h_EndofShowImageEvent, &k.h_FinishShowImageJobEvent, &k.h_TimerEvent, &k.h_LifeTimeEndEvent,
              &k.h_StopAlarmRecordEvent, &k.h_StartTelephoneFunEvent, &k.h_EndofTelephoneFunEvent})
            e->reset();
        for (hx::SemaphoreHandle* s : {&k.h_ImageSocketBufferSemaphore, &k.h_ImageSocketBufferRelSemaphore,
                                       &k.h_JPEGImageBufferSemaphore, &k.h_JPEGImageBufferRelSemaphore,
                                       &k.h_AlarmRecordImageSemaphore, &k.h_AlarmRecordImageRelSemaphore})
            s->reset();

        {
            // The pointer is nulled after the delete, so the next restart deletes a null pointer,
            // which does nothing.
            std::lock_guard lock(CRecordFileWriterBase::Lock());
            delete k.lp_AlarmRecordFile;
            k.lp_AlarmRecordFile = nullptr;
        }

        // Only the events are created again here, each as an auto-reset event.
        for (hx::EventHandle* e :
             {&k.h_StartToGetJpegImageEvent, &k.h_EndofGetJpegImageEvent, &k.h_StartToShowImageEvent,
              &k.h_EndofShowImageEvent, &k.h_FinishShowImageJobEvent, &k.h_TimerEvent, &k.h_LifeTimeEndEvent,
              &k.h_StopAlarmRecordEvent, &k.h_StartTelephoneFunEvent, &k.h_EndofTelephoneFunEvent})
            *e = hx::CreateAutoEvent();
        // After the first restart every slot of the socket ring is free.
        k.SetUpPipelineRing(true);
    }

    return StartInto(k.h_GetJpegImageThread, Get_Image_Data_Thread, "get image") &&
           StartInto(k.h_ComposeImageDataThread, Compose_Image_Data_Thread, "compose image") &&
           StartInto(k.h_ShowImageDataThread, Show_Image_Data_Thread, "show image") &&
           StartInto(k.h_AlarmRecordThread, g_pfnAlarmRecordThread.load(), "alarm record") &&
           StartInto(k.h_TelephoneHandleThread, g_pfnTelephoneHandleThread.load(), "telephone") &&
           StartInto(k.h_ConnectionThread, Connection_Thread, "connection");
}

} // namespace

void SetPipelineThreadFunctions(PipelineThreadFunction alarmRecord, PipelineThreadFunction telephone)
{
    g_pfnAlarmRecordThread = alarmRecord;
    g_pfnTelephoneHandleThread = telephone;
}

void Process_Control_Thread()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return;
    // Neither is replaced by a restart; the clean-up drops them only after this thread ended.
    const hx::EventHandle reset = k->h_ResetGetJPEGImageEvent;
    const hx::EventHandle feedBack = k->h_FeedBackForResetEvent;
    if (!reset || !feedBack) return;
    for (;;) {
        const uint32_t woken = hx::WaitFor(reset, hx::INFINITE_WAIT);
        // A stop request ends the loop even when the reset event woke the wait, so no rebuild
        // starts during shutdown.
        if (hx::CurrentThreadStopRequested()) return;
        // Any wait result other than signalled goes back to waiting instead of rebuilding.
        if (woken != hx::WAIT_SIGNALLED) continue;
        if (!RebuildPipeline(*k)) return;
        // This clears any notify request left over from the old stream before the feedback is
        // signalled.
        if (k->h_NotifyGetJPEGImageThreadResetEvent) k->h_NotifyGetJPEGImageThreadResetEvent->Reset();
        // The feedback is set only after a full rebuild. A failed rebuild returns without setting
        // it.
        feedBack->Set();
    }
}
