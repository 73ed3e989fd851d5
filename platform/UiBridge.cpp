#include "platform/UiBridge.h"

#include "platform/Clock.h"
#include "platform/Sync.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QMetaObject>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

namespace hx
{

namespace
{

// How long a serving wait sleeps between two rounds of Qt events; bridge calls
// wake it at once.
constexpr uint32_t kServeSliceMs = 10;

// Set after each post, so a serving wait runs the call without waiting out its slice.
Event& UiWake()
{
    static Event wake(false, false);
    return wake;
}

// Qt hands a queued call to the GUI thread under locks of its own, which a
// thread-race build does not see. A call is posted under this lock and takes it
// before it runs, so that everything its poster did before is seen to come first.
std::mutex& HandOffLock()
{
    static std::mutex lock;
    return lock;
}

enum CallState { kPending, kRunning, kDone, kDropped };

struct PendingCall {
    std::function<void()> fn;
    std::atomic<int> state{kPending};
    Event done{true, false};
};

// Held only by the queued call: when Qt discards it unrun (the application
// ends first), the waiter still wakes.
struct Ticket {
    explicit Ticket(std::shared_ptr<PendingCall> c) : call(std::move(c)) {}
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket()
    {
        int expected = kPending;
        if (call->state.compare_exchange_strong(expected, kDropped)) call->done.Set();
    }
    std::shared_ptr<PendingCall> call;
};

} // namespace

bool IsUiThread()
{
    QCoreApplication* app = QCoreApplication::instance();
    return app && QThread::currentThread() == app->thread();
}

void PostToUi(std::function<void()> fn)
{
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || !fn) return;
    {
        std::lock_guard posting(HandOffLock());
        QMetaObject::invokeMethod(
            app,
            [fn = std::move(fn)] {
                {
                    std::lock_guard posted(HandOffLock());
                }
                fn();
            },
            Qt::QueuedConnection);
    }
    UiWake().Set();
}

bool CallOnUi(std::function<void()> fn)
{
    if (!fn || !QCoreApplication::instance()) return false;
    if (IsUiThread()) {
        fn();
        return true;
    }
    auto call = std::make_shared<PendingCall>();
    call->fn = std::move(fn);
    auto ticket = std::make_shared<Ticket>(call);
    PostToUi([ticket] {
        PendingCall& c = *ticket->call;
        int expected = kPending;
        if (!c.state.compare_exchange_strong(expected, kRunning)) return;
        c.fn();
        c.fn = nullptr; // what it captured ends on this thread
        c.state = kDone;
        c.done.Set();
    });
    if (WaitFor(call->done, INFINITE_WAIT) == WAIT_SIGNALLED) return call->state.load() == kDone;
    int expected = kPending;
    call->state.compare_exchange_strong(expected, kDropped);
    return false;
}

uint32_t WaitServingUi(SyncObject& obj, uint32_t ms)
{
    if (!IsUiThread()) return WaitFor(obj, ms);
    const uint64_t start = Clock::NowMs();
    for (;;) {
        uint32_t slice = kServeSliceMs;
        if (ms != INFINITE_WAIT) {
            uint64_t elapsed = Clock::NowMs() - start;
            if (elapsed >= ms) return WaitFor(obj, 0);
            slice = uint32_t(std::min<uint64_t>(slice, ms - elapsed));
        }
        uint32_t r = WaitForAny({&obj, &UiWake()}, slice);
        if (r != WAIT_SIGNALLED + 1 && r != WAIT_TIMED_OUT) return r;
        // User input waits, as it would behind a blocked window; paints, timers and calls go on.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
}

} // namespace hx
