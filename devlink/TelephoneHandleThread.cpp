/*
 * Brings two intercom clients together through the device. Telephone_Handle_Thread waits on the
 * start event and acts on b_TelephoneState. In state 1, TelephoneStartSide sends two tagged,
 * checksummed datagrams to the device from freshly bound ports and leaves state 2 (caller) or 6
 * (called). The stream-header code moves those states to 3 when the device is ready, and then
 * TelephoneComplete fetches both sides' record, checks it, sends one opening datagram, asks the
 * called operator and writes the hand-off file, leaving state 4. The keys in m_TelephoneLocal and
 * m_TelephonePeer are shared under m_csTelephone, and every failure goes through EndCall.
 */
#include "devlink/TelephoneHandleThread.h"

#include "core/AppKernelObject.h"
#include "core/ConnectionSettings.h"
#include "core/MessageIds.h"
#include "devlink/DeviceProtocol.h"
#include "devlink/IntercomFormat.h"
#include "platform/Clock.h"
#include "platform/Files.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/Sync.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace intercom;

namespace
{

constexpr int kBindAttempts = 5;
constexpr uint32_t kListenPause = 400;
// Both the thread's wait step and the unit of kTelephoneWaitLimit.
constexpr uint32_t kWaitMs = 1000;
// Room for 560 / 56 = 10 online-user records.
constexpr size_t kOnlineUserTableSize = 560;
constexpr size_t kOnlineUserRecordSize = 56;

// Guards g_chooser, because SetIntercomPortChooser can run on another thread while a port is being
// chosen.
std::mutex g_chooserLock;
IntercomPortChooser g_chooser;

uint16_t ChoosePort()
{
    {
        std::lock_guard lock(g_chooserLock);
        if (g_chooser) return g_chooser();
    }
    // Without a chooser the port follows the tick: a tick of 123456 with 10000 ports gives
    // kFirstPort + 3456.
    return static_cast<uint16_t>(kFirstPort + hx::GetTickCount() % kPortCount);
}

// A datagram socket, closed on every way out.
class DatagramSocket
{
public:
    // SOCK_CLOEXEC keeps the descriptor from passing into programs started later. A failed
    // socket() leaves m_fd negative, and only Created reports that.
    DatagramSocket() : m_fd(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {}
    ~DatagramSocket()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    DatagramSocket(const DatagramSocket&) = delete;
    DatagramSocket& operator=(const DatagramSocket&) = delete;

    bool Created() const { return m_fd >= 0; }
    bool Bind(uint32_t address, uint16_t port)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        // The address is expected already in network order, as TelephoneLocalAddress gives it.
        a.sin_addr.s_addr = address;
        return ::bind(m_fd, reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
    }
    // Picks ports until one binds, at most five times; never `avoid`.
    bool BindFresh(uint32_t address, uint16_t avoid, uint16_t& port)
    {
        for (int i = 0; i < kBindAttempts; ++i) {
            uint16_t p = ChoosePort();
            if (p == avoid) p = ChoosePort();
            // If the second pick still hits `avoid`, the next port in the range is used, wrapping
            // at the end: avoid at kFirstPort + kPortCount - 1 gives kFirstPort.
            if (p == avoid) p = static_cast<uint16_t>(kFirstPort + (p - kFirstPort + 1) % kPortCount);
            if (Bind(address, p)) {
                port = p;
                return true;
            }
        }
        return false;
    }
    // The socket never asks for broadcast, so the system refuses one too.
    bool SendTo(const uint8_t* data, size_t length, const sockaddr_in& to)
    {
        // A non-unicast address or port 0 is refused before any send. MSG_DONTWAIT keeps the call
        // from blocking, and MSG_NOSIGNAL keeps a failed send from raising a signal.
        if (!IsUnicastAddress(ntohl(to.sin_addr.s_addr)) || to.sin_port == 0) return false;
        const ssize_t n = ::sendto(m_fd, data, length, MSG_DONTWAIT | MSG_NOSIGNAL,
                                   reinterpret_cast<const sockaddr*>(&to), sizeof to);
        // A partial send counts as a failure.
        return n == static_cast<ssize_t>(length);
    }

private:
    int m_fd;
};

// Ends a call: idle, no role, the keys of both parties gone.
void EndCall(CAppKernelObject& k, bool tell)
{
    {
        // Only the two keys are wiped. Addresses and ports stay in the parties until the next call
        // resets them.
        std::lock_guard parties(k.m_csTelephone);
        std::memset(k.m_TelephoneLocal.key, 0, sizeof k.m_TelephoneLocal.key);
        std::memset(k.m_TelephonePeer.key, 0, sizeof k.m_TelephonePeer.key);
    }
    // The state goes to idle only after the keys are gone, so a new call never finds old keys.
    k.b_TelephoneState = 0;
    k.b_TelephoneRole = 0;
    if (tell) hx::ShowMessage(Msg::CreateCommunicationFailed);
}

void PutChecksum(uint8_t* datagram)
{
    // The checksum covers every byte before kChecksumOffset and is written straight after them, so
    // it must be put in last, after all fields are final.
    const uint16_t sum = CalcCheckSum(datagram, kChecksumOffset);
    std::memcpy(datagram + kChecksumOffset, &sum, sizeof sum); // network order as stored
}

void PutTag(uint8_t* datagram, const char* tag)
{
    // The tag is zero-padded to kTagSize. A tag longer than kTagSize would overrun the field, so
    // callers pass only the short tag constants.
    std::memset(datagram, 0, kTagSize);
    std::memcpy(datagram, tag, std::strlen(tag));
}

// One side of the record into a party.
void TakeSide(TelephoneParty& p, const uint8_t* side)
{
    std::memcpy(p.extra, side + kExtra, sizeof p.extra);
    std::memcpy(p.key, side + kKey, sizeof p.key);
    std::memcpy(p.address, side + kAddress, sizeof p.address);
    p.senderPort = Get16(side + kSenderPort);
    p.listenPort = Get16(side + kListenPort);
    std::memcpy(p.seenAddress, side + kSeenAddress, sizeof p.seenAddress);
    p.seenSenderPort = Get16(side + kSeenSender);
    p.seenListenPort = Get16(side + kSeenListen);
}

bool SideUsable(const uint8_t* side)
{
    // A side is usable only if both its reported and its seen address are unicast and all four of
    // its ports are non-zero.
    return IsUnicastAddress(Get32(side + kAddress)) && IsUnicastAddress(Get32(side + kSeenAddress)) &&
           Get16(side + kSenderPort) != 0 && Get16(side + kListenPort) != 0 &&
           Get16(side + kSeenSender) != 0 && Get16(side + kSeenListen) != 0;
}

bool PortsSeenAsReported(const uint8_t* side)
{
    // True when the device saw the same sender and listen ports that the side reported itself.
    return Get16(side + kSeenSender) == Get16(side + kSenderPort) &&
           Get16(side + kSeenListen) == Get16(side + kListenPort);
}

// The name the device gives the user of `key`, from its online-user table;
// empty when it is not found.
std::string UserNameOf(const uint8_t* key)
{
    uint8_t request[kDeviceRequestSize] = {};
    uint8_t table[kOnlineUserTableSize] = {};
    uint32_t length = 0;
    // Any result other than 1 gives an empty name, and the caller then shows "an unknown user".
    if (SendCommand(CMD_GET_ONLINE_USERS, request, sizeof request, table, &length, 5, 10, 0, sizeof table) !=
        1)
        return {};
    std::string name;
    // Both bounds stop the walk at the reply length and at the table size, so a length claiming
    // more than 560 bytes still reads only whole records inside the table.
    for (size_t at = 0; at + kOnlineUserRecordSize <= length && at < sizeof table;
         at += kOnlineUserRecordSize) {
        const uint8_t* r = table + at;
        // Only records whose byte 3 is 1 are compared. strncmp stops at the first zero byte of
        // either key.
        if (r[3] != 1) continue;
        if (std::strncmp(reinterpret_cast<const char*>(r + 20), reinterpret_cast<const char*>(key),
                         kKeySize) != 0)
            continue;
        const char* text = reinterpret_cast<const char*>(r + 36);
        // The name field holds up to 16 bytes and needs no terminating zero.
        name.assign(text, strnlen(text, 16));
        break;
    }
    // The table held other users' keys, so it is wiped before return.
    std::memset(table, 0, sizeof table);
    return name;
}

// The called operator takes the call or not; unanswered counts as not.
bool OperatorTakesCall(const uint8_t* record)
{
    const uint8_t* calling = record + kCallingSide;
    const std::string name = UserNameOf(calling + kKey);
    const uint8_t* a = calling + kSeenAddress;
    char text[96];
    std::snprintf(text, sizeof text, "Incoming call from %s\n(IP : %d.%d.%d.%d)",
                  name.empty() ? "an unknown user" : name.c_str(), a[0], a[1], a[2], a[3]);
    // The question waits kTelephoneWaitLimit * kWaitMs = 15 * 1000 ms. Anything but OK, including
    // no answer, refuses the call.
    return hx::AskMessageText(text, kTelephoneWaitLimit * kWaitMs) == hx::IDOK;
}

std::string TemporaryFolder()
{
    // TMPDIR is used only if it is an absolute path. Trailing slashes are stripped but "/" is
    // kept, so "/var/tmp//" becomes "/var/tmp".
    const char* t = std::getenv("TMPDIR");
    std::string folder = t && *t == '/' ? t : "/tmp";
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

// A real folder (no link) of this user that no one else may enter.
bool PrivateFolder(const std::string& path)
{
    struct stat st {
    };
    // lstat does not follow a link, so a link to a folder fails the S_ISDIR test.
    if (::lstat(path.c_str(), &st) != 0) return false;
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & (S_IRWXG | S_IRWXO)) == 0;
}

} // namespace

void SetIntercomPortChooser(IntercomPortChooser chooser)
{
    std::lock_guard lock(g_chooserLock);
    g_chooser = std::move(chooser);
}

uint32_t TelephoneLocalAddress()
{
    int a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(g_strLocalIPAddress.c_str(), "%d.%d.%d.%d", &a, &b, &c, &d) != 4) return 0;
    const uint8_t bytes[4] = {static_cast<uint8_t>(a), static_cast<uint8_t>(b), static_cast<uint8_t>(c),
                              static_cast<uint8_t>(d)};
    uint32_t address = 0;
    std::memcpy(&address, bytes, sizeof address);
    return address;
}

