#pragma once
// The hand-off file as the intercom program takes it: checked whole before
// anything of it is used.
#include <cstdint>
#include <string>

struct stat;

namespace ombrafon
{

struct Endpoint {
    uint32_t address = 0; // host order
    uint16_t port = 0;
    bool operator==(const Endpoint&) const = default;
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

inline constexpr const char* kLinkRefused = "a symbolic link, not a plain file";

// Opens `path` (open(2) flags, without blocking) only when it names a regular
// file, or nothing yet when `flags` has O_CREAT; a link (even to a regular
// file), a FIFO or a device is never opened. -1 with `why` set otherwise
// (kLinkRefused for a link). `out`, when given, gets the open file's status.
int OpenRegularFile(const std::string& path, int flags, std::string& why, struct stat* out = nullptr);

// Received text as a log shows it: printable ASCII as it is, a backslash
// doubled, every other byte as \xHH, so no text can start a line of its own.
std::string Escaped(const std::string& text);

} // namespace ombrafon
