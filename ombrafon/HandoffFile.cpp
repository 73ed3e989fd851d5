/*
 * Reads and checks a fixed-size hand-off file that gives the addresses and ports of a call's
 * calling and called sides, and supplies helpers to format an endpoint and escape text.
 * ReadHandoff opens the path through OpenRegularFile, which accepts only a plain file, refuses
 * links and rechecks the opened descriptor. The file must then belong to the effective user, be
 * closed to group and others, be exactly kHandoffSize bytes, and carry the mark, a known role and
 * usable addresses and ports on both sides. Every refusal leaves its reason in `why`.
 */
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
    // A side counts as usable only with two unicast addresses and all four ports nonzero; `side`
    // is filled even when it fails.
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

int OpenRegularFile(const std::string& path, int flags, std::string& why, struct stat* out)
{
    // Looked at before the open: opening a device may do something, a FIFO may block.
    struct stat st {
    };
    // Halvex writes the hand-off file itself, never a link: a link in its place
    // (or the log's) is someone else's doing and is not followed.
    if (::lstat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) {
            // A symbolic link gets kLinkRefused, and any other non-plain entry gets its own
            // message.
            why = S_ISLNK(st.st_mode) ? kLinkRefused : "not a plain file";
            return -1;
        }
    } else if (errno != ENOENT || !(flags & O_CREAT)) {
        // A missing file is acceptable only when the caller asked to create it; any other lstat
        // failure ends here.
        why = std::string("cannot open it: ") + std::strerror(errno);
        return -1;
    }
    // O_NOFOLLOW refuses a link that appeared after lstat, O_NONBLOCK keeps a FIFO from blocking
    // the open, and O_CLOEXEC keeps the descriptor out of child programs. The 0600 mode applies
    // only to a newly created file.
    const int fd = ::open(path.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        // ELOOP is how O_NOFOLLOW reports that the final name is a link.
        why = errno == ELOOP ? kLinkRefused : std::string("cannot open it: ") + std::strerror(errno);
        return -1;
    }
    // Whatever took the name between the two looks.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = "not a plain file";
        return -1;
    }
    if (out) *out = st;
    return fd;
}

std::string Escaped(const std::string& text)
{
    static const char hex[] = "0123456789abcdef";
    std::string out;
    for (const char c : text) {
        const auto b = static_cast<unsigned char>(c);
        // Backslash is doubled so that every escape in the output comes from here. Other bytes
        // outside printable ASCII become \x and two hex digits; a newline (0x0A) becomes \x0a.
        if (b == '\\')
            out += "\\\\";
        else if (b >= 0x20 && b < 0x7F)
            out += c;
        else
            out += std::string("\\x") + hex[b >> 4] + hex[b & 15];
    }
    return out;
}

bool ReadHandoff(const std::string& path, Handoff& handoff, std::string& why)
{
    struct stat st {
    };
    const int fd = OpenRegularFile(path, O_RDONLY, why, &st);
    if (fd < 0) return false;
    // The buffer is one byte larger than the file should be, so a longer file reads kHandoffSize +
    // 1 bytes and fails the size check.
    uint8_t file[kHandoffSize + 1] = {};
    const ssize_t n = ::read(fd, file, sizeof file);
    ::close(fd);
    bool ok = false;
    // Ownership and mode come from the stat of the opened descriptor, not of the path. The mark is
    // read as a little-endian 16-bit value from bytes 0 and 1.
    if (st.st_uid != ::geteuid())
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
    // The buffer is zeroed whatever the outcome, before the function returns.
    std::memset(file, 0, sizeof file);
    return ok;
}

} // namespace ombrafon