bool PeerRecordUsable(const uint8_t* record, uint32_t length)
{
    return length == kPeerRecordSize && SideUsable(record + kCallingSide) && SideUsable(record + kCalledSide);
}

std::string IntercomHandoffFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/' && PrivateFolder(runtime)) {
        std::string folder = runtime;
        // The returned folder always ends in '/', because IntercomHandoffName appends the name
        // straight to it.
        if (folder.back() != '/') folder += '/';
        return folder;
    }
    // Example: effective uid 1000 with no TMPDIR gives "/tmp/halvex-1000".
    const std::string folder = TemporaryFolder() + "/halvex-" + std::to_string(::geteuid());
    // Made private; one that exists must already be ours alone, or it is not used.
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return {};
    // Run after mkdir as well, so a folder that already existed with other owners or modes is
    // refused.
    return PrivateFolder(folder) ? folder + "/" : std::string();
}

std::string IntercomHandoffName(const std::string& folder, uint8_t role, const uint8_t* record, uint32_t tick)
{
    auto lowFirst = [](const uint8_t* p) {
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    };
    char name[64];
    std::snprintf(name, sizeof name, "%dR%.8xTo%.8xAt%.8x", role, lowFirst(record + kCallingSide + kAddress),
                  lowFirst(record + kCalledSide + kAddress), tick);
    return folder + name;
}

