#pragma once
// Numbers of the main dialog's private window messages and of the kernel
// mailbox codes. Workers post the messages through CMainDialogLink::PostMessage
// (wParam 0 unless noted) and the codes through the mailbox.
#include "core/MainDialogLink.h"

#include <cstdint>

// Window messages.
constexpr uint32_t Play_Alarm_Audio_Message = WM_USER_BASE + 2;      // lParam 2 stop, else start
constexpr uint32_t Record_Button_On_Message = WM_USER_BASE + 3;      // record button shows recording
constexpr uint32_t Reconnect_Device_Message = WM_USER_BASE + 4;      // toggle the connection twice
constexpr uint32_t Apply_Video_Setting_Message = WM_USER_BASE + 5;   // alarm-trigger quality and resolution
constexpr uint32_t Record_Stop_Message = WM_USER_BASE + 6;           // lParam: kind 0, 1 or 2
constexpr uint32_t Toggle_Remote_Trigger_Message = WM_USER_BASE + 7; // toggle remote event-trigger mode
constexpr uint32_t Reserved_Message = WM_USER_BASE + 8;              // accepted and ignored
constexpr uint32_t Ptz_Command_Message = WM_USER_BASE + 9;           // fixed pan-tilt-zoom command
constexpr uint32_t Hot_Point_Message = WM_USER_BASE + 10;            // hot-point click
constexpr uint32_t Ptz_Control_Off_Message = WM_USER_BASE + 11;      // leave pan-tilt-zoom control
constexpr uint32_t Start_Intercom_Message = WM_USER_BASE + 12;       // start the intercom program
constexpr uint32_t Show_Status_Message = WM_USER_BASE + 27;          // wParam value, lParam kind 0..8
constexpr uint32_t Resize_Main_Dialog_Message = WM_USER_BASE + 32;   // repaint the whole window

// lParam of Play_Alarm_Audio_Message and Record_Stop_Message.
constexpr intptr_t kAlarmAudioStart = 0;
constexpr intptr_t kAlarmAudioStop = 2;
constexpr intptr_t kRecordStopManual = 0;
constexpr intptr_t kRecordStopHideAlarmInputs = 1;
constexpr intptr_t kRecordStopAlarm = 2;
// wParam of Record_Stop_Message kind 0: why the manual recording ended.
enum RecordStopCause : uintptr_t {
    kRecordStopLowDisk = 0,
    kRecordStopOpenFailed = 1,
    kRecordStopWriteFailed = 2
};

// lParam of Show_Status_Message (wParam: the seconds of kind 0).
enum ShowStatusKind : intptr_t {
    kStatusElapsed = 0,
    kStatusStartLogin = 1,
    kStatusServerBusy = 2,
    kStatusAttemptFailed = 3,
    kStatusConnected = 5,
    kStatusDisconnected = 6,
    kStatusTooManyUsers = 7,
    kStatusGatewayState = 8,
};

// Mailbox codes (dw_MessageTriggerCode).
constexpr uint32_t Connection_Lost_Message = 1;
constexpr uint32_t Show_Image_Message = 2;
constexpr uint32_t Modify_Main_Dialog_Size_Message = 3;
constexpr uint32_t Start_Alarm_Audio_Message = 4;
constexpr uint32_t Stop_Alarm_Audio_Message = 5;
