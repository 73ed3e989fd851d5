#pragma once
// The one shared state record of the main program. Its fields are public and
// read and written directly by the threads; the events and semaphores order
// the accesses. Fields that several threads write are atomics, read whole.
#include "core/CtrlFile.h"
#include "core/DeviceTypeCodes.h"
#include "core/KernelTypes.h"
#include "core/MainDialogLink.h"
#include "core/RecordWriterBase.h"
#include "core/WaveFile.h"
#include "platform/Sync.h"
#include "platform/Thread.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

class QWidget;

using Flag32 = std::atomic<uint32_t>;

class CAppKernelObject
{
public:
    CAppKernelObject();
    ~CAppKernelObject();
    CAppKernelObject(const CAppKernelObject&) = delete;
    CAppKernelObject& operator=(const CAppKernelObject&) = delete;

    // Allocates the five picture buffers; false when any allocation fails.
    bool AllocatePictureBuffers();
    // Ring parameters and the six pipeline semaphores. At start-up the socket
    // ring has N - 1 free slots; after a pipeline restart it has N.
    void SetUpPipelineRing(bool afterRestart);
    // The auto-reset events of one group; false at the first that cannot be made.
    // Start-up makes the session's after the login, the show thread's just
    // before that thread starts.
    enum class Events { Session, ShowThread };
    bool CreateEvents(Events group);
    // The mailbox's two semaphores, made after the worker threads.
    bool CreateMailboxSemaphores();

    // Object members, in construction order.
    CPing m_Ping;
    CWaveFile m_WaveFile;

    // Thread slots. Written by start-up, the restart (Process_Control_Thread),
    // the message thread and the GUI thread (relogin slot), the clean-up; a slot
    // is filled before the thread it starts or stops uses it.
    hx::ThreadHandle h_ConnectionThread;
    hx::ThreadHandle h_GetJpegImageThread;
    hx::ThreadHandle h_ComposeImageDataThread;
    hx::ThreadHandle h_ShowImageDataThread;
    hx::ThreadHandle h_ProcessControlThread;
    hx::ThreadHandle h_LoginThread;
    hx::ThreadHandle h_ReLoginThread;
    hx::ThreadHandle h_MessageHandleThread;
    hx::ThreadHandle h_UpgradeFirmwareThread;
    hx::ThreadHandle h_AlarmRecordThread;
    hx::ThreadHandle h_PlayAudioWavThread;
    hx::ThreadHandle h_TelephoneHandleThread;

    // Events (auto-reset, created unsignalled). The pipeline's events and
    // semaphores are replaced only by the restart, under m_csPipelineHandles,
    // while the pipeline threads are stopped; a thread outside the pipeline
    // takes its copy under that lock (PipelineEvent).
    hx::EventHandle h_FinishLoginEvent;
    hx::EventHandle h_StartToGetJpegImageEvent;
    hx::EventHandle h_EndofGetJpegImageEvent;
    hx::EventHandle h_StartToShowImageEvent;
    hx::EventHandle h_EndofShowImageEvent;
    hx::EventHandle h_FinishShowImageJobEvent;
    hx::EventHandle h_ResetGetJPEGImageEvent;
    hx::EventHandle h_FeedBackForResetEvent;
    hx::EventHandle h_NotifyGetJPEGImageThreadResetEvent;
    hx::EventHandle h_FeedBackForNotifyResetEvent;
    hx::EventHandle h_TimerEvent;
    hx::EventHandle h_LifeTimeEndEvent;
    hx::EventHandle h_PlayAudioWavDoneEvent;
    hx::EventHandle h_StopPlayAudioWavEvent;
    hx::EventHandle h_StopAlarmRecordEvent;
    hx::EventHandle h_StartTelephoneFunEvent;
    hx::EventHandle h_EndofTelephoneFunEvent;

    // Semaphores.
    hx::SemaphoreHandle h_ImageSocketBufferSemaphore;
    hx::SemaphoreHandle h_ImageSocketBufferRelSemaphore;
    hx::SemaphoreHandle h_JPEGImageBufferSemaphore;
    hx::SemaphoreHandle h_JPEGImageBufferRelSemaphore;
    hx::SemaphoreHandle h_AlarmRecordImageSemaphore;
    hx::SemaphoreHandle h_AlarmRecordImageRelSemaphore;
    hx::SemaphoreHandle h_MessageTriggerSemaphore;
    hx::SemaphoreHandle h_FeedBackMessageTriggerSemaphore;
    std::mutex m_csPipelineHandles;
    // Guards h_PlayAudioWavThread, h_PlayAudioWavDoneEvent and
    // h_StopPlayAudioWavEvent: the GUI, message and relogin threads start and
    // stop the alarm sound.
    std::mutex m_csAlarmSound;
    // Sets h_StopPlayAudioWavEvent where it exists: a playing sound ends.
    void StopAlarmSound()
    {
        std::lock_guard lock(m_csAlarmSound);
        if (h_StopPlayAudioWavEvent) h_StopPlayAudioWavEvent->Set();
    }
    // Ends an alarm recording at once: its writer goes (closing the file),
    // its state and flag clear and a playing sound ends.
    void EndAlarmRecording();
    // The alarm's end as the record-stop handler takes it, under the writers'
    // lock: a running recording is asked for its tail frame (state 4), a stop
    // click not yet taken (3) stays, an error (5) closes at once (state 0);
    // the flag clears. True when it was the error.
    bool RequestAlarmRecordStop();
    // A copy of one of the events the restart replaces, taken under its lock.
    hx::EventHandle PipelineEvent(hx::EventHandle CAppKernelObject::*member)
    {
        std::lock_guard lock(m_csPipelineHandles);
        return this->*member;
    }

