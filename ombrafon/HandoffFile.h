#pragma once
// The hand-off file as the intercom program takes it: checked whole before
// anything of it is used.
#include <cstdint>
#include <string>

namespace ombrafon
{

struct Endpoint {
    uint32_t address = 0; // host order
    uint16_t port = 0;
};

struct Side {
    Endpoint sender;     // as the side reported it
    Endpoint listen;     // as the side reported it
    Endpoint seenSender; // as the device saw it
    Endpoint seenListen;
};

struct Handoff {
    uint8_t role = 0; // 1 calling, 2 called
    Side calling;
    Side called;
    const Side& Own() const { return role == 1 ? calling : called; }
    const Side& Peer() const { return role == 1 ? called : calling; }
};

// Reads and checks the file: a plain file of this user that only this user
// may read, 120 bytes, the mark, a known role, unicast addresses and non-zero
// ports. False with `why` set otherwise. The keys are not kept.
bool ReadHandoff(const std::string& path, Handoff& handoff, std::string& why);

std::string Format(const Endpoint& e);

} // namespace ombrafon
