// Compose thread: cuts frames out of the socket ring, acts on their headers and
// hands each frame to the show thread through the single show buffer.
#include "core/AppKernelObject.h"
#include "core/ConnectionSettings.h"
#include "core/MainDialogMessages.h"
#include "devlink/StreamThreads.h"
#include "platform/Clock.h"
#include "platform/Sync.h"

#include <algorithm>
#include <cstring>

namespace
{

constexpr uint32_t kChannel1ButtonId = 8210;
constexpr uint32_t kChannel2ButtonId = 8211;
constexpr uint32_t kResolutionButtonId = 1122;
constexpr uint32_t kQualityButtonId = 1123;

// Device-type table row of the 4-channel recorder, and the device type codes
// with an alarm reaction of their own.
constexpr uint8_t kRecorderDeviceRecord = 15;
constexpr uint8_t kRecorderDeviceType = 132;
constexpr uint8_t kVideoServerDeviceType = 50;

constexpr uint8_t kCloseDateDaily = 1;
constexpr uint8_t kCloseDateOff = 2;
constexpr uint8_t kCloseDateMonday = 3;
constexpr uint8_t kCloseDateSaturday = 8;
constexpr uint8_t kCloseDateSunday = 9;

// The size needed to tell a frame start: header plus the JPEG start FF D8.
constexpr uint32_t kFrameStartSize = kStreamFrameHeaderSize + 2;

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
    if (k.f_AlarmSignal && !k.f_AlarmRecording && triggerRecord) {
        k.f_AlarmRecording = 1;
        // A stop that is only requested goes on in the same file.
        k.b_AlarmRecordState = k.b_AlarmRecordState == 4 ? 1 : 0;
        Post(k, Record_Button_On_Message);
    } else if (k.f_AlarmRecording && !k.f_AlarmSignal) {
        Post(k, Record_Stop_Message, kRecordStopAlarm);
    }
}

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
    if (((h.bFlags & kStreamFlagRemoteTrigger) != 0) != (k.f_RemoteTriggerOn != 0))
        Post(k, Toggle_Remote_Trigger_Message);
    if ((h.bFlags & kStreamFlagNotice) && !k.f_ReservedMessagePosted) {
        k.f_ReservedMessagePosted = 1;
        Post(k, Reserved_Message);
    }
    if (k.b_DeviceType != kRecorderDeviceType) return;

    if (k.f_AlarmSignal && k.f_RemoteTriggerOn) Post(k, Apply_Video_Setting_Message);
    AlarmRecording(k, k.b_AlarmTriggerRecord == 1);

    if (k.f_AlarmSignal && !k.f_AlarmAudioRequested && k.b_AlarmTriggerAudio == 1 && !k.f_AlarmAudioPlaying &&
        k.f_RemoteTriggerOn) {
        k.f_AlarmAudioRequested = 1;
        Post(k, Play_Alarm_Audio_Message, kAlarmAudioStart);
        s.bSoundStopCountdown = 3;
    } else if (k.f_AlarmAudioRequested && !k.f_AlarmSignal) {
        // Repeated until the main window clears the request.
        if (s.bSoundStopCountdown == 0)
            Post(k, Play_Alarm_Audio_Message, kAlarmAudioStop);
        else
            --s.bSoundStopCountdown;
    }

    if (k.b_TriggerCloseDate != kCloseDateOff && (s.dwFrameCounter & 8) && k.f_RemoteTriggerOn) {
        const hx::LocalTime now = hx::GetLocalTime();
        if (now.wHour == k.b_TriggerCloseHour && now.wMinute == k.b_TriggerCloseMinute &&
            CloseDateMatches(k.b_TriggerCloseDate, now.wDayOfWeek))
            Post(k, Ptz_Command_Message);
    }
}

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
    const int channelIndex = k.b_SelectedChannel == 1 ? 0 : 1;

    // 1. Intercom.
    if ((k.b_TelephoneState == 2 || k.b_TelephoneState == 6) && (h.bFlags & kStreamFlagPeerReady)) {
        k.b_TelephoneState = 3;
        SetEvent(k.h_StartTelephoneFunEvent);
    }
    if (k.b_TelephoneState == 0 && (h.bFlags & kStreamFlagIncomingCall)) {
        k.m_TelephoneLocal = TelephoneParty{};
        k.m_TelephonePeer = TelephoneParty{};
        std::memcpy(k.m_TelephonePeer.key, k.b_SessionKey, sizeof k.m_TelephonePeer.key);
        k.b_TelephoneRole = 2;
        k.b_TelephoneState = 1;
        SetEvent(k.h_StartTelephoneFunEvent);
    }
    if (k.b_TelephoneState == 4) {
        k.b_TelephoneState = 0;
        k.b_TelephoneRole = 0;
        Post(k, Start_Intercom_Message);
    }

    // 2. Picture size.
    uint8_t code = 0, standard = 0;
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
        std::memcpy(k.b_StreamText, h.bText, sizeof k.b_StreamText);
    }
    k.w_OnlineUserCount = h.wOnlineUsers;

    // 4. Alarm, supervisor only. Branches by the channel's device record first,
    // then by device type; every other device takes the alarm flags alone, so
    // its alarm state always follows the stream.
    if (k.w_LoginLevel == 0) {
        if (k.b_ChannelDevice[channelIndex] == kRecorderDeviceRecord) {
            RecorderAlarm(k, h, s);
        } else if (k.b_DeviceType == kVideoServerDeviceType) {
            TakeAlarmFlags(k, h);
            AlarmRecording(k, k.b_ServerAlarmTriggerRecord == 1);
        } else {
            TakeAlarmFlags(k, h);
        }
    }

    // 5. Pan-tilt-zoom control ends with the remote-trigger bit.
    if (k.f_PtzControl[channelIndex] && (h.bFlags & kStreamFlagRemoteTrigger))
        Post(k, Ptz_Control_Off_Message);

    // 6. Channel (0 drops the frame; the thread sees that itself).
    if (h.bChannel != k.b_StreamChannel && (h.bChannel == 1 || h.bChannel == 2)) {
        if (dlg) {
            dlg->SetButtonState(kChannel1ButtonId, h.bChannel == 1 ? 0 : 1);
            dlg->SetButtonState(kChannel2ButtonId, h.bChannel == 2 ? 0 : 1);
        }
        k.b_SelectedChannel = h.bChannel;
        if (dlg) dlg->RebuildPanel();
        k.b_StreamChannel = h.bChannel;
    }

    // 7. Quality.
    switch (h.bQuality) {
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
    if (quality != k.b_StreamQuality && quality >= 1 && quality <= 3) {
        if (dlg) dlg->SetButtonState(kQualityButtonId, quality - 1);
        k.b_StreamQuality = quality;
        k.b_ImageQuality = quality;
    }

    // 8. Layout.
    const uint8_t resolution = k.b_ResolutionCode;
    if (resolution != k.b_AppliedResolutionCode) {
        k.b_AppliedResolutionCode = resolution;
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
                dlg->SetButtonState(kResolutionButtonId, row.buttonImage);
            }
        }
        if (dlg) dlg->RepaintAll();
    }
}