    // Buffers and ring state: the receive, compose and show threads, in the order
    // their semaphores give; the restart resets the indexes while they are stopped.
    static constexpr uint32_t kJPEGImageBufferSize = 0x180000;
    static constexpr uint32_t kShowImageBufferSize = 0x180000;
    static constexpr uint32_t kResizeImageBufferSize = 0x180000;
    static constexpr uint32_t kImageSocketSlotSize = 8192;
    static constexpr uint16_t kImageSocketSlotCount = 11;
    static constexpr uint32_t kAlarmRecordSlotSize = 102400;
    static constexpr uint32_t kAlarmRecordSlotCount = 10;
    uint8_t* lpb_ImageSocketBuffer = nullptr;
    uint8_t* lpb_JPEGImageBuffer = nullptr;
    uint8_t* lpb_ShowImageBuffer = nullptr;
    uint8_t* lpb_ResizeImageBuffer = nullptr;
    uint8_t* lpb_AlarmRecordBuffer = nullptr;
    uint16_t w_ImageSocketBufferCount = 0;
    uint16_t w_JPEGImageBufferCount = 0;
    uint32_t dw_ImageSocketBufferSize = 0;
    uint16_t w_ImageSocketWriteIndex = 0;
    uint16_t w_ImageSocketReadIndex = 0;
    uint32_t dw_JPEGImageBufferOffset = 0;
    uint32_t dw_JPEGImageBufferLength = 0;
    uint16_t w_AlarmRecordWriteIndex = 0;
    uint16_t w_AlarmRecordReadIndex = 0;

    // Mailbox: written by the sender holding h_FeedBackMessageTriggerSemaphore,
    // read by the message thread after h_MessageTriggerSemaphore.
    Flag32 dw_MessageTriggerCode{0};

    // Login, session and device description: the login thread before the window
    // exists, then the relogin thread while the stream is stopped; dw_LifeTime is
    // exchanged atomically for the watchdog.
    std::atomic<uint16_t> w_LoginResult{0};
    uint16_t w_LoginLevel = 0;
    std::atomic<uint8_t> b_UserLevel{0};
    uint8_t b_SessionKey[16] = {};
    Flag32 dw_LifeTime{0xFFFFFFFFu};
    Flag32 dw_LifeTimeCounter{0};
    std::string m_strDeviceVersion;
    uint8_t b_DeviceType = DeviceType::VideoServer;
    std::atomic<uint8_t> b_VideoStandard{1};
    uint8_t b_ChannelDevice[2] = {};
    uint8_t b_ChannelDeviceID[2] = {};
    uint32_t dw_LoginChannelDevice[2] = {};
    uint16_t w_LastConnectionMAC1 = 0;
    uint16_t w_LastConnectionMAC2 = 0;

    // Link and stream state: the stream threads, the relogin and message threads
    // and the GUI thread; atomics, read whole. b_StreamText under m_csStreamText.
    Flag32 f_LinkActive{0};
    Flag32 f_Receiving{0};
    Flag32 f_StreamClosedByDevice{0};
    Flag32 f_GatewayReachable{0};
    Flag32 f_ShowGatewayState{0};
    std::atomic<uint8_t> b_ResolutionCode{0};
    std::atomic<uint8_t> b_AppliedResolutionCode{0};
    std::atomic<uint8_t> b_StreamChannel{0};
    std::atomic<uint8_t> b_StreamResolution{0};
    std::atomic<uint8_t> b_StreamQuality{0};
    uint8_t b_StreamText[16] = {};
    mutable std::mutex m_csStreamText;
    std::atomic<uint16_t> w_OnlineUserCount{0};
    Flag32 f_AlarmSignal{0};
    Flag32 f_ShowAlarmInputs{0};
    std::atomic<uint8_t> b_AlarmInputs{0};
    uint8_t b_LastAlarmInputs = 0;
    Flag32 f_ReservedMessagePosted{0};
    Flag32 dw_StreamStartTick{0};
    Flag32 dw_ReceivedBytes{0};
    Flag32 dw_ShownFrames{0};

