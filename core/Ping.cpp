/*
 * Sends one ICMP echo to a host through hx::IcmpEcho, giving each call its own identifier and
 * sequence number from two shared atomic counters.
 */
#include "core/KernelTypes.h"

#include "platform/Clock.h"
#include "platform/IcmpEcho.h"

#include <atomic>

namespace
{

std::atomic<uint16_t> g_wPingIdentifier{1};
std::atomic<uint16_t> g_wPingSequence{1};

} // namespace

int CPing::Ping(const std::string& host)
{
    const uint16_t identifier = g_wPingIdentifier.fetch_add(1);
    const uint16_t sequence = g_wPingSequence.fetch_add(1);
    return hx::IcmpEcho(host, identifier, sequence, hx::GetTickCount(), 1000);
}
