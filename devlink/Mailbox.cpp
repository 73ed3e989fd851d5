#include "devlink/Mailbox.h"

#include "core/AppKernelObject.h"
#include "platform/Sync.h"

bool PostMailboxCode(uint32_t code)
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return false;
    const hx::SemaphoreHandle free = k->h_FeedBackMessageTriggerSemaphore;
    const hx::SemaphoreHandle trigger = k->h_MessageTriggerSemaphore;
    if (!free || !trigger) return false;
    if (hx::WaitFor(free, hx::INFINITE_WAIT) != hx::WAIT_SIGNALLED) return false;
    k->dw_MessageTriggerCode = code;
    trigger->Release(1);
    return true;
}
