// The key pad's commands: the keys of "CtrlFile.ini", turbo, pan-tilt-zoom
// control, digital zoom, the remote event trigger, power, the hot point and the
// two channel buttons.
#include "viewer/MirvaneDlg.h"

#include "core/AppKernelObject.h"
#include "core/DeviceTypeCodes.h"
#include "core/DeviceTypeTable.h"
#include "core/MessageIds.h"
#include "devlink/ControlKeyCommand.h"
#include "devlink/DeviceProtocol.h"
#include "platform/MessageBox.h"
#include "platform/Strings.h"
#include "platform/Text.h"
#include "viewer/KeyPadPayloads.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace
{

// Keeps the runner in one function-local static that all callers share. It stays empty until
// SetSelectPtzDialog fills it.
std::function<int(int&)>& SelectPtzDialog()
{
    static std::function<int(int&)> run;
    return run;
}

int ChannelIndex(const CAppKernelObject& k)
{
    // Selected channel 1 maps to index 0. Any other value, 2 or an unset 0, maps to index 1.
    return k.b_SelectedChannel == 1 ? 0 : 1;
}

uint8_t RecordOf(const CAppKernelObject& k, int channel)
{
    const uint8_t record = k.b_ChannelDevice[channel];
    // A record at or past kDeviceTypeCount falls back to the camera record, so indexing
    // g_DeviceTypeTable with the result stays in range.
    return record < kDeviceTypeCount ? record : DeviceRecord::Camera;
}

uint8_t Priority(const CAppKernelObject& k)
{
    return UserLevelPriority(k.b_UserLevel);
}

// Key commands (and digital zoom, and entering pan-tilt-zoom control) wait while
// a device of type 132 is in remote-trigger mode.
bool RemoteTriggerBlocks(const CAppKernelObject& k)
{
    return k.b_DeviceType == DeviceType::Mpeg2Dvr && k.f_RemoteTriggerOn;
}

// The record a channel's key pad shows under pan-tilt-zoom control.
uint8_t PtzRecordFor(uint8_t record)
{
    switch (record) {
    case DeviceRecord::NetworkDvr:
    case DeviceRecord::NetworkDvrBasic:
    case DeviceRecord::NetworkDmr9:
    case DeviceRecord::NetworkDmr16:
    case DeviceRecord::Q615:
        return DeviceRecord::PtzSlaveBasic;
    case DeviceRecord::NetworkMpeg2Dvr:
        return DeviceRecord::PtzSlave;
    default:
        return DeviceRecord::Ptz;
    }
}

} // namespace

void CMirvaneDlg::SetSelectPtzDialog(std::function<int(int&)> run)
{
    // Replaces any earlier runner; every later RunSelectPtzDialog uses the new one.
    SelectPtzDialog() = std::move(run);
}

int CMirvaneDlg::RunSelectPtzDialog(int& number)
{
    const auto& run = SelectPtzDialog();
    // Without a runner the result is 2. OnPtzControl then only sets the key to match the channel's
    // control flag and sends nothing.
    return run ? run(number) : 2;
}

int CMirvaneDlg::SendKeyPadPayload(const uint8_t* payload, size_t length)
{
    DeviceRequest request{};
    // The copy is clipped to the payload field. A shorter payload leaves the rest of the
    // value-initialised request zero.
    std::memcpy(request.bPayload, payload,
                length < sizeof request.bPayload ? length : sizeof request.bPayload);
    // Returns SendCommand's result unchanged; OnHotPointClick treats nonzero as a sent command.
    return SendCommand(CMD_CONTROL_KEY, reinterpret_cast<uint8_t*>(&request), sizeof request, nullptr,
                       nullptr, 5, 5, 0, 0);
}

// ---- the channel buttons ----

namespace
{

void SelectChannel(uint8_t channel)
{
    CAppKernelObject* k = g_lpAppKernelObject;
    // Only a video server switches channels; for any other device b_SelectedChannel stays as it
    // is.
    if (!k || k->b_DeviceType != DeviceType::VideoServer) return;
    // The selection is stored before the send, so a failed send shows its message but leaves the
    // new channel selected.
    k->b_SelectedChannel = channel;
    DeviceRequest request{};
    // The channel goes as decimal text, for example "2".
    std::snprintf(reinterpret_cast<char*>(request.bPayload), sizeof request.bPayload, "%d", int(channel));
    if (!SendCommandNoReply(CMD_SELECT_CHANNEL, reinterpret_cast<uint8_t*>(&request), sizeof request, nullptr,
                            nullptr, 5, 5))
        hx::ShowMessage(Msg::ChangeChannelFailed);
}

} // namespace

