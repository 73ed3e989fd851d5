#pragma once
// The immediate exits of the program (the main window's close message, the
// connecting dialog's Cancel and time-out): the process ends at once, without
// the clean-up, but no recording is left with a stale header.
#include <functional>

// The main window's manual recording writer, for the immediate exits: the
// window installs a call that closes it while it exists.
void SetManualRecordingCloser(std::function<void()> closer);
// Closes both recording writers (the alarm recording's under the writers'
// lock, the manual one through the installed call), so no file keeps a stale
// header.
void CloseRecordingWriters();
// Ends the process at once with `exitCode`, without the clean-up, after
// closing both recording writers.
void ExitProcessAtOnce(int exitCode);
// Tests: a call made in place of ending the process; nullptr restores the
// real end. When the call returns, the caller goes on as if the end failed.
void SetExitProcessHook(std::function<void(int)> hook);
