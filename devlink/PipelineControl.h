#pragma once
// The picture pipeline's restart and the account's life-time watchdog.
#include <cstdint>

// Rebuilds the whole picture pipeline every time h_ResetGetJPEGImageEvent is
// set, then sets h_FeedBackForResetEvent. Ends when one of its creations fails,
// or at its stop.
void Process_Control_Thread();

// Counts the account's life time once h_TimerEvent starts it; at its end the
// stream stops, the user is told and the program ends at once.
void Connection_Thread();

// The alarm record and intercom threads that a restart starts again; they live
// outside the device link. Null: the slot stays empty.
using PipelineThreadFunction = void (*)();
void SetPipelineThreadFunctions(PipelineThreadFunction alarmRecord, PipelineThreadFunction telephone);