void CMirvaneDlg::OnChannel1()
{
    SelectChannel(1);
}

void CMirvaneDlg::OnChannel2()
{
    SelectChannel(2);
}

// ---- keys ----

void CMirvaneDlg::SendPanelKey(int turbo, int keyIndex)
{
    CAppKernelObject* k = g_lpAppKernelObject;
    // Keys outside the pad's range are dropped before they can index device->keys.
    if (!k || keyIndex < 0 || keyIndex >= kPanelKeyCount) return;
    const int channel = ChannelIndex(*k);
    // While the trigger blocks, only the Alarm key passes; OnRemoteTrigger relies on this.
    if (RemoteTriggerBlocks(*k) && keyIndex != PanelKeyIndex::Alarm) return;
    const CtrlFileDevice* device = g_DeviceTypeTable[RecordOf(*k, channel)].lp_CtrlFileDevice;
    if (!device) {
        hx::ShowMessage(Msg::NoDeviceProtocol);
        return;
    }
    // A turbo press moves by b_TurboStep, a normal press by 1.
    SendControlKeyCommand(device->keys[keyIndex], k->b_ChannelDeviceID[channel], turbo ? k->b_TurboStep : 1);
}

void CMirvaneDlg::OnTurbo()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return;
    // Flips f_Turbo; the key's state, tool tip and faces all follow the new value.
    const bool on = !k->f_Turbo;
    k->f_Turbo = on ? 1 : 0;
    CKdrButton& key = m_btnPanel[PanelKeyIndex::Turbo];
    key.SetState(on ? 1 : 0);
    key.setToolTip(hx::ToQString(TipWord(hx::LoadString(MainControl::Turbo), on ? 0 : 1)));
    LoadTurboFaces(on);
    // Only the key pad area is repainted.
    update(KeyPadAreaRect(CurrentLayout()));
}

void CMirvaneDlg::OnPtzControl()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return;
    if (RemoteTriggerBlocks(*k)) {
        hx::ShowMessage(Msg::PtzWhileTriggerOn);
        return;
    }
    const int channel = ChannelIndex(*k);
    CKdrButton& key = m_btnPanel[PanelKeyIndex::Ptz];
    // The dialog starts from the channel's stored number and may change it through the reference.
    int number = k->b_PtzNumber[channel];
    const int result = RunSelectPtzDialog(number);
    // While control is on, any result but 1 or 20 keeps control and the key lit; 20 leaves
    // control, 1 switches camera. While control is off, only 2 cancels.
    if (result != 1 && result != 20 && k->f_PtzControl[channel]) {
        key.SetState(1);
        return;
    }
    if (result == 2) {
        key.SetState(0);
        return;
    }
    // The number is checked before it is kept in its byte: 257 is no camera 1.
    auto takeNumber = [&]() {
        // Only cameras 1 to 4 are accepted; a bad number sends nothing and changes no state.
        if (number < 1 || number > 4) {
            hx::ShowMessage(Msg::PtzNumberInvalid);
            return false;
        }
        k->b_PtzNumber[channel] = uint8_t(number);
        return true;
    };

    const uint8_t id = k->b_ChannelDeviceID[channel];
    uint8_t payload[kKeyPadPayloadSize];
    if (k->f_PtzControl[channel]) {
        if (result == 1) {
            if (!takeNumber()) return;
            // The function byte is offset by the number, e.g. camera 3 gives SelectCamera + 3.
            BuildPtzPayload(uint8_t(PtzFunction::SelectCamera + number), id, Priority(*k), 0x02, payload);
            key.SetState(1);
        } else {
            k->f_PtzControl[channel] = 0;
            // Leaving restores the record saved on entry. Hot-point mode 2 drops to 1, which stops
            // the cursor feed in OnMouseMove.
            k->b_ChannelDevice[channel] = k->b_SavedChannelDevice[channel];
            key.SetState(0);
            if (k->b_HotPointMode == 2) k->b_HotPointMode = 1;
            BuildPtzPayload(PtzFunction::Leave, id, Priority(*k), 0x02, payload);
        }
    } else {
        if (!takeNumber()) return;
        k->f_PtzControl[channel] = 1;
        // The record is saved before it is overwritten, so leaving can restore it.
        k->b_SavedChannelDevice[channel] = k->b_ChannelDevice[channel];
        k->b_ChannelDevice[channel] = PtzRecordFor(RecordOf(*k, channel));
        key.SetState(1);
        // In mode 2 a left press on the window posts the hot-point message that OnHotPointClick
        // serves.
        k->b_HotPointMode = 2;
        BuildPtzPayload(uint8_t(PtzFunction::SelectCamera + number), id, Priority(*k), 0x02, payload);
    }
    SendKeyPadPayload(payload, sizeof payload);
    // Rebuilt after the send so the pad shows the channel's new record.
    RebuildPanel();
}