int PatchJpegFrameSize(uint8_t* jpeg, uint32_t length, uint16_t width, uint16_t height)
{
    // The marker, its length and precision come before lines and samples: the
    // patched bytes end 9 bytes after the marker's first, inside the frame.
    constexpr uint32_t kSearch = 100, kPatchEnd = 9;
    if (!jpeg || length < kPatchEnd) return 0;
    const uint32_t last = std::min(kSearch, length - kPatchEnd + 1);
    for (uint32_t i = 0; i < last; ++i) {
        if (jpeg[i] != 0xFF || jpeg[i + 1] != 0xC0) continue;
        jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
        jpeg[i + 6] = static_cast<uint8_t>(height);
        jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
        jpeg[i + 8] = static_cast<uint8_t>(width);
        return 1;
    }
    return 0;
}

int PatchJpegFrameSize(uint16_t width, uint16_t height)
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return 0;
    const uint32_t length = std::min(k->dw_JPEGImageBufferLength, CAppKernelObject::kShowImageBufferSize);
    return PatchJpegFrameSize(k->lpb_ShowImageBuffer, length, width, height);
}

CStreamFrameComposer::CStreamFrameComposer(uint8_t* buffer, uint32_t capacity, uint32_t slotSize,
                                           uint32_t maxJpegLength)
    : m_pBuffer(buffer), m_dwCapacity(capacity), m_dwSlotSize(slotSize), m_dwMaxJpegLength(maxJpegLength)
{
}

