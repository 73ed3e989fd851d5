// The connect, resolution and quality buttons, and what the relogin thread
// asks of the window for the manual recording and the rights.
#include "core/DeviceTypeCodes.h"
#include "core/MessageIds.h"
#include "viewer/MirvaneDlg.h"

#include "core/AppKernelObject.h"
#include "core/ConnectionSettings.h"
#include "core/MainDialogMessages.h"
#include "devlink/DeviceProtocol.h"
#include "devlink/Mailbox.h"
#include "devlink/ReLoginThread.h"
#include "devlink/StreamThreads.h"
#include "platform/MessageBox.h"
#include "platform/Strings.h"
#include "platform/Sync.h"
#include "platform/Text.h"
#include "platform/UiBridge.h"
#include "viewer/PictureAdjustLink.h"
#include "viewer/RecordFileWriter.h"

namespace
{

void WaitGivingWay(const hx::EventHandle& e, uint32_t ms)
{
    // A null handle returns at once; otherwise the wait lasts at most ms while UI calls are still
    // served.
    if (e) hx::WaitServingUi(*e, ms);
}

} // namespace

// Toggles the link: with none active it starts the relogin thread to connect; otherwise it ends
// both recordings, restarts the thread and stops the image worker before marking the link down.
void CMirvaneDlg::OnLogin()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return;
    const std::string tip = hx::LoadString(MainControl::Record);

    if (!k->f_LinkActive) {
        ShowStatusText("CONNECT!!");
        m_btnConnect.SetState(0);
        RestartReLoginThread(true);
        return;
    }

    if (k->f_Recording) {
        CloseManualRecording();
        m_btnRecord.setToolTip(hx::ToQString(TipWord(tip, 0)));
        m_btnRecord.SetState(0);
        // Only the manual recording sets this flag; ending an alarm recording does not.
        k->f_ResumeRecording = 1;
    }
    if (k->f_AlarmRecording) {
        k->EndAlarmRecording();
        m_btnRecord.setToolTip(hx::ToQString(TipWord(tip, 0)));
        m_btnRecord.SetState(0);
    }
    RestartReLoginThread(false);
    // Notify first, then reset, each waiting up to 2000 ms for its feedback event, so a worker
    // that never answers holds the window for at most 4 s.
    if (k->f_Receiving) {
        // The waits keep serving the workers' calls to this thread.
        if (k->h_NotifyGetJPEGImageThreadResetEvent) k->h_NotifyGetJPEGImageThreadResetEvent->Set();
        WaitGivingWay(k->h_FeedBackForNotifyResetEvent, 2000);
        if (k->h_ResetGetJPEGImageEvent) k->h_ResetGetJPEGImageEvent->Set();
        WaitGivingWay(k->h_FeedBackForResetEvent, 2000);
    }
    ShowStatusText("DISCONNECT!!");
    k->f_LinkActive = 0;
    SetStreamText({});
    m_btnConnect.SetState(1);
    // The mailbox wait on this thread serves the message thread's calls meanwhile.
    if (k->w_LoginLevel == 0 && k->b_DeviceType == DeviceType::Mpeg2Dvr)
        PostMailboxCode(Stop_Alarm_Audio_Message);
}

void CMirvaneDlg::OnResol()
{
    const int previous = g_iImageResolution;
    // Only resolutions 1 and 2 toggle; any other value sends nothing and changes nothing.
    if (previous != 1 && previous != 2) return;
    g_iImageResolution = previous == 1 ? 2 : 1;
    if (SendValueCommand(CMD_SET_RESOLUTION, uint32_t(g_iImageResolution))) return;
    g_iImageResolution = previous;
    // The button state is zero-based from the other side: going back to resolution 1 gives state
    // 0.
    m_btnResolution.SetState(previous == 1 ? 0 : 1);
    hx::ShowMessage(Msg::ChangeResolutionFailed);
}

void CMirvaneDlg::OnQuility()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return;
    const uint8_t previous = k->b_ImageQuality;
    // Cycles 1, 2, 3, 1; a value outside 1 to 3 is sent again unchanged.
    const uint8_t next = previous == 1 ? 2 : previous == 2 ? 3 : previous == 3 ? 1 : previous;
    k->b_ImageQuality = next;
    if (SendValueCommand(CMD_SET_QUALITY, next)) return;
    // The device kept its quality: so do the setting and the button.
    k->b_ImageQuality = previous;
    // Button states count from 0, so quality 3 restores state 2; an out-of-range value leaves the
    // button as it was.
    if (previous >= 1 && previous <= 3) m_btnQuality.SetState(uint16_t(previous - 1));
    hx::ShowMessage(Msg::ChangeQualityFailed);
}

void CMirvaneDlg::OnVq()
{
    DeviceRequest request{};
    uint8_t reply[kDevicePayloadSize] = {};
    uint32_t length = 0;
    if (!SendCommand(CMD_GET_PICTURE_ADJUST, reinterpret_cast<uint8_t*>(&request), sizeof request, reply,
                     &length, 5, 5, 0, sizeof reply)) {
        hx::ShowMessage(Msg::GetDeviceSettingFailed);
        return;
    }
    // Brightness, contrast and saturation: a shorter reply leaves nothing to show.
    if (length < 3) {
        hx::ShowMessage(Msg::DataZeroSize);
        return;
    }
    if (const PictureAdjustRunner& run = GetPictureAdjustRunner())
        run(static_cast<int8_t>(reply[0]), reply[1], reply[2]);
}

void CMirvaneDlg::CloseManualRecording()
{
    // Under the shared writer lock, so no other thread writes through the writer while it is
    // deleted.
    std::lock_guard lock(CRecordFileWriterBase::Lock());
    delete m_pRecordWriter;
    m_pRecordWriter = nullptr;
}

int CMirvaneDlg::OpenManualRecordingAppend(const std::string& path)
{
    // The file is opened before the lock is taken. A failed Open returns its nonzero code and
    // leaves the current writer and the kernel's record file untouched.
    auto* writer = new CRecordFileWriter(path, CRecordFileWriter::MODE_APPEND);
    const int result = writer->Open();
    if (result != 0) {
        delete writer;
        return result;
    }
    std::lock_guard lock(CRecordFileWriterBase::Lock());
    delete m_pRecordWriter;
    m_pRecordWriter = writer;
    // The path is read from the writer, so the kernel records the path the writer actually holds.
    if (CAppKernelObject* k = g_lpAppKernelObject) k->m_strRecordFile = writer->Path();
    return 0;
}

bool CMirvaneDlg::HoldsManualRecording()
{
    std::lock_guard lock(CRecordFileWriterBase::Lock());
    return m_pRecordWriter != nullptr;
}

void CMirvaneDlg::ApplyUserRights()
{
    // With the gate closed, nothing is posted.
    GateGuard in(m_gate);
    if (!in) return;
    // The work is posted to the GUI thread because the relogin thread calls this method.
    PostOnUi([this] {
        ApplyRightsToControls();
        LoadRightsFaces();
        // A relogin at another level shows or hides it as the start would.
        if (CAppKernelObject* k = g_lpAppKernelObject; k && !m_bFullScreen)
            m_btnPower.setVisible(ShowsPowerButton(*k));
    });
}