void CMirvaneDlg::OnDigitalZoom()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    // A blocked digital zoom is dropped silently, unlike pan-tilt-zoom, which shows a message.
    if (!k || RemoteTriggerBlocks(*k)) return;
    uint8_t payload[kKeyPadPayloadSize];
    BuildPtzPayload(PtzFunction::DigitalZoom, k->b_ChannelDeviceID[ChannelIndex(*k)], Priority(*k), 0x01,
                    payload);
    SendKeyPadPayload(payload, sizeof payload);
}

void CMirvaneDlg::OnRemoteTrigger()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return;
    // The trigger is toggled first. For the two MPEG-2 records the Alarm key follows; it still
    // passes the trigger block.
    OnToggleRemoteTrigger(0, 0);
    const uint8_t record = RecordOf(*k, ChannelIndex(*k));
    if (record == DeviceRecord::Mpeg2Dvr || record == DeviceRecord::NetworkMpeg2Dvr)
        SendPanelKey(0, PanelKeyIndex::Alarm);
}

void CMirvaneDlg::OnPower()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return;
    if (!k->f_LinkActive) {
        hx::ShowMessage(Msg::CannotConnectDevice);
        return;
    }
    // Channel 1's device, whichever channel is shown.
    const CtrlFileDevice* device = g_DeviceTypeTable[RecordOf(*k, 0)].lp_CtrlFileDevice;
    if (!device) {
        hx::ShowMessage(Msg::NoDeviceProtocol);
        return;
    }
    // Power always moves by one step, whatever the turbo state.
    SendControlKeyCommand(device->power, k->b_ChannelDeviceID[0], 1);
}

// ---- messages of the key pad ----

intptr_t CMirvaneDlg::OnPtzCommand(uintptr_t, intptr_t)
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return 0;
    uint8_t payload[kKeyPadPayloadSize];
    // Sends the fixed function with flag 0x01, the same flag digital zoom uses.
    BuildPtzPayload(PtzFunction::Fixed, k->b_ChannelDeviceID[ChannelIndex(*k)], Priority(*k), 0x01, payload);
    SendKeyPadPayload(payload, sizeof payload);
    return 0;
}

intptr_t CMirvaneDlg::OnHotPointClick(uintptr_t, intptr_t)
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return 0;
    const DialogLayoutRow& row = CurrentLayout();
    // The cursor is the last position OnMouseMove stored, so it is stale if tracking stopped in
    // mode 1.
    const HotPointHit hit = LocateHotPoint(row.rcVideo.ToQRect(), m_bFullScreen != 0, m_rcWorkArea,
                                           k->w_CursorX, k->w_CursorY, k->b_ResolutionCode);
    if (!hit.inside) return 0;
    const int channel = ChannelIndex(*k);
    uint8_t payload[kKeyPadPayloadSize];
    // A record without a hot-point layout gets nothing, rather than a command of zeros.
    const size_t used = BuildHotPointPayload(RecordOf(*k, channel), k->b_ChannelDeviceID[channel],
                                             k->b_PtzNumber[channel], Priority(*k), hit.cell, payload);
    // With no payload built, the marker is left where it was.
    if (!used) return 0;
    // The marker moves even if the send then fails.
    k->w_MarkerX = hit.markerX;
    k->w_MarkerY = hit.markerY;
    // The marker frame count is set to 2 only when the send reports success.
    if (SendKeyPadPayload(payload, used)) k->w_MarkerFrames = 2;
    return 0;
}
