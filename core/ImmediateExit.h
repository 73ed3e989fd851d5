#pragma once
// The immediate exits of the program (the main window's close message, the
// connecting dialog's Cancel and time-out, and the ending signals SIGTERM,
// SIGHUP and SIGINT): the process ends at once, without the clean-up, but no
// recording is left with a stale header.
#include <functional>

// The main window's manual recording writer, for the immediate exits: the
// window installs a call that closes it while it exists.
void SetManualRecordingCloser(std::function<void()> closer);
// Closes both recording writers (the alarm recording's under the writers'
// lock, the manual one through the installed call), so no file keeps a stale
// header; from then on no writer takes a frame or opens a file.
void CloseRecordingWriters();
// Ends the process at once with `exitCode`, without the clean-up, after
// closing both recording writers.
void ExitProcessAtOnce(int exitCode);
// Tests: a call made in place of ending the process; nullptr restores the
// real end. When the call returns, the caller goes on as if the end failed,
// and the writers take frames again.
void SetExitProcessHook(std::function<void(int)> hook);

// Blocks SIGTERM, SIGHUP and SIGINT in the calling thread, so every thread it
// starts later inherits the block and only the watch below takes them. Call
// it first in main, before any thread exists.
void BlockEndingSignals();
// Starts the one thread that takes the blocked ending signals: on each it
// closes both writers as the immediate exits do, then ends the process as
// killed by that signal (the exit hook, when set, gets 128 + the signal
// instead). False when the thread cannot be started.
bool StartEndingSignalWatch();
// Stops that thread (the clean-up's end); the signals stay blocked.
void StopEndingSignalWatch();
