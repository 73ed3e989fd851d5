// What each frame header of the picture stream sets off: intercom, picture
// size, text, alarm, remote trigger, sound, close time, pan-tilt-zoom, channel,
// quality and layout.
#include "devlink/StreamHeaderEffects.h"

#include "core/AppKernelObject.h"
#include "core/ConnectionSettings.h"
#include "core/DeviceTypeCodes.h"
#include "core/MainControlIds.h"
#include "core/MainDialogMessages.h"
#include "platform/Clock.h"
#include "platform/Sync.h"

#include <cstring>

namespace
{

// Device-type table row of the 4-channel recorder.
constexpr uint8_t kRecorderDeviceRecord = 15;

// Codes of b_TriggerCloseDate: 1 every day, 2 no close time, 3 to 8 Monday to Saturday, 9 Sunday.
// CloseDateMatches turns them into day numbers in which Sunday is 0.
constexpr uint8_t kCloseDateDaily = 1;
constexpr uint8_t kCloseDateOff = 2;
constexpr uint8_t kCloseDateMonday = 3;
constexpr uint8_t kCloseDateSaturday = 8;
constexpr uint8_t kCloseDateSunday = 9;

// Drops the message without notice while no main dialog is linked; wParam is always 0.
void Post(CAppKernelObject& k, uint32_t message, intptr_t lParam = 0)
{
    if (CMainDialogLink* dlg = k.lp_MainDialog.load()) dlg->PostMessage(message, 0, lParam);
}

void SetEvent(const hx::EventHandle& e)
{
    if (e) e->Set();
}

// Alarm flags of a header: taken while both alarm bits are set, cleared otherwise.
void TakeAlarmFlags(CAppKernelObject& k, const StreamFrameHeader& h)
{
    // Clearing b_LastAlarmInputs below makes the next alarm copy its inputs into b_AlarmInputs
    // even when they equal those of the last alarm.
    if ((h.bFlags & kStreamFlagAlarm) == kStreamFlagAlarm) {
        k.f_AlarmSignal = 1;
        k.f_ShowAlarmInputs = 1;
        if (h.bAlarmInputs != k.b_LastAlarmInputs) {
            k.b_AlarmInputs = h.bAlarmInputs;
            k.b_LastAlarmInputs = h.bAlarmInputs;
        }
    } else {
        k.f_AlarmSignal = 0;
        k.b_LastAlarmInputs = 0;
    }
}

// Starts an alarm recording, or ends one once the alarm is gone.
void AlarmRecording(CAppKernelObject& k, bool triggerRecord)
{
    // Nothing here clears f_AlarmRecording, so the stop at the end of this function is posted
    // again with each header for as long as that flag stays set and the alarm is gone.
    if (k.f_AlarmSignal && !k.f_AlarmRecording && triggerRecord) {
        k.f_AlarmRecording = 1;
        // A stop that is only requested goes on in the same file.
        k.b_AlarmRecordState = k.b_AlarmRecordState == 4 ? 1 : 0;
        Post(k, Record_Button_On_Message);
    } else if (k.f_AlarmRecording && !k.f_AlarmSignal) {
        Post(k, Record_Stop_Message, kRecordStopAlarm);
    }
}

// Example: code 5 matches only when dayOfWeek is 5 - 3 + 1 = 3. Code 2 (off) and any code outside
// 1..9 never match.
bool CloseDateMatches(uint8_t code, uint16_t dayOfWeek)
{
    if (code == kCloseDateDaily) return true;
    if (code >= kCloseDateMonday && code <= kCloseDateSaturday)
        return dayOfWeek == code - kCloseDateMonday + 1;
    if (code == kCloseDateSunday) return dayOfWeek == 0;
    return false;
}

void RecorderAlarm(CAppKernelObject& k, const StreamFrameHeader& h, StreamHeaderState& s)
{
    TakeAlarmFlags(k, h);
    // Posted with every header while the header's remote-trigger bit and f_RemoteTriggerOn
    // disagree, and not only once.
    if (((h.bFlags & kStreamFlagRemoteTrigger) != 0) != (k.f_RemoteTriggerOn != 0))
        Post(k, Toggle_Remote_Trigger_Message);
    // f_ReservedMessagePosted is set before the post and never cleared here, so this message goes
    // out once at most.
    if ((h.bFlags & kStreamFlagNotice) && !k.f_ReservedMessagePosted) {
        k.f_ReservedMessagePosted = 1;
        Post(k, Reserved_Message);
    }
    // The trigger, recording, sound and close-time handling below applies only to the MPEG-2
    // recorder type.
    if (k.b_DeviceType != DeviceType::Mpeg2Dvr) return;

    if (k.f_AlarmSignal && k.f_RemoteTriggerOn) Post(k, Apply_Video_Setting_Message);
    AlarmRecording(k, k.b_AlarmTriggerRecord == 1);

    if (k.f_AlarmSignal && !k.f_AlarmAudioRequested && k.b_AlarmTriggerAudio == 1 && !k.f_AlarmAudioPlaying &&
        k.f_RemoteTriggerOn) {
        k.f_AlarmAudioRequested = 1;
        Post(k, Play_Alarm_Audio_Message, kAlarmAudioStart);
        // Each start rearms the countdown. After the alarm ends, headers one to three count it
        // down 3, 2, 1, 0, and the stop is first posted on the fourth alarm-free header.
        s.bSoundStopCountdown = 3;
    } else if (k.f_AlarmAudioRequested && !k.f_AlarmSignal) {
        // Repeated until the main window clears the request.
        if (s.bSoundStopCountdown == 0)
            Post(k, Play_Alarm_Audio_Message, kAlarmAudioStop);
        else
            --s.bSoundStopCountdown;
    }

    // dwFrameCounter & 8 holds for 8 of every 16 counts (8 to 15, 24 to 31, and so on), so the
    // clock is read only on those headers. Within the matching minute the command is posted for
    // each such header, because nothing latches it.
    if (k.b_TriggerCloseDate != kCloseDateOff && (s.dwFrameCounter & 8) && k.f_RemoteTriggerOn) {
        const hx::LocalTime now = hx::GetLocalTime();
        if (now.wHour == k.b_TriggerCloseHour && now.wMinute == k.b_TriggerCloseMinute &&
            CloseDateMatches(k.b_TriggerCloseDate, now.wDayOfWeek))
            Post(k, Ptz_Command_Message);
    }
}

// One row for each resolution code 1..6, read as kRows[code - 1] in step 8.
struct LayoutRow {
    uint8_t bStreamResolution;
    uint16_t wLayoutIndex;
    void (CMainDialogLink::*change)();
    int buttonImage;
};

} // namespace

