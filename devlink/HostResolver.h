#pragma once
// Host-name look-up with a bound. The system resolver cannot be interrupted,
// so it runs on a helper thread that owns everything it touches: a caller that
// gives up (time-out or stop request) leaves it to finish on its own.
#include <cstdint>
#include <functional>
#include <netinet/in.h>
#include <string>

// How long a look-up may take, in program time.
constexpr uint32_t kHostLookupTimeoutMs = 10000;

// The first IPv4 address of `name`. False when the name does not resolve,
// the bound passes or the calling worker is asked to stop first.
bool ResolveHostIPv4(const std::string& name, in_addr& address, uint32_t timeoutMs = kHostLookupTimeoutMs);

// The look-up the helper runs: getaddrinfo unless a test installs its own
// (nullptr puts getaddrinfo back). The function is copied into each helper.
using HostLookup = std::function<bool(const std::string& name, in_addr& address)>;
void SetHostLookup(HostLookup lookup);
