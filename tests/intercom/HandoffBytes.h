#pragma once
// Hand-off files as the tests write them: both sides on 127.0.0.1.
#include "devlink/IntercomFormat.h"

#include <arpa/inet.h>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <vector>

namespace hxtest
{

// One side's ports: its own two and the two the other side saw.
struct HandoffPorts {
    uint16_t sender, listen, seenSender, seenListen;
};

inline std::vector<uint8_t> HandoffBytes(uint8_t role, const HandoffPorts& calling,
                                         const HandoffPorts& called)
{
    using namespace intercom;
    std::vector<uint8_t> f(kHandoffSize, 0);
    f[0] = 0xDB, f[1] = 0xFF, f[kHandoffRole] = role;
    for (const auto& [at, ports] : {std::pair{kCallingSide, calling}, std::pair{kCalledSide, called}}) {
        uint8_t* b = f.data() + kHandoffRecord + at;
        Put32(b + kAddress, INADDR_LOOPBACK);
        Put32(b + kSeenAddress, INADDR_LOOPBACK);
        Put16(b + kSenderPort, ports.sender);
        Put16(b + kListenPort, ports.listen);
        Put16(b + kSeenSender, ports.seenSender);
        Put16(b + kSeenListen, ports.seenListen);
    }
    return f;
}

// Replaces `path` with `bytes`, readable as `mode` says.
inline void WriteHandoffFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes,
                             std::filesystem::perms mode = std::filesystem::perms::owner_read |
                                                           std::filesystem::perms::owner_write)
{
    std::filesystem::remove(path);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    std::filesystem::permissions(path, mode);
}

} // namespace hxtest
