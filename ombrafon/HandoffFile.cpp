#include "ombrafon/HandoffFile.h"

#include "devlink/IntercomFormat.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ombrafon
{

using namespace intercom;

namespace
{

bool TakeSide(const uint8_t* block, Side& side)
{
    const uint32_t address = Get32(block + kAddress);
    const uint32_t seen = Get32(block + kSeenAddress);
    side.sender = {address, Get16(block + kSenderPort)};
    side.listen = {address, Get16(block + kListenPort)};
    side.seenSender = {seen, Get16(block + kSeenSender)};
    side.seenListen = {seen, Get16(block + kSeenListen)};
    return IsUnicastAddress(address) && IsUnicastAddress(seen) && side.sender.port && side.listen.port &&
           side.seenSender.port && side.seenListen.port;
}

} // namespace

std::string Format(const Endpoint& e)
{
    return std::to_string(e.address >> 24) + "." + std::to_string(e.address >> 16 & 0xFF) + "." +
           std::to_string(e.address >> 8 & 0xFF) + "." + std::to_string(e.address & 0xFF) + ":" +
           std::to_string(e.port);
}

bool ReadHandoff(const std::string& path, Handoff& handoff, std::string& why)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        why = std::string("cannot open it: ") + std::strerror(errno);
        return false;
    }
    struct stat st {
    };
    uint8_t file[kHandoffSize + 1] = {};
    ssize_t n = -1;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) n = ::read(fd, file, sizeof file);
    ::close(fd);
    bool ok = false;
    if (!S_ISREG(st.st_mode))
        why = "not a plain file";
    else if (st.st_uid != ::geteuid())
        why = "not this user's file";
    else if ((st.st_mode & 077) != 0)
        why = "others may read it";
    else if (n != static_cast<ssize_t>(kHandoffSize))
        why = "not " + std::to_string(kHandoffSize) + " bytes";
    else if ((file[0] | file[1] << 8) != kHandoffMark)
        why = "no hand-off mark";
    else if ((file[kHandoffRole] != kRoleCalling && file[kHandoffRole] != kRoleCalled) || file[3] != 0)
        why = "unknown role";
    else if (!TakeSide(file + kHandoffRecord + kCallingSide, handoff.calling) ||
             !TakeSide(file + kHandoffRecord + kCalledSide, handoff.called))
        why = "an address or port that cannot be used";
    else {
        handoff.role = file[kHandoffRole];
        ok = true;
    }
    std::memset(file, 0, sizeof file);
    return ok;
}

} // namespace ombrafon
