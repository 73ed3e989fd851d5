// Show thread: offers each composed frame to the alarm recording, then lets the
// main dialog show it on this thread, and gives the show buffer back.
#include "core/AppKernelObject.h"
#include "devlink/StreamThreads.h"
#include "platform/Sync.h"

void Show_Image_Data_Thread()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return;
    const hx::EventHandle start = k->h_StartToShowImageEvent;
    const hx::EventHandle end = k->h_EndofShowImageEvent;
    const hx::EventHandle finished = k->h_FinishShowImageJobEvent;
    const hx::SemaphoreHandle frameReady = k->h_JPEGImageBufferRelSemaphore;
    const hx::SemaphoreHandle showFree = k->h_JPEGImageBufferSemaphore;
    const hx::SemaphoreHandle offer = k->h_AlarmRecordImageRelSemaphore;
    const hx::SemaphoreHandle taken = k->h_AlarmRecordImageSemaphore;
    if (!start || !end || !finished || !frameReady || !showFree || !offer || !taken) return;

    for (;;) {
        const uint32_t r = hx::WaitFor(start, hx::INFINITE_WAIT);
        if (r == hx::WAIT_SIGNALLED) break;
        if (r == hx::WAIT_STOPPED) return;
    }

    for (;;) {
        if (hx::WaitFor(end, 0) == hx::WAIT_SIGNALLED) return;
        if (hx::WaitForAny({frameReady.get(), end.get()}, hx::INFINITE_WAIT) != hx::WAIT_SIGNALLED) return;

        // The alarm recording copies the frame from the show buffer meanwhile.
        offer->Release(1);
        if (hx::WaitFor(taken, hx::INFINITE_WAIT) != hx::WAIT_SIGNALLED) return;

        hx::InterlockedExchangeAdd(k->dw_ShownFrames, 1);
        if (k->f_LoginAnimation) k->f_LoginAnimation = 0;

        if (CMainDialogLink* dlg = k->lp_MainDialog.load())
            dlg->SQShowImage();
        else
            finished->Set(); // nobody to show it to

        if (hx::WaitForAny({finished.get(), end.get()}, hx::INFINITE_WAIT) != hx::WAIT_SIGNALLED) return;
        showFree->Release(1);
    }
}
