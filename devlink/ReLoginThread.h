#pragma once
// Logging in again after a lost link, the connect button or a firmware
// upgrade, until the device accepts; then the stream starts again.
#include <cstdint>

// The thread function of h_ReLoginThread; the parameter is not used.
uint32_t ReLogin_Thread(void* lpParameter = nullptr);

// Ends a relogin thread that still runs (30 ms, then its stop) and clears
// h_ReLoginThread; with `startAgain` a new one takes the slot. The message
// thread and the connect button both do this, one at a time. False when the
// new thread could not be made.
bool RestartReLoginThread(bool startAgain);

// The outage alarm after a failed attempt: from 30 s of outage on, while no
// link-lost sound plays, for a supervisor on a recorder in remote-trigger mode,
// the gateway state goes to the status line when a probe failed, and the sound
// starts through the mailbox while the gateway is not reachable. False when the
// mailbox wait was stopped.
bool ReLoginOutageAlarm(uint64_t elapsedSeconds, bool probeFailed);

// The sleep of failed attempt `failedAttempts` (counted from 0): 3 s for the
// first 2000, 6 s for the next 2000, and so on up to 60 s.
uint32_t ReLoginBackOffMs(uint64_t failedAttempts);
