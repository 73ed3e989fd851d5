// The relogin thread: attempts with a growing back-off and status texts, the
// link-lost alarm for a supervisor watching a recorder, then the resumed
// recording and the stream again.
#include "devlink/ReLoginThread.h"

#include "core/AppKernelObject.h"
#include "core/ConnectionSettings.h"
#include "core/DeviceTypeCodes.h"
#include "core/MainControlIds.h"
#include "core/MainDialogMessages.h"
#include "core/MessageIds.h"
#include "core/RecordWriterBase.h"
#include "core/UserLevelRights.h"
#include "core/Utility.h"
#include "devlink/LoginExchange.h"
#include "devlink/Mailbox.h"
#include "devlink/StreamThreads.h"
#include "platform/Clock.h"
#include "platform/DiskSpace.h"
#include "platform/LocalAddress.h"
#include "platform/MessageBox.h"
#include "platform/Strings.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

#include <algorithm>
#include <cstdio>
#include <mutex>
#include <optional>

namespace
{

constexpr uint32_t kRecordButton = MainControl::Record;
constexpr uint64_t kMinFreeMegabytes = 30;

// Posts to the main dialog with `value` as the first message parameter and `kind` as the second;
// with no dialog attached the status is dropped.
void PostStatus(CAppKernelObject& k, intptr_t kind, uintptr_t value = 0)
{
    if (CMainDialogLink* dlg = k.lp_MainDialog.load()) dlg->PostMessage(Show_Status_Message, value, kind);
}

// Sets the record button's tooltip and image together, and does nothing without a dialog, so
// callers need no null check.
void RecordButton(CAppKernelObject& k, const std::string& tip, int image)
{
    if (CMainDialogLink* dlg = k.lp_MainDialog.load()) {
        dlg->SetControlToolTip(kRecordButton, tip);
        dlg->SetButtonState(kRecordButton, image);
    }
}

// This test gates both the gateway probe and the link-lost alarm, and it is read again after each
// login, since w_LoginLevel can change with it.
bool SupervisorOnRecorder(const CAppKernelObject& k)
{
    return k.w_LoginLevel == 0 && k.b_DeviceType == DeviceType::Mpeg2Dvr;
}

// Truncates to whole seconds, so elapsed outage times are differences of two truncated values.
uint64_t NowSeconds()
{
    return hx::Clock::NowMs() / 1000;
}

// One login exchange as the relogin makes it; true when the device accepted.
bool AttemptLogin(CAppKernelObject& k)
{
    // Any resolution other than 1 or 2 is forced to 2. For example, video standard 1 with
    // resolution 2 gives layout 1, and standard 2 with resolution 1 gives layout 2; other
    // standards leave the layout as it was.
    if (g_iImageResolution != 1 && g_iImageResolution != 2) g_iImageResolution = 2;
    const int resolution = g_iImageResolution;
    if (k.b_VideoStandard == 1)
        k.w_LayoutIndex = resolution == 2 ? 1 : 0;
    else if (k.b_VideoStandard == 2)
        k.w_LayoutIndex = resolution == 2 ? 3 : 2;

    DeviceRequest request{};
    const bool formatted = FormatLoginPayload(request);
    // Setting the result to pending before the exchange means that a payload that fails to format,
    // or a send that fails, leaves it pending; pending is not among the accepted codes, so the
    // attempt fails.
    k.w_LoginResult = kLoginResultPending;
    if (formatted) {
        uint8_t reply[kLoginReplyCapacity] = {};
        uint32_t replyLength = 0;
        const int sent = SendCommand(CMD_LOGIN, reinterpret_cast<uint8_t*>(&request), sizeof request, reply,
                                     &replyLength, 5, 5, 1, sizeof reply);
        if (sent) {
            if (ApplyLoginReply(reply, replyLength)) {
                // A negative level leaves b_UserLevel unchanged.
                if (const int level = UserLevelOfLogin(k.w_LoginLevel); level >= 0)
                    k.b_UserLevel = uint8_t(level);
            } else {
                k.w_LoginResult = kLoginResultPending;
            }
        }
    }
    const uint16_t result = k.w_LoginResult;
    // Exactly these four result codes end the relogin loop; every other code, pending included,
    // means another round.
    return result == 0 || result == 500 || result == 550 || result == 600;
}

// The manual recording that the outage interrupted goes on.
void ResumeRecording(CAppKernelObject& k, const std::string& recordingWord)
{
    CMainDialogLink* dlg = k.lp_MainDialog.load();
    {
        // A press of the record button stops the recording under this lock:
        // the look at the flags and the writer, and what follows, are one step.
        std::lock_guard lock(CRecordFileWriterBase::Lock());
        // Nothing happens when no resumption is pending, including when a button press cleared the
        // flag first.
        if (!k.f_ResumeRecording) return;
        // The file stayed open only while the window still holds its writer: a
        // disconnect during the outage closed it, and then it is reopened below.
        if (k.f_StreamClosedByDevice && dlg && dlg->HoldsManualRecording()) {
            k.f_Recording = 1;
            RecordButton(k, recordingWord, 1);
            k.f_ResumeRecording = 0;
            k.f_StreamClosedByDevice = 0;
            return;
        }
    }
    // Without a dialog there is no writer to reopen, so the recording is dropped rather than left
    // half-resumed.
    if (!dlg) {
        k.f_Recording = 0;
        k.f_ResumeRecording = 0;
        return;
    }
    const std::optional<uint64_t> freeBytes = hx::FreeBytesForUser(k.m_strRecordPath);
    // Shifting by 20 gives whole megabytes. For example, 31,457,279 free bytes gives 29, which is
    // below 30, so the recording is closed. An unknown free space (no value) does not stop the
    // resumption.
    if (freeBytes && (*freeBytes >> 20) < kMinFreeMegabytes) {
        dlg->CloseManualRecording();
        hx::ShowMessage(Msg::DiskFull);
        k.f_Recording = 0;
        k.f_ResumeRecording = 0;
        return;
    }
    // Again one step with a press of the button (no box is raised under the lock).
    std::lock_guard lock(CRecordFileWriterBase::Lock());
    // Checked again because the button may have been pressed between the two locked sections.
    if (!k.f_ResumeRecording) return;
    dlg->CloseManualRecording();
    // A nonzero return from the append open counts as failure: both flags are cleared, and the
    // button keeps its idle state.
    if (dlg->OpenManualRecordingAppend(k.m_strRecordFile) != 0) {
        k.f_Recording = 0;
        k.f_ResumeRecording = 0;
        return;
    }
    k.f_Recording = 1;
    RecordButton(k, recordingWord, 1);
    k.f_ResumeRecording = 0;
}

// Makes stopping the old thread and storing the new handle one step for concurrent restarts.
std::mutex g_csReLoginSlot;

} // namespace

