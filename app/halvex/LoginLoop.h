#pragma once
// The session part of start-up: the login loop with the login and connecting
// dialogs, then the kernel's events, the worker threads and the main window.
class CMirvaneApp;

// The login loop: login dialog, login thread under the connecting dialog,
// result, and again after a refused or failed login. 1 once a login has
// succeeded; 0 when the login dialog ends without OK, or with an empty user
// name or password (message 4081), or no login thread can be made.
int RunLoginLoop();

// The auto-reset events the worker threads wait on; 0 at the first that fails.
int CreateSessionEvents();

// The worker threads in their fixed order, with the show thread's events
// before it and the mailbox's semaphores after them; 0 at the first failure.
int StartWorkerThreads();

// Hands the main window the small dialogs it runs (the pan-tilt-zoom camera
// choice and the About box), which live with the other dialogs.
void InstallMainWindowDialogs();

// The application's session runner: the login loop, the events, the threads
// and the main window's run. Always 0 (start-up returns FALSE after it).
int RunLoginSession(CMirvaneApp& app);
