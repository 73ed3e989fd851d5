// The main dialog's private window messages and their handlers, and the alarm
// sound's start sequence that two of them share.
#include "core/MessageIds.h"
#include "viewer/MirvaneDlg.h"

#include "core/AppKernelObject.h"
#include "core/ConnectionSettings.h"
#include "core/MainDialogMessages.h"
#include "core/Utility.h"
#include "devlink/DeviceProtocol.h"
#include "devlink/TelephoneHandleThread.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/Strings.h"
#include "platform/Text.h"
#include "platform/Thread.h"
#include "platform/UiBridge.h"
#include "viewer/AlarmSound.h"
#include "viewer/RecordFileWriter.h"

#include <cstdio>
#include <cstring>

namespace
{

// Messages that report state and may come with every frame: one of a kind waits
// at a time. A click and the relogin's status steps are never merged.
bool Coalesced(uint32_t message)
{
    return message != Show_Status_Message && message != Hot_Point_Message;
}

} // namespace

// Sends the value as decimal text in an otherwise zeroed payload; for example, 75 becomes the
// bytes '7', '5', 0. Returns what SendCommand returns, and callers treat 0 as failure.
int CMirvaneDlg::SendValueCommand(uint8_t type, uint32_t value)
{
    DeviceRequest request{};
    std::memset(request.bPayload, 0, sizeof request.bPayload);
    std::snprintf(reinterpret_cast<char*>(request.bPayload), sizeof request.bPayload, "%d", int(value));
    return SendCommand(type, reinterpret_cast<uint8_t*>(&request), sizeof request, nullptr, nullptr, 5, 5, 0,
                       0);
}

// Posts the message to the UI thread unless the gate is closed. Coalesced kinds are keyed by
// message and lParam. Two Record_Stop_Message posts with kRecordStopAlarm made before the UI runs
// therefore make one call, while one with kRecordStopManual still goes out. The handler sees the
// wParam of the first one posted.
void CMirvaneDlg::PostMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    GateGuard in(m_gate);
    if (!in) return;
    const bool coalesced = Coalesced(message);
    if (coalesced) {
        std::lock_guard lock(m_csPending);
        if (!m_setPending.insert({message, lParam}).second) return;
    }
    PostOnUi([this, message, wParam, lParam, coalesced] {
        if (coalesced) {
            // Cleared before the handler, so that one posted meanwhile still goes out.
            std::lock_guard lock(m_csPending);
            m_setPending.erase({message, lParam});
        }
        OnUserMessage(message, wParam, lParam);
    });
}

// Dispatches by message id; unknown ids return 0, the same value the handlers return on success.
intptr_t CMirvaneDlg::OnUserMessage(uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    switch (message) {
    case Play_Alarm_Audio_Message:
        return OnPlayAlarmAudio(wParam, lParam);
    case Record_Button_On_Message:
        return OnRecordButtonOn(wParam, lParam);
    case Reconnect_Device_Message:
        return OnReconnectDevice(wParam, lParam);
    case Apply_Video_Setting_Message:
        return OnApplyVideoSetting(wParam, lParam);
    case Record_Stop_Message:
        return OnRecordStop(wParam, lParam);
    case Toggle_Remote_Trigger_Message:
        return OnToggleRemoteTrigger(wParam, lParam);
    case Reserved_Message:
        return OnReservedMessage(wParam, lParam);
    case Ptz_Command_Message:
        return OnPtzCommand(wParam, lParam);
    case Hot_Point_Message:
        return OnHotPointClick(wParam, lParam);
    case Ptz_Control_Off_Message:
        return OnPtzControlOff(wParam, lParam);
    case Start_Intercom_Message:
        return OnStartIntercom(wParam, lParam);
    case Show_Status_Message:
        return OnShowStatus(wParam, lParam);
    case Resize_Main_Dialog_Message:
        return OnResizeMainDialog(wParam, lParam);
    default:
        return 0;
    }
}

// ---- the alarm sound ----

bool CMirvaneDlg::StartAlarmSound(std::atomic<uint32_t>& startersFlag)
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return false;
    bool loaded = false;
    {
        std::lock_guard lock(k->m_csAlarmSound);
        if (k->h_StopPlayAudioWavEvent) k->h_StopPlayAudioWavEvent->Set();
        // The old thread is gone before the next load; it keeps its own block.
        hx::StopThread(k->h_PlayAudioWavThread, 10);
        const std::string path = k->m_strAlarmAudioPath;
        // A failed load leaves startersFlag as it was.
        loaded = k->m_WaveFile.LoadWaveFile(path) == 1;
        if (loaded) {
            const std::shared_ptr<WavePlaybackBlock> block = k->m_WaveFile.Block();
            k->h_PlayAudioWavDoneEvent = hx::CreateAutoEvent();
            k->h_StopPlayAudioWavEvent = hx::CreateAutoEvent();
            block->hDoneEvent = k->h_PlayAudioWavDoneEvent;
            // The link-lost flag clears as its sound ends, however it was
            // stopped, so that a later outage raises the sound again.
            std::atomic<uint32_t>* endedFlag =
                &startersFlag == &k->f_LinkLostAudioPlaying ? &startersFlag : nullptr;
            // Set before the thread starts: a thread that ends at once clears it.
            startersFlag = 1;
            k->h_PlayAudioWavThread =
                hx::Worker::Start([block, stop = k->h_StopPlayAudioWavEvent,
                                   endedFlag] { PlayAudioWavThread(block, stop, endedFlag); },
                                  "alarm sound");
            if (!k->h_PlayAudioWavThread) {
                startersFlag = 0;
                return false;
            }
        }
    }
    // Shown with no lock held.
    if (!loaded) hx::ShowMessage(Msg::LoadAlarmAudioFailed);
    return loaded;
}