bool WriteIntercomHandoff(const std::string& path, uint8_t role, const uint8_t* record)
{
    // Layout: the mark at the start, the role byte at kHandoffRole and the whole peer record at
    // kHandoffRecord. Bytes not set stay zero.
    uint8_t file[kHandoffSize] = {};
    const uint16_t mark = kHandoffMark;
    std::memcpy(file, &mark, sizeof mark); // little-endian
    file[kHandoffRole] = role;
    std::memcpy(file + kHandoffRecord, record, kPeerRecordSize);
    // O_EXCL refuses an existing file and O_NOFOLLOW refuses a link at the path. Mode 0600 leaves
    // the file to this user alone.
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = fd >= 0 && hx::WriteAll(fd, file, sizeof file);
    // A failed close also counts as a failed write, and a file that was created but not fully
    // written is removed.
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    if (fd >= 0 && !ok) ::unlink(path.c_str());
    // The buffer held both keys.
    std::memset(file, 0, sizeof file);
    return ok;
}

void TelephoneStartSide(uint32_t localAddress)
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return;
    const uint8_t role = k->b_TelephoneRole;
    const bool calling = role == kRoleCalling;
    // Each role fills only its own side of the datagram. The keys of both sides go in whatever the
    // role.
    const size_t side = calling ? kCallingSide : kCalledSide;
    // The caller's first steps fail quietly; everything else tells the user.
    const bool tellFirst = !calling;

    uint8_t d[kDatagramSize] = {};
    PutTag(d, calling ? kTagCallerSender : kTagCalledSender);
    {
        std::lock_guard parties(k->m_csTelephone);
        std::memcpy(d + kCallingSide + kKey, k->m_TelephoneLocal.key, kKeySize);
        std::memcpy(d + kCalledSide + kKey, k->m_TelephonePeer.key, kKeySize);
    }
    auto fail = [&](bool tell) {
        std::memset(d, 0, sizeof d);
        EndCall(*k, tell);
    };
    sockaddr_in device{};
    // The device address is resolved up front but checked only at the first send, so a missing
    // device still shows up as a failed first step.
    const bool haveDevice = ResolveDeviceAddress(device, g_wServerPort);

    uint16_t senderPort = 0;
    {
        DatagramSocket first;
        // The first socket closes at the end of this block. Its port is passed as `avoid` when the
        // listen socket is bound, so the two ports always differ.
        if (!first.Created() || !first.BindFresh(localAddress, 0, senderPort)) return fail(tellFirst);
        std::memcpy(d + side + kAddress, &localAddress, 4);
        Put16(d + side + kSenderPort, senderPort);
        {
            std::lock_guard parties(k->m_csTelephone);
            // The caller's own details go in m_TelephoneLocal and the called side's in
            // m_TelephonePeer, the same split TelephoneComplete uses for the record's calling and
            // called sides.
            TelephoneParty& own = calling ? k->m_TelephoneLocal : k->m_TelephonePeer;
            std::memcpy(own.address, &localAddress, 4);
            own.senderPort = senderPort;
        }
        PutChecksum(d);
        if (!haveDevice || !first.SendTo(d, sizeof d, device)) return fail(tellFirst);
    }
    // A failed sleep ends the call without a message.
    if (!hx::Sleep(kListenPause)) return fail(false);

    DatagramSocket second;
    if (!second.Created()) return fail(tellFirst);
    uint16_t listenPort = 0;
    if (!second.BindFresh(localAddress, senderPort, listenPort)) return fail(true);
    Put16(d + side + kListenPort, listenPort);
    // The second datagram is the first one with its tag changed and the listen port added, so the
    // checksum is put in again.
    PutTag(d, calling ? kTagCallerListen : kTagCalledListen);
    {
        std::lock_guard parties(k->m_csTelephone);
        (calling ? k->m_TelephoneLocal : k->m_TelephonePeer).listenPort = listenPort;
    }
    PutChecksum(d);
    if (!second.SendTo(d, sizeof d, device)) return fail(true);
    std::memset(d, 0, sizeof d);
    // States 2 and 6 wait for the device's ready flag. The thread gives up after
    // kTelephoneWaitLimit waits without it.
    k->b_TelephoneState = calling ? 2 : 6;
}

