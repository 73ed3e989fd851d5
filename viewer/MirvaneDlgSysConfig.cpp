// The SYSTEM CONFIG button: the device's configuration image and online users,
// the configuration sheet, and what its result changes in the window.
#include "viewer/MirvaneDlg.h"
#include "viewer/SysConfigSheet.h"

#include "core/AppKernelObject.h"
#include "core/DeviceTypeTable.h"
#include "core/MainControlIds.h"
#include "core/MessageIds.h"
#include "core/Settings.h"
#include "devlink/DeviceProtocol.h"
#include "platform/MessageBox.h"
#include "platform/Strings.h"
#include "platform/Sync.h"
#include "platform/Text.h"

#include <QWidget>

#include <cstring>
#include <filesystem>
#include <system_error>

namespace
{

// The installed sheet runner, made on first use and empty until SetSysConfigSheetRunner stores
// one; while it is empty, OnSysConfig fetches the configuration but opens no sheet.
SysConfigSheetRunner& Runner()
{
    static SysConfigSheetRunner runner;
    return runner;
}

// The pan-tilt-zoom record of the device type.
uint8_t PtzRecordOf(uint8_t deviceType)
{
    // Only these two device types have a record of their own; any other type, known or not, gets
    // PtzSlaveBasic.
    if (deviceType == DeviceType::VideoServer) return DeviceRecord::Ptz;
    if (deviceType == DeviceType::Mpeg2Dvr) return DeviceRecord::PtzSlave;
    return DeviceRecord::PtzSlaveBasic;
}

void MakeFolder(const std::string& path)
{
    // The error_code overload never throws: a folder that cannot be made shows no message here.
    std::error_code ignored;
    std::filesystem::create_directories(path, ignored);
}

} // namespace

void SetSysConfigSheetRunner(SysConfigSheetRunner runner)
{
    Runner() = std::move(runner);
}

const SysConfigSheetRunner& InstalledSysConfigSheetRunner()
{
    return Runner();
}

// Returns 1 only when both replies arrived whole. Returns 0 silently without a kernel, or after a
// message on a failed request; when only the user request fails, the new configuration image is
// already stored.
int FetchSystemConfig()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return 0;
    // Into a buffer of its own: the image changes only when a whole, checked reply came.
    SystemConfig image;
    if (!FetchWholeReply(CMD_GET_SYSTEM_CONFIG, image.bytes, SystemConfig::kSize)) {
        hx::ShowMessage(Msg::GetConfigError);
        return 0;
    }
    ScrambleConfigBytes(image.bytes, SystemConfig::kSize);
    k->m_SystemConfig = image;

    hx::Sleep(500);
    // Ten records: the reply must fill all of them, and only then does the kernel's table change.
    OnlineUserRecord users[10];
    if (!FetchWholeReply(CMD_GET_ONLINE_USERS, reinterpret_cast<uint8_t*>(users), sizeof users)) {
        hx::ShowMessage(Msg::GetUserDatabaseError);
        return 0;
    }
    std::memcpy(k->m_OnlineUserTable, users, sizeof users);
    return 1;
}

void CMirvaneDlg::OnSysConfig()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k || !FetchSystemConfig()) return;

    SysConfigSheetRun run;
    run.recordPath = k->m_strRecordPath;
    run.snapshotPath = k->m_strSnapshotPath;
    run.alarmAudioPath = k->m_strAlarmAudioPath;
    run.turboStepChoice = int(k->b_TurboStep) - 1;

    // Selected channel 1 maps to index 0; any other value maps to index 1.
    const int current = k->b_SelectedChannel.load() == 1 ? 0 : 1;
    const uint8_t currentRecordAtClick = k->b_ChannelDevice[current];
    uint8_t devices[2];
    for (int c = 0; c < 2; ++c) {
        // The sheet sees the channel's own device, not its pan-tilt-zoom stand-in.
        if (k->f_PtzControl[c]) k->b_ChannelDevice[c] = k->b_SavedChannelDevice[c];
        devices[c] = k->b_ChannelDevice[c];
    }
    // Kept from before the sheet so a switch of the alarm trigger can be detected afterwards.
    const uint8_t triggerRecord = k->b_AlarmTriggerRecord;

    if (const SysConfigSheetRunner& runner = Runner()) runner(this, run);

    // The type is read after the sheet, which may have changed it. Worked case: channel 0 under
    // pan-tilt-zoom on an Mpeg2Dvr whose device the sheet left as it was gets PtzSlave back; a
    // device changed under result 3 ends its pan-tilt-zoom control instead.
    const uint8_t ptzRecord = PtzRecordOf(k->b_DeviceType);
    for (int c = 0; c < 2; ++c) {
        if (run.result == 3 && k->b_ChannelDevice[c] != devices[c])
            k->f_PtzControl[c] = 0;
        else if (k->f_PtzControl[c])
            k->b_ChannelDevice[c] = ptzRecord;
    }
    // Result 3 takes the sheet's paths and turbo step; any other result leaves them as they were.
    if (run.result == 3) {
        k->m_strAlarmAudioPath = run.alarmAudioPath;
        SetRecordPath(run.recordPath);
        SetSnapshotPath(run.snapshotPath);
        k->b_TurboStep = static_cast<uint8_t>(run.turboStepChoice + 1);
        // The folders are made from the kernel's stored paths, after the setters have stored them.
        MakeFolder(k->m_strRecordPath);
        MakeFolder(k->m_strSnapshotPath);

        const uint8_t nowTrigger = k->b_AlarmTriggerRecord;
        // Only 0 to nonzero or 1 to 0 counts as a switch; 2 to 0, for example, changes neither the
        // flag nor the key.
        const bool switchedOn = triggerRecord == 0 && nowTrigger != 0;
        const bool switchedOff = triggerRecord == 1 && nowTrigger == 0;
        if (switchedOn || switchedOff) {
            const std::string tip = hx::LoadString(MainControl::RemoteTrigger);
            k->f_RemoteTriggerOn = switchedOn ? 1 : 0;
            if (CKdrButton* key = Control(MainControl::RemoteTrigger)) {
                key->SetState(switchedOn ? 1 : 0);
                key->setToolTip(hx::ToQString(TipWord(tip, switchedOn ? 0 : 1)));
            }
            if (currentRecordAtClick == DeviceRecord::Mpeg2Dvr ||
                currentRecordAtClick == DeviceRecord::NetworkMpeg2Dvr)
                SendPanelKey(0, PanelKeyIndex::Alarm);
        }
    }
    // This runs whatever the result, even when the sheet was cancelled.
    if (run.deviceModelChanged) RebuildPanel();
}