// Any lParam other than kAlarmAudioStop starts the alarm sound and returns -1 when it could not.
// The stop path clears the request flag and signals the stop only when the alarm sound is marked
// playing. It then ends the player thread, the link-lost sound's included.
intptr_t CMirvaneDlg::OnPlayAlarmAudio(uintptr_t, intptr_t lParam)
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return 0;
    if (lParam != kAlarmAudioStop) return StartAlarmSound(k->f_AlarmAudioPlaying) ? 0 : -1;
    k->f_AlarmAudioRequested = 0;
    std::lock_guard lock(k->m_csAlarmSound);
    if (k->f_AlarmAudioPlaying) {
        if (k->h_StopPlayAudioWavEvent) k->h_StopPlayAudioWavEvent->Set();
        k->f_AlarmAudioPlaying = 0;
    }
    // Whoever started it, the sound thread ends here.
    hx::StopThread(k->h_PlayAudioWavThread, 10);
    return 0;
}

// ---- buttons and the device ----

intptr_t CMirvaneDlg::OnRecordButtonOn(uintptr_t, intptr_t)
{
    m_btnRecord.SetState(1);
    return 0;
}

intptr_t CMirvaneDlg::OnReconnectDevice(uintptr_t, intptr_t)
{
    // Waits for the tick count modulo 2000 before calling OnLogin twice.
    hx::Sleep(hx::GetTickCount() % 2000);
    OnLogin();
    OnLogin();
    return 0;
}

intptr_t CMirvaneDlg::OnApplyVideoSetting(uintptr_t, intptr_t)
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return 0;
    // Each setting is sent only when its low byte differs from the current one. The first failed
    // send returns -1, so a failed quality change also skips the resolution.
    if (k->b_ImageQuality != uint8_t(k->dw_AlarmTriggerQuality) &&
        !SendValueCommand(CMD_SET_QUALITY, k->dw_AlarmTriggerQuality))
        return -1;
    if (g_iImageResolution != int(uint8_t(k->dw_AlarmTriggerResolution)) &&
        !SendValueCommand(CMD_SET_RESOLUTION, k->dw_AlarmTriggerResolution))
        return -1;
    return 0;
}

// Acts on lParam under m_csDraw. The manual stop closes the writer, resets the record button and
// picks a message. The hide case clears f_ShowAlarmInputs. The alarm case asks the kernel to stop
// alarm recording. Any message box waits until the lock is released.
intptr_t CMirvaneDlg::OnRecordStop(uintptr_t wParam, intptr_t lParam)
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return 0;
    const std::string tip = hx::LoadString(MainControl::Record);
    uint32_t message = 0;
    {
        std::lock_guard draw(m_csDraw);
        if (lParam == kRecordStopManual) {
            // The show path cleared f_Recording; its writer closes here, so the
            // file's header is whole. A recording started since is not touched.
            std::lock_guard lock(CRecordFileWriterBase::Lock());
            // The writer is deleted only while f_Recording is off, and this happens even when the
            // link is no longer active.
            if (!k->f_Recording) {
                delete m_pRecordWriter;
                m_pRecordWriter = nullptr;
            }
        }
        if (!k->f_LinkActive) return 0;
        auto stopSound = [k] {
            if (k->f_AlarmAudioPlaying) {
                k->StopAlarmSound();
                k->f_AlarmAudioPlaying = 0;
            }
            k->f_AlarmAudioRequested = 0;
        };
        switch (lParam) {
        case kRecordStopManual: {
            bool newRecording = false;
            {
                std::lock_guard lock(CRecordFileWriterBase::Lock());
                // A recording restarted since the stop was queued keeps running, and none of the
                // stop's state changes apply to it.
                newRecording = k->f_Recording && m_pRecordWriter;
            }
            if (newRecording) break;
            k->f_Recording = 0;
            k->f_ResumeRecording = 0;
            stopSound();
            // wParam kRecordStopOpenFailed reports that the file could not be created; any other
            // value reports a full disk.
            message = wParam == kRecordStopOpenFailed ? Msg::CreateRecordFileFailed : Msg::DiskFull;
            m_btnRecord.setToolTip(hx::ToQString(TipWord(tip, 0)));
            m_btnRecord.SetState(0);
            break;
        }
        case kRecordStopHideAlarmInputs:
            k->f_ShowAlarmInputs = 0;
            break;
        case kRecordStopAlarm:
            // The button resets only when the kernel accepted the stop and no manual recording is
            // running; the sound stops either way.
            if (k->RequestAlarmRecordStop() && !k->f_Recording) {
                m_btnRecord.setToolTip(hx::ToQString(TipWord(tip, 0)));
                m_btnRecord.SetState(0);
            }
            stopSound();
            break;
        default:
            break;
        }
    }
    // Shown with no lock held: the show thread takes m_csDraw for every frame.
    if (message) hx::ShowMessage(message);
    return 0;
}

