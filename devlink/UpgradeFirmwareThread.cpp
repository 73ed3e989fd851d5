// The upgrade thread, its start and its cancel.
#include "devlink/UpgradeFirmwareThread.h"

#include "core/AppKernelObject.h"
#include "core/DeviceTypeCodes.h"
#include "core/MainControlIds.h"
#include "core/MainDialogMessages.h"
#include "core/MessageIds.h"
#include "core/Utility.h"
#include "devlink/DeviceProtocol.h"
#include "devlink/FirmwareUpload.h"
#include "devlink/Mailbox.h"
#include "devlink/ReLoginThread.h"
#include "platform/MessageBox.h"
#include "platform/Strings.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

#include <algorithm>
#include <vector>

namespace
{

constexpr uint32_t kStopOldUpgradeMs = 10;
constexpr uint32_t kPipelineFeedbackMs = 2000;

bool Stopped()
{
    return hx::CurrentThreadStopRequested();
}

void WaitFeedback(CAppKernelObject& k, hx::EventHandle CAppKernelObject::*signal,
                  hx::EventHandle CAppKernelObject::*feedback)
{
    const hx::EventHandle s = k.PipelineEvent(signal), f = k.PipelineEvent(feedback);
    if (s) s->Set();
    if (f) hx::WaitFor(*f, kPipelineFeedbackMs);
}

// The live picture goes down for the rest of the upload: recordings end (a
// manual one to be resumed), the relogin and the stream stop.
void DisconnectLivePicture(CAppKernelObject& k)
{
    CMainDialogLink* dlg = k.lp_MainDialog.load();
    const std::string recordIdle = TwoWordTip(hx::LoadString(MainControl::Record), 0);
    if (k.f_Recording) {
        if (dlg) {
            dlg->CloseManualRecording();
            dlg->SetControlToolTip(MainControl::Record, recordIdle);
            dlg->SetButtonState(MainControl::Record, 0);
        }
        k.f_ResumeRecording = 1;
    }
    if (k.f_AlarmRecording) {
        k.EndAlarmRecording();
        if (dlg) {
            dlg->SetControlToolTip(MainControl::Record, recordIdle);
            dlg->SetButtonState(MainControl::Record, 0);
        }
    }
    RestartReLoginThread(false);
    if (k.f_Receiving) {
        WaitFeedback(k, &CAppKernelObject::h_NotifyGetJPEGImageThreadResetEvent,
                     &CAppKernelObject::h_FeedBackForNotifyResetEvent);
        WaitFeedback(k, &CAppKernelObject::h_ResetGetJPEGImageEvent,
                     &CAppKernelObject::h_FeedBackForResetEvent);
    }
    if (dlg) dlg->ShowStatusText("DISCONNECT!!");
    k.f_LinkActive = 0;
    if (dlg) {
        dlg->SetStreamText({});
        dlg->SetButtonState(MainControl::Connect, 1);
    }
    if (k.w_LoginLevel == 0 && k.b_DeviceType == DeviceType::Mpeg2Dvr)
        PostMailboxCode(Stop_Alarm_Audio_Message);
}

// After the upload of a device that drops its picture: log in again, when the
// upgrade took the picture down (a live link recovers by itself when the
// device restarts). False when the relogin thread could not be made.
bool ReconnectAfterUpgrade(CAppKernelObject& k)
{
    if (!IsNewerDeviceVersion(k.m_strDeviceVersion) || k.f_LinkActive) return true;
    if (CMainDialogLink* dlg = k.lp_MainDialog.load()) {
        dlg->ShowStatusText("CONNECT!!");
        dlg->SetButtonState(MainControl::Connect, 0);
    }
    return RestartReLoginThread(true);
}

} // namespace

uint32_t UpgradeFirmwareThread(std::unique_ptr<UpgradeJob> job)
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!job || !job->owner || !k) return 0;
    UpgradeJobOwner& owner = *job->owner;

    const uint32_t total = job->total;
    const uint32_t chunkSize = std::clamp<uint32_t>(job->chunkSize, 1, kFirmwareChunkSize);
    const uint32_t count = total / chunkSize + (total % chunkSize ? 1 : 0);
    owner.SetChunkCount(static_cast<uint16_t>(count));
    const bool newer = IsNewerDeviceVersion(k->m_strDeviceVersion);
    const uint8_t* data = job->file.Data();

    uint32_t left = total, offset = 0;
    uint16_t index = 0;
    bool disconnected = false;
    while (left > 0) {
        const uint32_t length = std::min(left, chunkSize);
        // Once, before chunk 1: the device takes chunk 0 while still streaming.
        if (newer && index >= 1 && !disconnected) {
            DisconnectLivePicture(*k);
            disconnected = true;
        }
        bool sent = false;
        for (int t = 0; t < kUpgradeTries && !sent; ++t) {
            if (Stopped()) return 0;
            sent = SQSendUpgradeData(CMD_SEND_UPGRADE_CHUNK, data + offset, length, index,
                                     static_cast<uint16_t>(count)) == 1;
            if (!sent && !hx::Sleep(kUpgradeRetryMs)) return 0;
        }
        if (Stopped()) return 0;
        if (!sent) {
            hx::ShowMessage(Msg::UpgradeFirmwareError);
            job->file.Close();
            if (!Stopped()) owner.UpgradeEnded(true);
            return 0;
        }
        left -= length;
        offset += length;
        ++index;
        owner.SetProgress(FirmwareProgress(total, left));
    }

    hx::ShowMessage(Msg::OverwriteFlashNow);
    job->file.Close();
    if (Stopped()) return 0;
    owner.UpgradeEnded(false);
    // The sheet closes also when no relogin could be made: its buttons stay
    // disabled until it does.
    ReconnectAfterUpgrade(*k);
    if (!hx::Sleep(kUpgradeCloseSheetMs)) return 0;
    owner.CloseSheet();
    return 0;
}

bool FirmwareUpgradeRunning()
{
    const CAppKernelObject* k = g_lpAppKernelObject;
    return k && k->h_UpgradeFirmwareThread && !k->h_UpgradeFirmwareThread->Ended();
}

bool StartUpgradeFirmwareThread(std::unique_ptr<UpgradeJob> job)
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k || !job || FirmwareUpgradeRunning()) return false;
    hx::StopThread(k->h_UpgradeFirmwareThread, 0);
    // The thread takes the job; when it cannot be made the job goes with the lambda.
    auto shared = std::make_shared<std::unique_ptr<UpgradeJob>>(std::move(job));
    k->h_UpgradeFirmwareThread =
        hx::Worker::Start([shared] { UpgradeFirmwareThread(std::move(*shared)); }, "upgrade");
    return k->h_UpgradeFirmwareThread != nullptr;
}

void CancelFirmwareUpgrade(const UpgradeJobOwner& owner)
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return;
    // Joined before the cancel chunk goes, so nothing of the upload follows it.
    hx::StopThread(k->h_UpgradeFirmwareThread, kStopOldUpgradeMs);
    const uint16_t count = owner.ChunkCount();
    const std::vector<uint8_t> zeros(kFirmwareChunkSize, 0);
    SQSendUpgradeData(CMD_SEND_UPGRADE_CHUNK, zeros.data(), kFirmwareChunkSize,
                      static_cast<uint16_t>(count + 1), count);
    ReconnectAfterUpgrade(*k);
}
