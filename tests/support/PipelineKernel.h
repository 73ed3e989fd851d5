#pragma once
// A kernel object as start-up leaves it for the picture pipeline.
#include "core/AppKernelObject.h"

#include <cstdlib>

namespace hxtest
{

// Buffers, ring, pipeline semaphores, the session's and the show thread's
// events and the mailbox, each made the way start-up makes it.
inline void SetUpPipelineKernel(CAppKernelObject& k)
{
    if (!k.AllocatePictureBuffers()) std::abort();
    k.SetUpPipelineRing(false);
    if (!k.CreateEvents(CAppKernelObject::Events::Session) ||
        !k.CreateEvents(CAppKernelObject::Events::ShowThread) || !k.CreateMailboxSemaphores())
        std::abort();
}

} // namespace hxtest