void TelephoneComplete(uint32_t localAddress)
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return;
    const uint8_t role = k->b_TelephoneRole;
    const bool calling = role == kRoleCalling;

    uint8_t request[kDeviceRequestSize] = {};
    uint8_t record[kPeerRecordSize] = {};
    uint32_t length = 0;
    auto fail = [&](bool tell) {
        std::memset(record, 0, sizeof record);
        EndCall(*k, tell);
    };
    // A reply longer than the record fails in the exchange, a shorter one here.
    if (SendCommand(CMD_GET_TELEPHONE_PEER, request, sizeof request, record, &length, 10, 10, 0,
                    sizeof record) != 1 ||
        !PeerRecordUsable(record, length))
        return fail(true);
    {
        std::lock_guard parties(k->m_csTelephone);
        // The calling side always goes into m_TelephoneLocal and the called side into
        // m_TelephonePeer, whichever role this client has.
        TakeSide(k->m_TelephoneLocal, record + kCallingSide);
        TakeSide(k->m_TelephonePeer, record + kCalledSide);
    }
    const uint8_t* own = record + (calling ? kCallingSide : kCalledSide);
    const uint8_t* other = record + (calling ? kCalledSide : kCallingSide);
    // Ports changed on the way (a translating router) on either side leave no path to open.
    if (!PortsSeenAsReported(own) || !PortsSeenAsReported(other)) return fail(true);

    {
        // The opening datagram carries only its tag and no checksum. It is sent from the own
        // listen port to the other side's seen sender port.
        uint8_t opening[kDatagramSize] = {};
        PutTag(opening, kTagCalledSender);
        DatagramSocket path;
        if (!path.Created() || !path.Bind(localAddress, Get16(own + kListenPort))) return fail(true);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        std::memcpy(&to.sin_addr.s_addr, other + kSeenAddress, 4);
        to.sin_port = htons(Get16(other + kSeenSender));
        if (!path.SendTo(opening, sizeof opening, to)) return fail(true);
    }

    // The called operator decides before anything is handed on; no is no fault.
    if (!calling && !OperatorTakesCall(record)) return fail(false);

    const std::string folder = IntercomHandoffFolder();
    const std::string path =
        folder.empty() ? std::string() : IntercomHandoffName(folder, role, record, hx::GetTickCount());
    if (path.empty() || !WriteIntercomHandoff(path, role, record)) return fail(true);
    std::memset(record, 0, sizeof record);
    {
        // The keys now live in the hand-off file only.
        std::lock_guard parties(k->m_csTelephone);
        k->m_strTelephoneHandoffPath = path;
        std::memset(k->m_TelephoneLocal.key, 0, sizeof k->m_TelephoneLocal.key);
        std::memset(k->m_TelephonePeer.key, 0, sizeof k->m_TelephonePeer.key);
    }
    // The stream-header code then posts Start_Intercom_Message and returns the call to idle.
    k->b_TelephoneState = 4;
}