void ApplyStreamFrameHeader(CAppKernelObject& k, const StreamFrameHeader& h, StreamHeaderState& s)
{
    CMainDialogLink* dlg = k.lp_MainDialog.load();
    // Channel 1 uses index 0 and every other value uses index 1. The index is taken before step 6
    // can change b_SelectedChannel, so steps 4 and 5 use the channel in force before this header.
    const int channelIndex = k.b_SelectedChannel == 1 ? 0 : 1;

    // 1. Intercom.
    if ((k.b_TelephoneState == 2 || k.b_TelephoneState == 6) && (h.bFlags & kStreamFlagPeerReady)) {
        // States 2 and 6 are the caller and called sides after their introductions. The device's
        // ready flag moves them to 3, and the event wakes the telephone thread to complete the
        // call.
        k.b_TelephoneState = 3;
        SetEvent(k.h_StartTelephoneFunEvent);
    }
    // An incoming call is taken only while idle. Both parties are cleared and the peer gets the
    // session key, then role 2 and state 1 make the telephone thread introduce the called side.
    if (k.b_TelephoneState == 0 && (h.bFlags & kStreamFlagIncomingCall)) {
        {
            std::lock_guard parties(k.m_csTelephone);
            k.m_TelephoneLocal = TelephoneParty{};
            k.m_TelephonePeer = TelephoneParty{};
            std::memcpy(k.m_TelephonePeer.key, k.b_SessionKey, sizeof k.m_TelephonePeer.key);
        }
        k.b_TelephoneRole = 2;
        k.b_TelephoneState = 1;
        SetEvent(k.h_StartTelephoneFunEvent);
    }
    // State 4 means the hand-off file is written. The call returns to idle here, and the main
    // window is told to start the intercom.
    if (k.b_TelephoneState == 4) {
        k.b_TelephoneState = 0;
        k.b_TelephoneRole = 0;
        Post(k, Start_Intercom_Message);
    }

    // 2. Picture size.
    uint8_t code = 0, standard = 0;
    // Example: 352 by 240 gives code 3 with standard 1, and 352 by any other height gives code 5
    // with standard 2. Any width not listed leaves both previous values in place.
    switch (h.wWidth) {
    case 640:
        code = 1, standard = 1;
        break;
    case 320:
        code = 2, standard = 1;
        break;
    case 352:
        code = h.wHeight == 240 ? 3 : 5, standard = h.wHeight == 240 ? 1 : 2;
        break;
    case 704:
        code = h.wHeight == 240 ? 4 : 6, standard = h.wHeight == 240 ? 1 : 2;
        break;
    default:
        break;
    }
    if (code) {
        k.b_ResolutionCode = code;
        k.b_VideoStandard = standard;
    }

    // 3. Text and user count.
    {
        std::lock_guard text(k.m_csStreamText);
        // The whole b_StreamText buffer is replaced under its lock, so readers never see half of
        // one header's text.
        std::memcpy(k.b_StreamText, h.bText, sizeof k.b_StreamText);
    }
    k.w_OnlineUserCount = h.wOnlineUsers;

    // 4. Alarm, supervisor only. Branches by the channel's device record first,
    // then by device type; every other device takes the alarm flags alone, so
    // its alarm state always follows the stream.
    if (k.w_LoginLevel == 0) {
        if (k.b_ChannelDevice[channelIndex] == kRecorderDeviceRecord) {
            RecorderAlarm(k, h, s);
        } else if (k.b_DeviceType == DeviceType::VideoServer) {
            TakeAlarmFlags(k, h);
            AlarmRecording(k, k.b_ServerAlarmTriggerRecord == 1);
        } else {
            TakeAlarmFlags(k, h);
        }
    }

    // 5. Pan-tilt-zoom control ends with the remote-trigger bit, which acts
    // only for the supervisor, as every use of that bit does.
    if (k.w_LoginLevel == 0 && k.f_PtzControl[channelIndex] && (h.bFlags & kStreamFlagRemoteTrigger))
        Post(k, Ptz_Control_Off_Message);

    // 6. Channel (0 drops the frame; the thread sees that itself).
    if (h.bChannel != k.b_StreamChannel && (h.bChannel == 1 || h.bChannel == 2)) {
        // The chosen channel's button gets image 0 and the other button gets image 1.
        // b_StreamChannel is updated last, so a repeated channel value does nothing.
        if (dlg) {
            dlg->SetButtonState(MainControl::Channel1, h.bChannel == 1 ? 0 : 1);
            dlg->SetButtonState(MainControl::Channel2, h.bChannel == 2 ? 0 : 1);
        }
        k.b_SelectedChannel = h.bChannel;
        if (dlg) dlg->RebuildPanel();
        k.b_StreamChannel = h.bChannel;
    }

    // 7. Quality.
    switch (h.bQuality) {
    // A quality byte that maps to no level leaves the last mapped level in place, so the current
    // state stays as it was.
    case kStreamQualityHigh:
        s.bLastMappedQuality = 3;
        break;
    case kStreamQualityMedium:
        s.bLastMappedQuality = 2;
        break;
    case kStreamQualityLow:
        s.bLastMappedQuality = 1;
        break;
    default:
        break;
    }
    const uint8_t quality = s.bLastMappedQuality;
    // The range check keeps out the initial 0. Button images run from 0, so quality 3 shows image
    // 2.
    if (quality != k.b_StreamQuality && quality >= 1 && quality <= 3) {
        if (dlg) dlg->SetButtonState(MainControl::Quality, quality - 1);
        k.b_StreamQuality = quality;
        k.b_ImageQuality = quality;
    }

    // 8. Layout.
    const uint8_t resolution = k.b_ResolutionCode;
    // The layout is rebuilt only when the resolution code changes. Code 0 or a code above 6 only
    // records the change and repaints.
    if (resolution != k.b_AppliedResolutionCode) {
        k.b_AppliedResolutionCode = resolution;
        // Example: code 5 uses row 4, which sets stream resolution 2 and layout 3, calls
        // ChangeLayoutPQVGA and shows button image 1.
        static const LayoutRow kRows[6] = {
            {1, 0, &CMainDialogLink::ChangeLayoutNVGA, 0},  {2, 1, &CMainDialogLink::ChangeLayoutNQVGA, 1},
            {2, 1, &CMainDialogLink::ChangeLayoutNQVGA, 1}, {1, 0, &CMainDialogLink::ChangeLayoutNVGA, 0},
            {2, 3, &CMainDialogLink::ChangeLayoutPQVGA, 1}, {1, 2, &CMainDialogLink::ChangeLayoutPVGA, 0},
        };
        if (resolution >= 1 && resolution <= 6) {
            const LayoutRow& row = kRows[resolution - 1];
            k.b_StreamResolution = row.bStreamResolution;
            g_iImageResolution = row.bStreamResolution;
            k.w_LayoutIndex = row.wLayoutIndex;
            if (dlg) {
                (dlg->*row.change)();
                dlg->SetButtonState(MainControl::Resolution, row.buttonImage);
            }
        }
        if (dlg) dlg->RepaintAll();
    }
}
