#pragma once
// Program time all but stands still until the scale is set again: a step the
// test waits for cannot be overtaken by the program's own waits, however
// loaded the machine is. Clock::Step still moves it.
#include "platform/Clock.h"

namespace hxtest
{

inline void HoldClock()
{
    hx::Clock::SetScale(1e-6);
}

} // namespace hxtest