void Telephone_Handle_Thread()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return;
    const hx::EventHandle start = k->PipelineEvent(&CAppKernelObject::h_StartTelephoneFunEvent);
    const hx::EventHandle end = k->PipelineEvent(&CAppKernelObject::h_EndofTelephoneFunEvent);
    if (!start || !end) return;
    // The local address is read once when the thread starts, so a later change to
    // g_strLocalIPAddress is not seen by this thread.
    const uint32_t local = TelephoneLocalAddress();
    int waits = 0;
    for (;;) {
        const uint32_t r = hx::WaitForAny({start.get(), end.get()}, kWaitMs);
        if (r == hx::WAIT_TIMED_OUT) {
            ++waits;
            uint8_t state = k->b_TelephoneState;
            // Only a wait that nobody has moved on since gives up.
            if ((state == 2 || state == 6) && waits >= kTelephoneWaitLimit &&
                k->b_TelephoneState.compare_exchange_strong(state, 0))
                EndCall(*k, true);
            continue;
        }
        if (r != hx::WAIT_SIGNALLED) return; // the end event or the stop
        switch (k->b_TelephoneState.load()) {
        // Waits are reset again after the introductions, so the wait for the ready flag is counted
        // from their end and not from their start.
        case 1:
            waits = 0;
            TelephoneStartSide(local);
            waits = 0;
            break;
        // A signal while still waiting restarts the count of waits.
        case 2:
        case 6:
            waits = 0;
            break;
        case 3:
            waits = 0;
            TelephoneComplete(local);
            break;
        default:
            break;
        }
    }
}

bool StartIntercomProgram()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return false;
    std::string path;
    {
        std::lock_guard parties(k->m_csTelephone);
        path = k->m_strTelephoneHandoffPath;
    }
    // The program path is used as a plain prefix, so it must end in a separator. Before any
    // hand-off the argument is empty.
    return hx::StartProcess(k->m_strProgramPath + "Ombrafon", {path}, nullptr, hx::ProcessGroup::Own);
}