uint32_t ReLoginBackOffMs(uint64_t failedAttempts)
{
    // For example, failed attempts 0–1999 give 3000 ms, and 4500 gives (2+1)·3000 = 9000 ms; the
    // 60000 ms cap is first reached at 38000.
    const uint64_t ms = (failedAttempts / 2000 + 1) * 3000;
    return uint32_t(std::min<uint64_t>(ms, 60000));
}

bool ReLoginOutageAlarm(uint64_t elapsedSeconds, bool probeFailed)
{
    CAppKernelObject* k = g_lpAppKernelObject;
    // True means "keep retrying", so every case where the alarm does not apply, including a
    // missing kernel object, lets the thread go on.
    if (!k || elapsedSeconds < 30 || k->f_LinkLostAudioPlaying || !k->f_RemoteTriggerOn ||
        !SupervisorOnRecorder(*k))
        return true;
    if (probeFailed) PostStatus(*k, kStatusGatewayState);
    // While the gateway is reachable, no alarm is started; otherwise the mailbox post's result
    // decides whether the thread continues.
    return k->f_GatewayReachable || PostMailboxCode(Start_Alarm_Audio_Message);
}

uint32_t ReLogin_Thread(void*)
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return 0;

    const std::string recordTip = hx::LoadString(kRecordButton);
    const std::string idleWord = TwoWordTip(recordTip, 0), recordingWord = TwoWordTip(recordTip, 1);
    const uint64_t started = NowSeconds();
    uint64_t failedAttempts = 0;
    bool probeFailed = false;

    k->f_Receiving = 0;
    k->f_ShowGatewayState = 0;
    k->f_LinkActive = 1;
    k->b_HotPointMode = 1;
    if (k->f_AlarmRecording) k->EndAlarmRecording();
    PostStatus(*k, kStatusStartLogin);
    k->f_PtzControl[0] = 0;
    k->f_PtzControl[1] = 0;
    const uint32_t gatewayIp = k->dw_ConnectionCheckIP;
    char gateway[16];
    std::snprintf(gateway, sizeof gateway, "%u.%u.%u.%u", gatewayIp >> 24, (gatewayIp >> 16) & 0xFF,
                  (gatewayIp >> 8) & 0xFF, gatewayIp & 0xFF);
    RecordButton(*k, idleWord, 0);

    for (;;) {
        // Refreshed every round, as the local address may change during an outage.
        g_strLocalIPAddress = GetLocalIPAddress();
        if (k->dw_ConnectionCheckIP != 0 && SupervisorOnRecorder(*k)) {
            if (k->m_Ping.Ping(gateway)) {
                k->f_GatewayReachable = 1;
            } else {
                k->f_GatewayReachable = 0;
                // Once set, probeFailed stays true for the rest of this run.
                probeFailed = true;
            }
        }
        // The stop checks on both sides of the login keep a stop that arrives during the exchange
        // from being followed by any sleep or status.
        if (hx::CurrentThreadStopRequested()) return 0;
        if (AttemptLogin(*k)) break;
        if (hx::CurrentThreadStopRequested()) return 0;

        if (k->w_LoginResult == kLoginResultTooManyUsers) {
            PostStatus(*k, kStatusTooManyUsers);
            // Each hx::Sleep that returns false means a stop was requested, and the thread ends
            // without resuming anything.
            if (!hx::Sleep(40000)) return 0;
        }
        if (!hx::Sleep(3000)) return 0;
        // Elapsed time is taken after the first 3 s pause but before the back-off, so the reported
        // value lags the real outage by that back-off. Each failed round waits at least 3 + 3 + 5
        // = 11 s.
        const uint64_t elapsed = NowSeconds() - started;
        PostStatus(*k, kStatusAttemptFailed);
        if (!hx::Sleep(ReLoginBackOffMs(failedAttempts))) return 0;
        ++failedAttempts;
        PostStatus(*k, kStatusElapsed, uintptr_t(elapsed));
        PostStatus(*k, kStatusDisconnected);

        if (!ReLoginOutageAlarm(elapsed, probeFailed)) return 0;
        if (!hx::Sleep(5000)) return 0;
        PostStatus(*k, kStatusStartLogin);
    }

    // Reached only through a successful login. The recording is resumed before the picture
    // pipeline is restarted.
    ResumeRecording(*k, recordingWord);
    // Either handle may be empty, in which case that stage is not woken.
    if (hx::EventHandle e = k->PipelineEvent(&CAppKernelObject::h_StartToGetJpegImageEvent)) e->Set();
    if (hx::EventHandle e = k->PipelineEvent(&CAppKernelObject::h_TimerEvent)) e->Set();
    PostStatus(*k, kStatusConnected);
    if (CMainDialogLink* dlg = k->lp_MainDialog.load()) {
        dlg->RepaintAll();
        dlg->RebuildPanel();
        // The level may have changed with this login.
        dlg->ApplyUserRights();
    }
    // Stops any link-lost alarm that an earlier round may have started.
    if (SupervisorOnRecorder(*k)) PostMailboxCode(Stop_Alarm_Audio_Message);
    k->f_ShowGatewayState = 0;
    return 0;
}

bool RestartReLoginThread(bool startAgain)
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return false;
    std::lock_guard lock(g_csReLoginSlot);
    // The old thread is given 30 ms and then stopped before the slot is reused, so two relogin
    // threads never run at once.
    hx::StopThread(k->h_ReLoginThread, 30);
    if (!startAgain) return true;
    // The thread's return value is discarded; success depends only on whether a handle was made.
    k->h_ReLoginThread = hx::Worker::Start([] { ReLogin_Thread(nullptr); }, "relogin");
    return k->h_ReLoginThread != nullptr;
}
