#pragma once
// The dispatch table: one entry per command type, naming the command, how its
// payload shows in the log and who answers it. A type without a handler is
// refused, so a later command needs only its entry filled in.
#include "devsim/CommandServer.h"

#include <cstdint>
#include <string>

namespace devsim
{

using SessionHandler = Reply (CommandServer::*)(Connection&, const DeviceRequest&,
                                                const std::shared_ptr<Session>&);

enum class CommandKind {
    Login,       // needs no session
    Stream,      // keeps the connection; no reply header
    Session,     // a logged-in user's command, answered by `handle`
    Unsupported, // refused with kStatusUnsupported
};

struct CommandEntry {
    const char* name;
    CommandKind kind;
    std::string (*summarize)(const DeviceRequest&);
    SessionHandler handle;
};

// The entry of `type`; types beyond the table get an unsupported entry.
const CommandEntry& FindCommand(uint32_t type);

// The 64-byte payload up to its first zero byte, as text.
std::string PayloadText(const DeviceRequest& r);

} // namespace devsim
