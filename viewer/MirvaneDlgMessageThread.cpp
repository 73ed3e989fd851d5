/*
 * Runs the dialog's message thread. It blocks on the trigger semaphore, acts on the code left in
 * dw_MessageTriggerCode, then releases the feedback semaphore so the next code can be left. Image,
 * resize and alarm codes go to the dialog. A lost connection resets the image fetch, updates the
 * buttons, ends manual recording and restarts the relogin thread.
 */
#include "viewer/MirvaneDlgMessageThread.h"

#include "core/AppKernelObject.h"
#include "core/MainDialogMessages.h"
#include "core/Utility.h"
#include "devlink/ReLoginThread.h"
#include "platform/Strings.h"
#include "platform/Sync.h"
#include "platform/Thread.h"
#include "viewer/MirvaneDlg.h"

namespace
{

// Waits up to 3000 on the reset's feedback, then leaves the dialog untouched if the thread is
// being stopped; the relogin thread is restarted only past that point.
void ConnectionLost(CAppKernelObject& k, CMirvaneDlg& dlg, const std::string& idleWord)
{
    if (k.h_ResetGetJPEGImageEvent) k.h_ResetGetJPEGImageEvent->Set();
    if (k.h_FeedBackForResetEvent) hx::WaitFor(k.h_FeedBackForResetEvent, 3000);
    if (hx::CurrentThreadStopRequested()) return;
    const bool closedByDevice = k.f_StreamClosedByDevice != 0;
    if (!closedByDevice) dlg.SetButtonState(MainControl::Connect, 1);
    dlg.SetStreamText({});
    // f_ResumeRecording marks the recording that the outage ended.
    if (k.f_Recording) {
        // Under the writers' lock: a show thread that outlived the restart's wait
        // never appends to the writer closed here.
        if (!closedByDevice) dlg.CloseManualRecording();
        dlg.SetControlToolTip(MainControl::Record, idleWord);
        dlg.SetButtonState(MainControl::Record, 0);
        k.f_ResumeRecording = 1;
    }
    if (!RestartReLoginThread(true)) DebugTrace("relogin thread could not be started\n");
}

// Stops only the sound the link loss started, under the same alarm-sound lock that StartAlarmSound
// takes.
void StopLinkLostSound(CAppKernelObject& k)
{
    std::lock_guard lock(k.m_csAlarmSound);
    if (!k.f_LinkLostAudioPlaying) return;
    if (k.h_StopPlayAudioWavEvent) k.h_StopPlayAudioWavEvent->Set();
    k.f_LinkLostAudioPlaying = 0;
}

} // namespace

void MirvaneDlgMessageThread(CMirvaneDlg* dlg)
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k || !dlg) return;
    const hx::SemaphoreHandle trigger = k->h_MessageTriggerSemaphore;
    const hx::SemaphoreHandle free = k->h_FeedBackMessageTriggerSemaphore;
    if (!trigger || !free) return;
    const std::string idleWord = TwoWordTip(hx::LoadString(MainControl::Record), 0);

    for (;;) {
        // A failed wait (the stop) ends the thread; it never spins.
        if (hx::WaitFor(trigger, hx::INFINITE_WAIT) != hx::WAIT_SIGNALLED) return;
        switch (k->dw_MessageTriggerCode.load()) {
        case Connection_Lost_Message:
            ConnectionLost(*k, *dlg, idleWord);
            break;
        case Show_Image_Message:
            dlg->SQShowImage();
            break;
        case Modify_Main_Dialog_Size_Message:
            dlg->SendResizeMessage();
            break;
        case Start_Alarm_Audio_Message:
            dlg->StartAlarmSound(k->f_LinkLostAudioPlaying);
            break;
        case Stop_Alarm_Audio_Message:
            StopLinkLostSound(*k);
            break;
        default:
            break;
        }
        // The feedback is released for every code, unknown ones too, so the poster is not left
        // waiting.
        free->Release(1);
        if (hx::CurrentThreadStopRequested()) return;
    }
}