bool CStreamFrameComposer::HeaderAt(uint32_t pos) const
{
    const uint32_t size = static_cast<uint32_t>(iBufferOffset);
    if (pos > size || size - pos < kFrameStartSize) return false;
    const uint8_t* p = m_pBuffer + pos;
    if (p[0] != kStreamFrameMarkByte || p[1] != kStreamFrameMarkByte || p[2] != kStreamFrameMarkByte ||
        p[3] != kStreamFrameMarkByte || p[32] != 0xFF || p[33] != 0xD8)
        return false;
    // A length that cannot be held is no frame of ours: skipped like garbage.
    const uint32_t length = static_cast<uint32_t>(p[4]) | static_cast<uint32_t>(p[5]) << 8;
    return length <= m_dwMaxJpegLength && kStreamFrameHeaderSize + length <= m_dwCapacity;
}

void CStreamFrameComposer::BeginFrame()
{
    iBufferOffset = 0;
    m_bHeader = false;
    m_bNewData = false;
    if (m_dwHeld > 0) {
        // Already at the buffer's front; no slot backs it.
        iBufferOffset = static_cast<int>(m_dwHeld);
        m_dwHeld = 0;
        m_dwSlotTail = 0;
        m_bNewData = true;
    } else if (iAvailableSize > 0) {
        // The rest of the last slot taken; that slot stays counted.
        std::memcpy(m_pBuffer, m_pLastSlot + iSocketBufferOffset, static_cast<size_t>(iAvailableSize));
        iBufferOffset = iAvailableSize;
        m_dwSlotTail = static_cast<uint32_t>(iAvailableSize);
        iAvailableSize = 0;
        m_bNewData = true;
    }
}

uint32_t CStreamFrameComposer::AppendSlot(const uint8_t* slot)
{
    uint32_t release = 0;
    if (static_cast<uint64_t>(iBufferOffset) + m_dwSlotSize > m_dwCapacity) {
        // Only a stream without any frame start gets here: drop what it sent.
        iBufferOffset = 0;
        m_bHeader = false;
        release = m_dwSlotsTaken;
        m_dwSlotsTaken = 0;
    }
    std::memcpy(m_pBuffer + iBufferOffset, slot, m_dwSlotSize);
    iBufferOffset += static_cast<int>(m_dwSlotSize);
    m_pLastSlot = slot;
    m_dwSlotTail = m_dwSlotSize;
    ++m_dwSlotsTaken;
    m_bNewData = true;
    return release;
}

void CStreamFrameComposer::Resynchronise()
{
    const uint32_t size = static_cast<uint32_t>(iBufferOffset);
    if (size < kFrameStartSize) return;
    const uint32_t tailStart = size - kFrameStartSize;
    int64_t candidate = -1;
    // A whole frame start before the last 34 bytes...
    for (const uint8_t* p = m_pBuffer; p < m_pBuffer + tailStart;) {
        p = static_cast<const uint8_t*>(std::memchr(p, kStreamFrameMarkByte, m_pBuffer + tailStart - p));
        if (!p) break;
        if (HeaderAt(static_cast<uint32_t>(p - m_pBuffer))) {
            candidate = p - m_pBuffer;
            break;
        }
        ++p;
    }
    // ...else a mark byte among them, kept until more data decides.
    if (candidate < 0) {
        const void* p = std::memchr(m_pBuffer + tailStart, kStreamFrameMarkByte, kFrameStartSize);
        if (p) candidate = static_cast<const uint8_t*>(p) - m_pBuffer;
    }
    if (candidate <= 0) return;
    const uint32_t drop = static_cast<uint32_t>(candidate);
    std::memmove(m_pBuffer, m_pBuffer + drop, size - drop);
    iBufferOffset = static_cast<int>(size - drop);
    m_dwSlotTail = std::min(m_dwSlotTail, size - drop);
}

CStreamFrameComposer::Step CStreamFrameComposer::Process()
{
    if (!m_bNewData) return Step::NeedSlot;
    m_bNewData = false;
    if (!m_bHeader) {
        if (!HeaderAt(0)) {
            // A frame start moved to the front is taken at once: waiting for
            // another slot first would hold back a frame that is already here.
            Resynchronise();
            if (!HeaderAt(0)) return Step::NeedSlot;
        }
        std::memcpy(&m_Header, m_pBuffer, sizeof m_Header);
        m_bHeader = true;
        if (m_hook) m_hook(m_Header);
    }
    const uint32_t frameSize = kStreamFrameHeaderSize + m_Header.wJpegLength;
    return static_cast<uint32_t>(iBufferOffset) >= frameSize ? Step::FrameReady : Step::NeedSlot;
}