    // Recording and alarm: the writers and their pointers under
    // CRecordFileWriterBase::Lock(); the flags are atomics.
    Flag32 f_Recording{0};
    Flag32 f_ResumeRecording{0};
    // Set by the GUI and show threads, read by the relogin thread: read whole.
    hx::GuardedText m_strRecordFile;
    Flag32 f_SnapshotRequest{0};
    CRecordFileWriterBase* lp_AlarmRecordFile = nullptr; // owned; deleting it closes the file
    std::atomic<uint8_t> b_AlarmRecordState{0};
    uint8_t b_PreAlarmFrameCount = 2;
    Flag32 f_AlarmRecording{0};
    Flag32 f_AlarmAudioRequested{0};
    Flag32 f_AlarmAudioPlaying{0};
    Flag32 f_LinkLostAudioPlaying{0};

    // Settings copies: start-up and the GUI thread (toolbar, configuration); the
    // stream threads read the atomics among them.
    std::atomic<uint8_t> b_SelectedChannel{0};
    std::atomic<uint8_t> b_ImageQuality{0};
    uint32_t dw_ImageWidth = 0;
    uint32_t dw_ImageHeight = 0;
    uint16_t w_ZoomRatio = 0;
    uint16_t w_FrameRate = 0;
    uint16_t w_TargetBitRate = 0;
    uint16_t w_PeakBitRate = 0;
    uint16_t w_ControlBitRateType = 0;
    uint8_t b_ResolutionType = 0;
    uint16_t w_AlarmEnableButton = 0;
    std::atomic<uint8_t> b_AlarmTriggerRecord{0};
    std::atomic<uint8_t> b_AlarmTriggerAudio{0};
    std::atomic<uint8_t> b_ServerAlarmTriggerRecord{0};
    uint8_t b_TriggerCloseHour = 0;
    uint8_t b_TriggerCloseMinute = 0;
    uint8_t b_TriggerCloseDate = 0;
    uint32_t dw_AlarmTriggerQuality = 0;
    uint32_t dw_AlarmTriggerResolution = 0;
    uint32_t dw_ConnectionCheckIP = 0;
    // The record and snapshot folders as the program took them, set through
    // SetRecordPath/SetSnapshotPath (core/Settings.h) on the GUI thread while
    // the show, alarm recording and relogin threads read them: each reader takes
    // a whole copy and joins file names to it with a separator of its own.
    hx::GuardedText m_strRecordPath;
    hx::GuardedText m_strSnapshotPath;
    std::string m_strUpgradePath;
    // The sheet's OK sets it on the GUI thread while the message thread starts the sound.
    hx::GuardedText m_strAlarmAudioPath;

    // Main window coupling: set by the window's start, cleared by its end; the
    // rest written by the GUI, compose and relogin threads as atomics.
    QWidget* h_MainDialogWnd = nullptr;
    std::atomic<CMainDialogLink*> lp_MainDialog{nullptr}; // the main dialog, not owned
    std::atomic<uint16_t> w_LayoutIndex{0};
    Flag32 f_LoginAnimation{1};
    std::atomic<uint8_t> b_HotPointMode{1};
    std::atomic<uint16_t> w_CursorX{0};
    std::atomic<uint16_t> w_CursorY{0};
    std::atomic<uint16_t> w_MarkerX{50};
    std::atomic<uint16_t> w_MarkerY{50};
    std::atomic<uint16_t> w_MarkerFrames{0};
    Flag32 f_Turbo{0};
    uint8_t b_TurboStep = 5;
    Flag32 f_PowerState{0};
    Flag32 f_PtzControl[2] = {};
    uint8_t b_SavedChannelDevice[2] = {};
    uint8_t b_PtzNumber[2] = {1, 1};
    Flag32 f_RemoteTriggerOn{0};

    // Device configuration and users: the GUI thread only.
    SystemConfig m_SystemConfig{};
    AccountEntry m_AccountTable[10];
    OnlineUserRecord m_OnlineUserTable[10]{};

    // Intercom: the intercom thread, the compose thread and the online-user page.
    // The state and role are atomics; the party records and the hand-off path
    // are written and read under m_csTelephone.
    std::atomic<uint8_t> b_TelephoneState{0};
    std::atomic<uint8_t> b_TelephoneRole{0};
    std::mutex m_csTelephone;
    TelephoneParty m_TelephoneLocal{};
    TelephoneParty m_TelephonePeer{};
    std::string m_strTelephoneHandoffPath;

    // Program and platform: start-up only, read-only afterwards.
    std::string m_strProgramPath;
    std::string m_strVersion = "1.1.5.5";
    void* h_LanguageLibrary = nullptr;
    float fl_DpiScale = 1.0f;
    uint32_t f_MMXSupported = 0;
    uint32_t dw_CtrlFileDeviceCount = 0;
    CtrlFileDevice* lp_CtrlFileDevices = nullptr; // owned array
};

extern CAppKernelObject* g_lpAppKernelObject;

// Builds the kernel object, creates h_FinishLoginEvent and reads "CtrlFile.ini".
// Nonzero when the control file was read.
int CreateKernelObject();
