#pragma once
// Waits in real time until a condition holds, for tests that watch other
// threads or processes without an event loop of their own.
#include <chrono>
#include <thread>

namespace hxtest
{

// True as soon as `done()` holds; false once `boundMs` have passed without
// it (the bound guards against hanging, it measures nothing).
template <class F> bool Eventually(F&& done, int boundMs = 20000)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(boundMs);
    for (;;) {
        if (done()) return true;
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

} // namespace hxtest
