#include "devlink/Mailbox.h"

#include "core/AppKernelObject.h"
#include "platform/Sync.h"
#include "platform/UiBridge.h"

bool PostMailboxCode(uint32_t code)
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return false;
    const hx::SemaphoreHandle free = k->h_FeedBackMessageTriggerSemaphore;
    const hx::SemaphoreHandle trigger = k->h_MessageTriggerSemaphore;
    if (!free || !trigger) return false;
    // On the GUI thread the wait serves the workers' calls, so the message thread never waits on it in turn.
    if (hx::WaitServingUi(*free, hx::INFINITE_WAIT) != hx::WAIT_SIGNALLED) return false;
    k->dw_MessageTriggerCode = code;
    trigger->Release(1);
    return true;
}
