#pragma once
// The one way other threads reach the user interface: only the Qt GUI thread
// touches a widget, everyone else hands it a call.
#include <cstdint>
#include <functional>

namespace hx
{

class SyncObject;

// True on the thread of the application object.
bool IsUiThread();

// Queues `fn` to run on the GUI thread, also when called there. Dropped when no
// application exists.
void PostToUi(std::function<void()> fn);

// Runs `fn` on the GUI thread and waits for it: inline on the GUI thread, else
// queued. False when no application exists, or when the calling worker's stop
// ends the wait: a call that has not begun then never runs, one already running
// finishes by itself, so `fn` must own (capture by value) what it uses.
bool CallOnUi(std::function<void()> fn);

// The GUI thread's wait on `obj` (WaitFor's results): it keeps running queued
// calls and Qt events other than user input meanwhile, so a worker waiting on
// a GUI call never waits on this thread in turn. Off the GUI thread it is WaitFor.
uint32_t WaitServingUi(SyncObject& obj, uint32_t ms);

} // namespace hx
