// The intercom rendezvous against an in-test device: the introductions by
// UDP, the command-15 record and what it may hold, the opening datagram, the
// hand-off file and the incoming call's confirmation.
#include "devlink/ExchangeFixture.h"
#include "support/EnvVar.h"
#include "support/Eventually.h"

#include "core/AppKernelObject.h"
#include "core/ConnectionSettings.h"
#include "core/MessageIds.h"
#include "devlink/DeviceProtocol.h"
#include "devlink/HostResolver.h"
#include "devlink/IntercomFormat.h"
#include "devlink/TelephoneHandleThread.h"
#include "platform/Clock.h"
#include "platform/MessageBox.h"
#include "platform/Thread.h"

#include <algorithm>
#include <arpa/inet.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace
{

namespace fs = std::filesystem;
using namespace intercom;
using Bytes = std::vector<uint8_t>;

// A UDP socket on 127.0.0.1; port 0 picks a free one.
class Udp
{
public:
    explicit Udp(uint16_t port = 0)
    {
        // SOCK_CLOEXEC keeps the descriptor out of any program the test process execs.
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        socklen_t len = sizeof a;
        // getsockname is what reveals the kernel's choice after binding to port 0. For a fixed
        // port it just reads back the same number.
        if (bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            m_port = ntohs(a.sin_port);
    }
    // Closing the descriptor releases the port, and FreePort depends on that.
    ~Udp() { close(m_fd); }
    // Copying is disabled because two copies would close the same descriptor twice.
    Udp(const Udp&) = delete;
    Udp& operator=(const Udp&) = delete;

    uint16_t Port() const { return m_port; }
    // The next datagram within `ms`, with its source port; empty when none came.
    Bytes Receive(uint16_t* fromPort = nullptr, int ms = 3000)
    {
        pollfd p{m_fd, POLLIN, 0};
        // poll returns 1 only when this single descriptor is readable. A timeout gives 0 and an
        // error gives -1; both return the empty vector and leave *fromPort untouched.
        if (poll(&p, 1, ms) != 1) return {};
        // The 512-byte buffer truncates any longer datagram. Every intercom datagram the tests
        // expect is kDatagramSize, which the size checks below compare against.
        Bytes b(512);
        sockaddr_in from{};
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(m_fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        // A failed recvfrom returns -1. It is mapped to an empty result rather than resizing to a
        // huge unsigned size.
        b.resize(n > 0 ? size_t(n) : 0);
        // The source port is converted to host order, so it compares directly with Port() and with
        // the Get16 values read from payloads.
        if (fromPort) *fromPort = ntohs(from.sin_port);
        return b;
    }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// A free UDP port on loopback, free again when this returns.
uint16_t FreePort()
{
    // The temporary Udp binds port 0 and is destroyed at the end of this statement, so nothing
    // holds the returned number afterwards. A failed bind yields 0.
    return Udp().Port();
}

// Builds a 16-byte key from text: up to 16 characters are copied and the rest are NUL.
// Key("CALLERKEY012345") has 15 characters, so byte 15 is NUL; Key("A") is 'A' followed by 15
// NULs.
std::string Key(const char* text)
{
    std::string k(16, '\0');
    // The min cuts longer text off at 16 bytes instead of writing past the buffer.
    std::memcpy(k.data(), text, std::min<size_t>(std::strlen(text), 16));
    return k;
}

// Host-order 127.0.0.1. Put32 and Get32 convert it for the record and datagram bytes.
constexpr uint32_t kLoopback = 0x7F000001;

// One side of a peer record: as reported, and seen the same.
void PutSide(Bytes& r, size_t side, const std::string& key, uint16_t sender, uint16_t listen)
{
    std::memcpy(r.data() + side + kKey, key.data(), kKeySize);
    // The filler depends on the side, so the two blocks differ. The completion test uses this to
    // check that the caller's block, with extra[0] == 0xE0 + kCallingSide, ended up in
    // m_TelephoneLocal.
    std::memset(r.data() + side + kExtra, 0xE0 + int(side), kExtraSize);
    Put32(r.data() + side + kAddress, kLoopback);
    Put16(r.data() + side + kSenderPort, sender);
    Put16(r.data() + side + kListenPort, listen);
    Put32(r.data() + side + kSeenAddress, kLoopback);
    Put16(r.data() + side + kSeenSender, sender);
    Put16(r.data() + side + kSeenListen, listen);
}

// Copies bytes into a std::string with embedded NULs kept. This lets keys be compared as text and
// lets binary payloads go to hxtest::Reply.
std::string Text(const Bytes& b)
{
    return std::string(b.begin(), b.end());
}

// The fixture points the local address at loopback and builds a temporary root with a 0700
// "runtime" folder inside. XDG_RUNTIME_DIR is set to that folder and TMPDIR to the root, so every
// hand-off file and folder lands under the root and is removed in TearDown.
class Telephone : public ExchangeFixture
{
protected:
    void SetUp() override
    {
        ExchangeFixture::SetUp();
        // The global is saved so TearDown can restore it for later tests.
        m_savedLocal = g_strLocalIPAddress;
        g_strLocalIPAddress = "127.0.0.1";
        // mkdtemp rewrites the XXXXXX in place, so after the call `pattern` holds the created
        // directory's name.
        char pattern[] = "/tmp/hx-telephone-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_runtime = m_root / "runtime";
        fs::create_directory(m_runtime);
        // Owner-only access is the condition under which IntercomHandoffFolder accepts the runtime
        // folder, as HandoffFolderIsPrivate shows.
        fs::permissions(m_runtime, fs::perms::owner_all);
        // The variables are held by pointer so TearDown can reset them before the root is deleted.
        m_xdg = std::make_unique<hxtest::EnvVar>("XDG_RUNTIME_DIR", m_runtime.string());
        m_tmp = std::make_unique<hxtest::EnvVar>("TMPDIR", m_root.string());
    }
    void TearDown() override
    {
        // Some tests install a port chooser that always returns an occupied port. Resetting it
        // here keeps later tests on normal port choice.
        SetIntercomPortChooser(nullptr);
        g_strLocalIPAddress = m_savedLocal;
        m_xdg.reset();
        m_tmp.reset();
        // Also removes any hand-off file or halvex- fallback folder a test left behind.
        fs::remove_all(m_root);
        ExchangeFixture::TearDown();
    }

    // The parties as the online-user page or the compose thread leave them.
    void Begin(uint8_t role, const std::string& callingKey, const std::string& calledKey)
    {
        CAppKernelObject& k = Kernel();
        k.m_TelephoneLocal = {};
        k.m_TelephonePeer = {};
        std::memcpy(k.m_TelephoneLocal.key, callingKey.data(), 16);
        std::memcpy(k.m_TelephonePeer.key, calledKey.data(), 16);
        k.b_TelephoneRole = role;
        // From this state TelephoneStartSide moves to 2 (caller) or 6 (called), or to 0 when the
        // introductions fail, as the tests below check.
        k.b_TelephoneState = 1;
    }

    // Runs the completion while the device answers each script in turn.
    void Complete(const std::vector<std::vector<hxtest::PeerStep>>& scripts)
    {
        // Completion runs from state 3 and ends in 4 on success or 0 on refusal.
        Kernel().b_TelephoneState = 3;
        // TelephoneComplete blocks on its exchanges with the device, so it runs on its own thread
        // while this one serves the scripts in order, finishing each before starting the next.
        std::thread client([] { TelephoneComplete(TelephoneLocalAddress()); });
        for (const auto& s : scripts) {
            device.Serve(s);
            device.Finish();
        }
        // Joining before any assertion means the kernel state and recorded boxes are final when
        // they are read.
        client.join();
    }

    // Lists every regular file under the root, recursively, so both the runtime folder and a
    // fallback folder are covered. The list is sorted so before and after snapshots compare
    // regardless of directory order.
    std::vector<fs::path> HandoffFiles() const
    {
        std::vector<fs::path> files;
        for (const auto& e : fs::recursive_directory_iterator(m_root))
            if (e.is_regular_file()) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        return files;
    }

    fs::path m_root, m_runtime;

private:
    std::string m_savedLocal;
    std::unique_ptr<hxtest::EnvVar> m_xdg, m_tmp;
};

// ---------------------------------------------------------------------------
// Introductions

TEST_F(Telephone, TheCallerIntroducesItselfFromTwoFreshPorts)
{
    // Any message box raised during the start is recorded; none is expected for the caller.
    hx::MessageRecorder boxes;
    // Listens on UDP at the device's port number, which is where the introductions arrive.
    Udp dev(device.Port());
    Begin(kRoleCalling, Key("CALLERKEY012345"), Key("CALLEDKEY678901"));
    // Returns once both introductions are sent and leaves the caller in state 2.
    TelephoneStartSide(TelephoneLocalAddress());
    EXPECT_EQ(Kernel().b_TelephoneState, 2);
    EXPECT_TRUE(boxes.Ids().empty());

    uint16_t from1 = 0, from2 = 0;
    // The sender datagram arrives first and the listen datagram second. The source port of each is
    // captured.
    const Bytes sender = dev.Receive(&from1);
    const Bytes listen = dev.Receive(&from2);
    ASSERT_EQ(sender.size(), kDatagramSize);
    ASSERT_EQ(listen.size(), kDatagramSize);
    EXPECT_STREQ(reinterpret_cast<const char*>(sender.data()), "MSENDER");
    EXPECT_STREQ(reinterpret_cast<const char*>(listen.data()), "MLISTEN");
    // In both datagrams, the checksum at kChecksumOffset covers every byte before it. The caller's
    // key is at bytes 24..40, the caller's address at 40, and the called side's key at 72..88. The
    // called side's address and port block, bytes 88..114, stays zero.
    for (const Bytes* d : {&sender, &listen}) {
        uint16_t sum = 0;
        // The two checksum bytes are copied raw, so they compare against CalcCheckSum in native
        // byte order.
        std::memcpy(&sum, d->data() + kChecksumOffset, 2);
        EXPECT_EQ(sum, CalcCheckSum(d->data(), kChecksumOffset));
        EXPECT_EQ(Text(Bytes(d->begin() + 24, d->begin() + 40)), Key("CALLERKEY012345"));
        EXPECT_EQ(Text(Bytes(d->begin() + 72, d->begin() + 88)), Key("CALLEDKEY678901"));
        EXPECT_EQ(Get32(d->data() + 40), kLoopback);
        EXPECT_EQ(Bytes(d->begin() + 88, d->begin() + 114), Bytes(26, 0))
            << "the called side's block is empty";
    }
    // The reported ports are the ports the datagrams came from.
    EXPECT_EQ(Get16(sender.data() + 44), from1);
    EXPECT_EQ(Get16(listen.data() + 44), from1) << "the listen datagram still carries the sender port";
    // Offset 44 holds the sender port and offset 46 the listen port. The sender datagram leaves 46
    // at 0, since the listen port is only announced by the second datagram.
    EXPECT_EQ(Get16(listen.data() + 46), from2);
    EXPECT_EQ(Get16(sender.data() + 46), 0);
    // The two introductions come from two distinct ports, each in the 50000..59999 range.
    EXPECT_NE(from1, from2);
    for (uint16_t p : {from1, from2}) {
        EXPECT_GE(p, 50000);
        EXPECT_LE(p, 59999);
    }
    // The chosen ports are kept in host order, and completion later binds them.
    EXPECT_EQ(Kernel().m_TelephoneLocal.senderPort, from1);
    EXPECT_EQ(Kernel().m_TelephoneLocal.listenPort, from2);
}

TEST_F(Telephone, TheCalledSideKnowsOnlyItself)
{
    Udp dev(device.Port());
    // The called side has no caller key yet, so the calling key is all zeros.
    Begin(kRoleCalled, std::string(16, '\0'), Key("CALLEDKEY678901"));
    TelephoneStartSide(TelephoneLocalAddress());
    // The called side goes to state 6, not to the caller's 2.
    EXPECT_EQ(Kernel().b_TelephoneState, 6);
    uint16_t from1 = 0, from2 = 0;
    const Bytes sender = dev.Receive(&from1);
    const Bytes listen = dev.Receive(&from2);
    ASSERT_EQ(sender.size(), kDatagramSize);
    ASSERT_EQ(listen.size(), kDatagramSize);
    EXPECT_STREQ(reinterpret_cast<const char*>(sender.data()), "SSENDER");
    EXPECT_STREQ(reinterpret_cast<const char*>(listen.data()), "SLISTEN");
    // Bytes 8..72 of the sender datagram, which include the caller's key and address block, are
    // all zero. The called side sends nothing about the caller.
    EXPECT_EQ(Bytes(sender.begin() + 8, sender.begin() + 72), Bytes(64, 0));
    EXPECT_EQ(Text(Bytes(listen.begin() + 72, listen.begin() + 88)), Key("CALLEDKEY678901"));
    // Its own address and ports sit in the called block: address at 88, sender port at 92, listen
    // port at 94.
    EXPECT_EQ(Get32(listen.data() + 88), kLoopback);
    EXPECT_EQ(Get16(listen.data() + 92), from1);
    EXPECT_EQ(Get16(listen.data() + 94), from2);
    // For the called role, its own ports are stored in m_TelephonePeer, the called party's record.
    EXPECT_EQ(Kernel().m_TelephonePeer.listenPort, from2);
}

// Every case must leave state and role at 0 and put nothing on the wire within 100 ms. Only the
// called side raises CreateCommunicationFailed; the caller gives up without a box.
TEST_F(Telephone, IntroductionsThatCannotGoOut)
{
    // This socket stays bound for the whole test, so a chooser returning its port makes every bind
    // by the code fail.
    Udp occupied;
    struct Case {
        const char* what;
        uint8_t role;
        const char* server;
        bool occupy; // every port chosen is taken
        std::vector<uint32_t> messages;
    };
    const Case cases[] = {
        {.what = "caller, every port taken",
         .role = kRoleCalling,
         .server = "127.0.0.1",
         .occupy = true,
         .messages = {}},
        {.what = "callee, every port taken",
         .role = kRoleCalled,
         .server = "127.0.0.1",
         .occupy = true,
         .messages = {Msg::CreateCommunicationFailed}},
        {.what = "caller, device at the broadcast address",
         .role = kRoleCalling,
         .server = "255.255.255.255",
         .occupy = false,
         .messages = {}},
        {.what = "callee, device at the broadcast address",
         .role = kRoleCalled,
         .server = "255.255.255.255",
         .occupy = false,
         .messages = {Msg::CreateCommunicationFailed}},
        {.what = "caller, device name that does not resolve",
         .role = kRoleCalling,
         .server = "no-such-device.invalid",
         .occupy = false,
         .messages = {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hx::MessageRecorder boxes;
        Udp dev(device.Port());
        g_strServerName = c.server;
        // Every lookup by name fails, so "no-such-device.invalid" cannot resolve. The other server
        // values are dotted addresses.
        SetHostLookup([](const std::string&, in_addr&) { return false; });
        // Only the occupy cases get a chooser; nullptr restores normal port choice.
        SetIntercomPortChooser(c.occupy ? IntercomPortChooser([&] { return occupied.Port(); }) : nullptr);
        Begin(c.role, Key("A"), Key("B"));
        TelephoneStartSide(TelephoneLocalAddress());
        EXPECT_EQ(Kernel().b_TelephoneState, 0);
        EXPECT_EQ(Kernel().b_TelephoneRole, 0);
        EXPECT_EQ(boxes.Ids(), c.messages);
        // A 100 ms wait is enough here because a failed start sends before returning, if it sends
        // at all.
        EXPECT_TRUE(dev.Receive(nullptr, 100).empty());
        // Lookup and server are restored inside the loop, so each case starts from the same
        // settings and later tests see normal lookup.
        SetHostLookup(nullptr);
        g_strServerName = "127.0.0.1";
    }
}

// Runs the real worker thread. The device never answers after the introductions, so the caller
// must give up with a CreateCommunicationFailed box and reset state and role to 0.
TEST_F(Telephone, ACallerTheDeviceNeverReadiesGivesUp)
{
    hx::MessageRecorder boxes;
    Udp dev(device.Port());
    CAppKernelObject& k = Kernel();
    k.h_StartTelephoneFunEvent = hx::CreateAutoEvent();
    k.h_EndofTelephoneFunEvent = hx::CreateAutoEvent();
    // The clock scale speeds up the thread's waits. At 50, a 10000 ms wait takes 200 ms of real
    // time.
    hx::Clock::SetScale(50);
    k.h_TelephoneHandleThread = hx::Worker::Start(Telephone_Handle_Thread, "telephone");
    Begin(kRoleCalling, Key("A"), Key("B"));
    // Begin runs before the start event is set, so the thread sees the parties already in place.
    k.h_StartTelephoneFunEvent->Set();
    // Waits until the first box is recorded, which is when the thread has given up.
    hxtest::Eventually([&] { return !boxes.Ids().empty(); });
    EXPECT_EQ(boxes.Ids(), std::vector<uint32_t>{Msg::CreateCommunicationFailed});
    EXPECT_EQ(k.b_TelephoneState, 0);
    EXPECT_EQ(k.b_TelephoneRole, 0);
    // Only the first introduction is read. Its arrival shows the thread reached the device before
    // giving up.
    EXPECT_EQ(dev.Receive().size(), kDatagramSize) << "it did introduce itself";
    // Real time again: at the fast clock the bound below would be 200 ms.
    hx::Clock::SetScale(1);
    // The end event has to stop the thread on its own; WaitForEnd checks that before StopThread
    // cleans up.
    k.h_EndofTelephoneFunEvent->Set();
    EXPECT_TRUE(k.h_TelephoneHandleThread->WaitForEnd(10000)) << "the end event ends it by itself";
    hx::StopThread(k.h_TelephoneHandleThread, 0);
}

// ---------------------------------------------------------------------------
// Completion

class TelephoneCompletion : public Telephone
{
protected:
    // Builds one peer record in which each side reports exactly the ports it was seen with. The
    // sender ports belong to sockets this fixture holds and watches; the listen ports are free
    // numbers left unbound so the code under test can bind them.
    void SetUp() override
    {
        Telephone::SetUp();
        // Starts every field at zero; PutSide fills both blocks.
        m_record.assign(kPeerRecordSize, 0);
        // The caller's own ports are free for it to bind; the called side's
        // sender port is watched here for the opening datagram, and the other way round.
        m_callerListen = FreePort();
        m_calledListen = FreePort();
        PutSide(m_record, kCallingSide, Key("CALLERKEY012345"), m_callerSender.Port(), m_callerListen);
        PutSide(m_record, kCalledSide, Key("CALLEDKEY678901"), m_calledSender.Port(), m_calledListen);
    }

    // The device answers command 15 with the record as its payload, unchanged.
    std::vector<hxtest::PeerStep> PeerReply(const Bytes& record)
    {
        return {hxtest::SendBytes(hxtest::Reply(Text(record)))};
    }
    // Command 10 as the device answers it: `name` holds the caller's key.
    std::vector<hxtest::PeerStep> UsersReply(const char* name)
    {
        // One 560-byte table. The entry at byte 56 carries the loopback address, the caller's key
        // and the name, so the called side can find the name by key and show "Incoming call from
        // boss".
        Bytes table(560, 0);
        table[56 + 3] = 1;
        Put32(table.data() + 56 + 16, kLoopback);
        // Only the 15 non-NUL key bytes are copied; the zeroed table supplies the 16th.
        std::memcpy(table.data() + 56 + 20, Key("CALLERKEY012345").data(), 15);
        std::memcpy(table.data() + 56 + 36, name, std::strlen(name));
        return {hxtest::SendBytes(hxtest::Reply(Text(table)))};
    }

    Bytes m_record;
    // These sockets are bound when the fixture is built. Their ports stay fixed for the record and
    // are watched for the opening datagram.
    Udp m_callerSender, m_calledSender;
    uint16_t m_callerListen = 0, m_calledListen = 0;
};

TEST_F(TelephoneCompletion, BothRolesOpenThePathAndHandOff)
{
    // Both roles complete against the same record. The called role also fetches the caller's name
    // and asks its operator, who confirms.
    for (uint8_t role : {kRoleCalling, kRoleCalled}) {
        SCOPED_TRACE(int(role));
        hx::MessageRecorder boxes;
        Begin(role, Key("CALLERKEY012345"), Key("CALLEDKEY678901"));
        std::vector<std::vector<hxtest::PeerStep>> scripts = {PeerReply(m_record)};
        // After the record, the called side asks the device for the caller's name.
        if (role == kRoleCalled) scripts.push_back(UsersReply("boss"));
        Complete(scripts);
        CAppKernelObject& k = Kernel();
        // State 4 means completion succeeded; ASSERT stops here so the file checks never run on a
        // failed path.
        ASSERT_EQ(k.b_TelephoneState, 4);
        EXPECT_EQ(k.b_TelephoneRole, role) << "the compose thread clears it with the start";
        if (role == kRoleCalled) {
            EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Incoming call from boss\n(IP : 127.0.0.1)"});
        } else {
            EXPECT_TRUE(boxes.Ids().empty());
        }

        // The opening datagram: "SSENDER" alone, from the own listen port to the other's sender port.
        Udp& watched = role == kRoleCalling ? m_calledSender : m_callerSender;
        uint16_t from = 0;
        const Bytes opening = watched.Receive(&from);
        Bytes expected(kDatagramSize, 0);
        std::memcpy(expected.data(), "SSENDER", 7);
        EXPECT_EQ(opening, expected);
        EXPECT_EQ(from, role == kRoleCalling ? m_callerListen : m_calledListen);

        // The hand-off file: name, mode, bytes; the keys are nowhere else.
        const std::string path = k.m_strTelephoneHandoffPath;
        const std::string prefix = m_runtime.string() + "/" + std::to_string(role) + "R0100007fTo0100007fAt";
        ASSERT_EQ(path.substr(0, prefix.size()), prefix);
        EXPECT_EQ(path.size(), prefix.size() + 8);
        struct stat st {
        };
        // lstat reports a link as a link, so S_ISREG also proves the path is not a symlink.
        ASSERT_EQ(lstat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        std::ifstream in(path, std::ios::binary);
        const Bytes file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Expected bytes: two fixed bytes, the role at byte 2, byte 3 zero, the record from byte
        // 4, and zeros up to kHandoffSize.
        Bytes want(kHandoffSize, 0);
        want[0] = 0xDB, want[1] = 0xFF, want[2] = role;
        std::copy(m_record.begin(), m_record.end(), want.begin() + 4);
        EXPECT_EQ(file, want);
        // Once the file is written, both keys are wiped from the kernel's records.
        EXPECT_EQ(Bytes(k.m_TelephoneLocal.key, k.m_TelephoneLocal.key + 16), Bytes(16, 0));
        EXPECT_EQ(Bytes(k.m_TelephonePeer.key, k.m_TelephonePeer.key + 16), Bytes(16, 0));
        // The rest of the record is kept, ports in host order.
        EXPECT_EQ(k.m_TelephonePeer.seenSenderPort, m_calledSender.Port());
        EXPECT_EQ(k.m_TelephoneLocal.listenPort, m_callerListen);
        EXPECT_EQ(k.m_TelephoneLocal.extra[0], 0xE0 + kCallingSide);
        // Removing the file keeps the second role's pass free of the first pass's output.
        fs::remove(path);
    }
}

// Each case disturbs one thing: the reply, the record, a port, the operator's answer, the folder,
// or the file name. Every case must end in state 0 and role 0, with no new hand-off file, the
// local key wiped, and only the listed boxes.
TEST_F(TelephoneCompletion, Refusals)
{
    enum class Squat { None, File, Link };
    struct Case {
        const char* what;
        uint8_t role;
        // A null change leaves the record as the fixture built it.
        std::function<void(Bytes&)> change;                                         // of the record
        std::function<std::vector<hxtest::PeerStep>(const Bytes&)> reply = nullptr; // null: the record
        bool occupyListen = false;
        int answer = hx::IDOK;               // the called operator's
        bool usersReply = false;             // the device is asked for the caller's name
        std::vector<uint32_t> messages = {}; // boxes besides the question
        std::function<void()> folder = nullptr;
        Squat squat = Squat::None; // the hand-off file's name already taken
    };
    // Most refusals show exactly this one box. The operator's own refusal shows none besides the
    // question.
    const auto refused = std::vector<uint32_t>{Msg::CreateCommunicationFailed};
    const std::vector<Case> cases = {
        {.what = "reply one byte short",
         .role = kRoleCalling,
         .change = [](Bytes& r) { r.pop_back(); },
         .messages = refused},
        {.what = "reply one byte long",
         .role = kRoleCalling,
         .change = [](Bytes& r) { r.push_back(0); },
         .messages = refused},
        {.what = "device refuses command 15",
         .role = kRoleCalling,
         .change = nullptr,
         .reply =
             [](const Bytes&) { return std::vector{hxtest::SendBytes(hxtest::ReplyHeader(0x8001, 0, 0))}; },
         .messages = refused},
        {.what = "caller's seen address zero",
         .role = kRoleCalled,
         .change = [](Bytes& r) { Put32(r.data() + kCallingSide + kSeenAddress, 0); },
         .messages = refused},
        {.what = "called side's seen address the broadcast address",
         .role = kRoleCalling,
         .change = [](Bytes& r) { Put32(r.data() + kCalledSide + kSeenAddress, 0xFFFFFFFF); },
         .messages = refused},
        {.what = "called side's reported address multicast",
         .role = kRoleCalling,
         .change = [](Bytes& r) { Put32(r.data() + kCalledSide + kAddress, 0xE0000001); },
         .messages = refused},
        {.what = "a seen port zero",
         .role = kRoleCalling,
         .change = [](Bytes& r) { Put16(r.data() + kCalledSide + kSeenSender, 0); },
         .messages = refused},
        {.what = "own listen port taken",
         .role = kRoleCalling,
         .change = nullptr,
         .occupyListen = true,
         .messages = refused},
        {.what = "own ports translated on the way",
         .role = kRoleCalling,
         .change = [](Bytes& r) { Put16(r.data() + kCallingSide + kSeenListen, 40000); },
         .messages = refused},
        {.what = "the called side's ports translated on the way",
         .role = kRoleCalling,
         .change = [](Bytes& r) { Put16(r.data() + kCalledSide + kSeenSender, 40000); },
         .messages = refused},
        {.what = "the caller's ports translated on the way",
         .role = kRoleCalled,
         .change = [](Bytes& r) { Put16(r.data() + kCallingSide + kSeenListen, 40000); },
         .messages = refused},
        {.what = "called operator refuses",
         .role = kRoleCalled,
         .change = nullptr,
         .answer = hx::IDCANCEL,
         .usersReply = true},
        {.what = "no private folder for the hand-off",
         .role = kRoleCalling,
         .change = nullptr,
         .messages = refused,
         .folder =
             [this] {
                 // Making the runtime folder readable by others makes it unusable. A plain file at
                 // the fallback folder's name then leaves IntercomHandoffFolder without any
                 // folder.
                 fs::permissions(m_runtime,
                                 fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
                 std::ofstream(m_root / ("halvex-" + std::to_string(geteuid()))) << "not a folder";
             }},
        {.what = "hand-off name taken by a file",
         .role = kRoleCalled,
         .change = nullptr,
         .usersReply = true,
         .messages = refused,
         .squat = Squat::File},
        {.what = "hand-off name taken by a link",
         .role = kRoleCalling,
         .change = nullptr,
         .messages = refused,
         .squat = Squat::Link},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        hx::MessageRecorder boxes;
        boxes.SetAnswer(c.answer);
        // Each case works on a copy, so one case's change does not reach the next.
        Bytes record = m_record;
        if (c.change) c.change(record);
        if (c.folder) c.folder();
        std::unique_ptr<Udp> taken;
        // Taking the caller's listen port before completion makes the caller's own bind fail.
        if (c.occupyListen) taken = std::make_unique<Udp>(m_callerListen);
        // The clock nearly stands still, so the file's name is one of the next ticks'.
        std::vector<fs::path> squatted;
        if (c.squat != Squat::None) {
            // With the clock nearly frozen, the tick the code reads falls within the 50 names made
            // below.
            hx::Clock::SetScale(0.001);
            std::ofstream(m_root / "target") << "kept";
            const uint32_t now = hx::GetTickCount();
            // Comparing with != rather than < keeps the loop correct when now + 50 wraps past
            // 0xFFFFFFFF.
            for (uint32_t t = now; t != now + 50; ++t) {
                // Builds the same name the code would produce for this role, record and tick, so a
                // squatter exists at every candidate name.
                squatted.push_back(IntercomHandoffName(m_runtime.string() + "/", c.role, record.data(), t));
                if (c.squat == Squat::File)
                    std::ofstream(squatted.back()) << "someone else's";
                else
                    fs::create_symlink(m_root / "target", squatted.back());
            }
        }
        // The snapshot already includes the squatters, so an unchanged list afterwards means no
        // new file was created.
        const std::vector<fs::path> before = HandoffFiles();
        Begin(c.role, Key("CALLERKEY012345"), Key("CALLEDKEY678901"));
        std::vector<std::vector<hxtest::PeerStep>> scripts = {c.reply ? c.reply(record) : PeerReply(record)};
        if (c.usersReply) scripts.push_back(UsersReply("boss"));
        Complete(scripts);
        CAppKernelObject& k = Kernel();
        EXPECT_EQ(k.b_TelephoneState, 0);
        EXPECT_EQ(k.b_TelephoneRole, 0);
        std::vector<uint32_t> ids = boxes.Ids();
        if (c.usersReply) {
            ASSERT_FALSE(ids.empty());
            // With usersReply, the first recorded box is the operator's question; it is dropped so
            // only the remaining boxes are compared.
            ids.erase(ids.begin()); // the question
        }
        EXPECT_EQ(ids, c.messages);
        EXPECT_EQ(HandoffFiles(), before) << "no hand-off file";
        // Each squatter keeps its content, and a link's target still reads "kept", so nothing was
        // written through a link.
        for (const fs::path& p : squatted) {
            std::ifstream in(p);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}),
                      c.squat == Squat::File ? "someone else's" : "kept");
            fs::remove(p);
        }
        if (c.squat != Squat::None) {
            fs::remove(m_root / "target");
            // Normal clock speed is restored for the next case.
            hx::Clock::SetScale(1);
        }
        EXPECT_EQ(Bytes(k.m_TelephoneLocal.key, k.m_TelephoneLocal.key + 16), Bytes(16, 0));
        // Undoes the folder case before the next case, because the next case expects the 0700
        // runtime folder.
        if (c.folder) {
            fs::remove(m_root / ("halvex-" + std::to_string(geteuid())));
            fs::permissions(m_runtime, fs::perms::owner_all);
        }
        // Drain what reached the watched ports.
        while (!m_calledSender.Receive(nullptr, 0).empty()) {
        }
        while (!m_callerSender.Receive(nullptr, 0).empty()) {
        }
    }
}

// ---------------------------------------------------------------------------
// Hand-off file

TEST_F(Telephone, HandoffNameCarriesBothAddressesFirstOctetLowest)
{
    Bytes record(kPeerRecordSize, 0);
    const uint8_t calling[] = {192, 168, 1, 5}, called[] = {192, 168, 1, 6};
    // 40 and 88 are where the two sides' addresses sit in the record, as the introduction tests
    // read them.
    std::memcpy(record.data() + 40, calling, 4);
    std::memcpy(record.data() + 88, called, 4);
    EXPECT_EQ(IntercomHandoffName("/run/x/", 1, record.data(), 0xABCD),
              "/run/x/1R0501a8c0To0601a8c0At0000abcd");
    EXPECT_EQ(IntercomHandoffName("/run/x/", 2, record.data(), 0xFFFFFFFF),
              "/run/x/2R0501a8c0To0601a8c0Atffffffff");
}

TEST_F(Telephone, HandoffIsWrittenOnlyAsANewPrivateFile)
{
    const Bytes record(kPeerRecordSize, 0x5A);
    const fs::path fresh = m_runtime / "fresh";
    // A zero umask shows that the 0600 mode comes from the code itself and is not narrowed by the
    // umask. The old mask is restored right after.
    const mode_t old = umask(0);
    EXPECT_TRUE(WriteIntercomHandoff(fresh.string(), 2, record.data()));
    umask(old);
    struct stat st {
    };
    ASSERT_EQ(stat(fresh.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // The file is 120 bytes: the 4-byte head plus the record.
    EXPECT_EQ(st.st_size, 120);

    // One that exists is left as it is.
    const fs::path existing = m_runtime / "existing";
    std::ofstream(existing) << "someone else's";
    // An existing name makes the write fail without touching the file.
    EXPECT_FALSE(WriteIntercomHandoff(existing.string(), 1, record.data()));
    std::ifstream in(existing);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()),
              "someone else's");

    // A link is not followed, to a file or to nowhere.
    const fs::path target = m_root / "target";
    std::ofstream(target) << "kept";
    fs::create_symlink(target, m_runtime / "link");
    fs::create_symlink(m_root / "nowhere", m_runtime / "dangling");
    // A link makes the write fail whether or not its target exists. The live target stays 4 bytes
    // ("kept") and the dangling one is never created.
    EXPECT_FALSE(WriteIntercomHandoff((m_runtime / "link").string(), 1, record.data()));
    EXPECT_FALSE(WriteIntercomHandoff((m_runtime / "dangling").string(), 1, record.data()));
    EXPECT_EQ(fs::file_size(target), 4u);
    EXPECT_FALSE(fs::exists(m_root / "nowhere"));
}

// The runtime folder is used while only its owner can enter it. Otherwise TMPDIR/halvex-<euid> is
// created with mode 0700 and used instead. If that name is open to others or is a link, the result
// is an empty string.
TEST_F(Telephone, HandoffFolderIsPrivate)
{
    EXPECT_EQ(IntercomHandoffFolder(), m_runtime.string() + "/");
    // A runtime folder others may enter is passed over for one of ours.
    fs::permissions(m_runtime, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    const fs::path ours = m_root / ("halvex-" + std::to_string(geteuid()));
    EXPECT_EQ(IntercomHandoffFolder(), ours.string() + "/");
    struct stat st {
    };
    ASSERT_EQ(lstat(ours.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // One of that name that others may enter, or a link, is not used.
    fs::permissions(ours, fs::perms::owner_all | fs::perms::others_exec);
    EXPECT_EQ(IntercomHandoffFolder(), "");
    fs::remove(ours);
    fs::create_directory(m_root / "elsewhere");
    fs::permissions(m_root / "elsewhere", fs::perms::owner_all);
    fs::create_directory_symlink(m_root / "elsewhere", ours);
    EXPECT_EQ(IntercomHandoffFolder(), "");
}

} // namespace