intptr_t CMirvaneDlg::OnToggleRemoteTrigger(uintptr_t, intptr_t)
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return 0;
    const std::string tip = hx::LoadString(MainControl::RemoteTrigger);
    CKdrButton* key = Control(MainControl::RemoteTrigger);
    // Flips the remote trigger and makes both alarm-trigger actions, recording and audio, follow
    // it; the tip shows word 0 while the trigger is on.
    const bool on = !k->f_RemoteTriggerOn;
    k->f_RemoteTriggerOn = on ? 1 : 0;
    if (key) {
        key->SetState(on ? 1 : 0);
        key->setToolTip(hx::ToQString(TipWord(tip, on ? 0 : 1)));
    }
    k->b_AlarmTriggerRecord = on ? 1 : 0;
    k->b_AlarmTriggerAudio = on ? 1 : 0;
    return 0;
}

intptr_t CMirvaneDlg::OnReservedMessage(uintptr_t, intptr_t)
{
    return 0;
}

intptr_t CMirvaneDlg::OnPtzControlOff(uintptr_t, intptr_t)
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return 0;
    // Does nothing when the selected channel is not under pan-tilt-zoom control. Otherwise it
    // restores the channel's saved device, clears the button and hot-point mode 2, and rebuilds
    // the band, at once when called on the UI thread.
    const int channel = k->b_SelectedChannel == 1 ? 0 : 1;
    if (!k->f_PtzControl[channel]) return 0;
    k->f_PtzControl[channel] = 0;
    k->b_ChannelDevice[channel] = k->b_SavedChannelDevice[channel];
    if (CKdrButton* key = Control(MainControl::Ptz)) key->SetState(0);
    if (k->b_HotPointMode == 2) k->b_HotPointMode = 1;
    RebuildPanel();
    return 0;
}

intptr_t CMirvaneDlg::OnStartIntercom(uintptr_t, intptr_t)
{
    if (!g_lpAppKernelObject) return 0;
    // The hand-off file's path is the program's whole command line.
    if (!StartIntercomProgram()) hx::ShowMessageText("Create process is failed");
    return 0;
}

intptr_t CMirvaneDlg::OnShowStatus(uintptr_t wParam, intptr_t lParam)
{
    switch (lParam) {
    // wParam is in seconds; for example, 125 gives minutes 2 and seconds 5, each passed through
    // FormatTwoDigits.
    case kStatusElapsed:
        ShowStatusText("ESCAPED TIME:  " + FormatTwoDigits(int(wParam / 60)) + ":" +
                       FormatTwoDigits(int(wParam % 60)));
        break;
    case kStatusStartLogin:
        ShowStatusText("Start login");
        break;
    case kStatusServerBusy:
        ShowStatusText("Server is too busy!! Try later !!");
        break;
    case kStatusAttemptFailed:
        ShowStatusText("Login process is failed,wait a moment !!");
        break;
    // The two connection states only set the Connect button: 0 for connected and 1 for
    // disconnected.
    case kStatusConnected:
        m_btnConnect.SetState(0);
        break;
    case kStatusDisconnected:
        m_btnConnect.SetState(1);
        break;
    case kStatusTooManyUsers:
        ShowStatusText("System relogin too many times.Wait for 40 sec!!\nApplication will try again.");
        break;
    case kStatusGatewayState:
        // In full screen the gateway state is neither flagged nor redrawn.
        if (!m_bFullScreen) {
            if (CAppKernelObject* k = g_lpAppKernelObject) k->f_ShowGatewayState = 1;
            update(CurrentLayout().rcStatusBar.ToQRect());
        }
        break;
    default:
        break;
    }
    return 0;
}

intptr_t CMirvaneDlg::OnResizeMainDialog(uintptr_t, intptr_t)
{
    update();
    return 0;
}

// Runs the resize handler on the UI thread and returns its result, or 0 when the gate is closed.
// The result lives in a shared block that the UI-side call writes. When m_spAlive reads false, the
// handler is skipped and 0 comes back.
intptr_t CMirvaneDlg::SendResizeMessage()
{
    GateGuard in(m_gate);
    if (!in) return 0;
    // A send: the message thread waits for the repaint. The GUI thread serves
    // such calls in its own mailbox wait, so the two never wait on each other.
    auto result = std::make_shared<std::atomic<intptr_t>>(0);
    auto handle = [this, result] { *result = OnUserMessage(Resize_Main_Dialog_Message, 0, 0); };
    if (hx::IsUiThread())
        handle();
    else
        hx::CallOnUi([alive = m_spAlive, handle] {
            if (alive->load()) handle();
        });
    return result->load();
}