uint32_t CStreamFrameComposer::FinishFrame()
{
    const uint32_t frameSize = kStreamFrameHeaderSize + m_Header.wJpegLength;
    const uint32_t rest = static_cast<uint32_t>(iBufferOffset) - frameSize;
    uint32_t release;
    if (rest == 0) {
        release = m_dwSlotsTaken;
        m_dwSlotsTaken = 0;
        iAvailableSize = 0;
    } else if (rest <= m_dwSlotTail) {
        // The next frame begins in the last slot taken, which stays counted.
        iAvailableSize = static_cast<int>(rest);
        iSocketBufferOffset = static_cast<int>(m_dwSlotSize - rest);
        release = m_dwSlotsTaken - 1;
        m_dwSlotsTaken = 1;
    } else {
        // After a resynchronisation the rest reaches back before the last
        // slot: keep it here rather than read outside that slot.
        std::memmove(m_pBuffer, m_pBuffer + frameSize, rest);
        m_dwHeld = rest;
        iAvailableSize = 0;
        release = m_dwSlotsTaken;
        m_dwSlotsTaken = 0;
    }
    m_bHeader = false;
    return release;
}

void Compose_Image_Data_Thread()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return;
    const hx::SemaphoreHandle showFree = k->h_JPEGImageBufferSemaphore;
    const hx::SemaphoreHandle frameReady = k->h_JPEGImageBufferRelSemaphore;
    const hx::SemaphoreHandle slotFilled = k->h_ImageSocketBufferRelSemaphore;
    const hx::SemaphoreHandle slotFree = k->h_ImageSocketBufferSemaphore;
    const hx::EventHandle end = k->h_EndofGetJpegImageEvent;
    if (!showFree || !frameReady || !slotFilled || !slotFree || !end || !k->lpb_JPEGImageBuffer ||
        !k->lpb_ShowImageBuffer || !k->lpb_ImageSocketBuffer || k->w_ImageSocketBufferCount == 0 ||
        k->dw_ImageSocketBufferSize == 0)
        return;

    const uint32_t slotSize = k->dw_ImageSocketBufferSize;
    StreamHeaderState state;
    CStreamFrameComposer composer(k->lpb_JPEGImageBuffer, CAppKernelObject::kJPEGImageBufferSize, slotSize,
                                  CAppKernelObject::kShowImageBufferSize);
    composer.SetHeaderHook([k, &state](const StreamFrameHeader& h) { ApplyStreamFrameHeader(*k, h, state); });

    for (;;) {
        if (hx::WaitForAny({showFree.get(), end.get()}, hx::INFINITE_WAIT) != hx::WAIT_SIGNALLED) return;
        k->dw_JPEGImageBufferOffset = 0;
        k->dw_JPEGImageBufferLength = 0;

        composer.BeginFrame();
        while (composer.Process() == CStreamFrameComposer::Step::NeedSlot) {
            if (hx::WaitForAny({slotFilled.get(), end.get()}, hx::INFINITE_WAIT) != hx::WAIT_SIGNALLED)
                return;
            const uint8_t* slot =
                k->lpb_ImageSocketBuffer + static_cast<size_t>(k->w_ImageSocketReadIndex) * slotSize;
            const uint32_t early = composer.AppendSlot(slot);
            k->w_ImageSocketReadIndex =
                static_cast<uint16_t>((k->w_ImageSocketReadIndex + 1) % k->w_ImageSocketBufferCount);
            if (early) slotFree->Release(static_cast<long>(early));
        }

        const StreamFrameHeader& h = composer.Header();
        const uint32_t length = composer.JpegLength();
        k->dw_JPEGImageBufferOffset = kStreamFrameHeaderSize;
        k->dw_JPEGImageBufferLength = length;
        ++state.dwFrameCounter;
        std::memcpy(k->lpb_ShowImageBuffer, composer.JpegData(), length);
        PatchJpegFrameSize(k->lpb_ShowImageBuffer, length, h.wWidth, h.wHeight);

        // Channel 0: not shown, not offered to the alarm recording.
        if (h.bChannel == 0)
            showFree->Release(1);
        else
            frameReady->Release(1);

        const uint32_t release = composer.FinishFrame();
        if (release) slotFree->Release(static_cast<long>(release));
    }
}
