#include "devlink/HostResolver.h"

#include "platform/Poll.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <netdb.h>
#include <sys/eventfd.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace
{

// Helpers still inside a look-up. A resolver that hangs for every name must
// not pile up threads: past this many, a look-up fails at once.
constexpr int kMaxPendingLookups = 8;
std::atomic<int> g_pending{0};

std::mutex g_lookupLock;
HostLookup g_lookup;

bool SystemLookup(const std::string& name, in_addr& address)
{
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* list = nullptr;
    if (getaddrinfo(name.c_str(), nullptr, &hints, &list) != 0 || !list) return false;
    address = reinterpret_cast<const sockaddr_in*>(list->ai_addr)->sin_addr;
    freeaddrinfo(list);
    return true;
}

// Shared by the caller and the helper; the last one to let go frees it.
struct Lookup {
    std::string name;
    int doneFd = -1; // readable once the helper has written the answer
    in_addr address{};
    std::atomic<int> result{0}; // 0 pending, 1 found, 2 not found; set after `address`

    ~Lookup()
    {
        if (doneFd >= 0) close(doneFd);
    }
};

} // namespace

void SetHostLookup(HostLookup lookup)
{
    std::lock_guard<std::mutex> guard(g_lookupLock);
    g_lookup = std::move(lookup);
}

bool ResolveHostIPv4(const std::string& name, in_addr& address, uint32_t timeoutMs)
{
    HostLookup lookup;
    {
        std::lock_guard<std::mutex> guard(g_lookupLock);
        lookup = g_lookup ? g_lookup : HostLookup(SystemLookup);
    }
    auto state = std::make_shared<Lookup>();
    state->name = name;
    state->doneFd = eventfd(0, EFD_CLOEXEC);
    if (state->doneFd < 0) return false;

    if (g_pending.fetch_add(1) >= kMaxPendingLookups) {
        g_pending.fetch_sub(1);
        return false;
    }
    try {
        std::thread([state, lookup = std::move(lookup)] {
            in_addr found{};
            const bool ok = lookup(state->name, found);
            state->address = found;
            state->result.store(ok ? 1 : 2, std::memory_order_release);
            const uint64_t one = 1;
            [[maybe_unused]] const ssize_t n = write(state->doneFd, &one, sizeof one);
            g_pending.fetch_sub(1);
        }).detach();
    } catch (const std::system_error&) {
        g_pending.fetch_sub(1);
        return false;
    }

    if (hx::WaitSocket(state->doneFd, false, timeoutMs) != hx::PollResult::Ready) return false;
    if (state->result.load(std::memory_order_acquire) != 1) return false;
    address = state->address;
    return true;
}
