#pragma once
// The mailbox of the message thread: one code at a time.
#include <cstdint>

// Posts a mailbox code to the message thread: waits for the mailbox to be free,
// stores the code and signals it. False when the calling worker was stopped
// first or the mailbox does not exist.
bool PostMailboxCode(uint32_t code);
