// The LAN search against simulated devices and against crafted answers, in
// the loopback-only namespace of scripts/test with its broadcast route.
#include "DialogFixture.h"
#include "support/DevsimProcess.h"
#include "support/Eventually.h"
#include "support/HoldClock.h"
#include "support/LanSearchNamespace.h"

#include "core/DeviceTypeCodes.h"
#include "core/MessageIds.h"
#include "core/SystemConfig.h"
#include "devlink/ConfigUpload.h"
#include "devlink/LoginExchange.h"
#include "devlink/SearchPacket.h"
#include "dialogs/ConfirmAuthorityDialog.h"
#include "dialogs/LoginDialog.h"
#include "dialogs/SearchDeviceDialog.h"
#include "viewer/SysConfigSheet.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QThread>
#include <QTreeWidget>
#include <QWindow>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <mutex>
#include <poll.h>
#include <thread>

using hxtest::DevsimProcess;
using hxtest::TypeInto;

namespace
{

// The two simulated devices' MAC texts differ only in the last byte. The last-connection test
// selects kMacB through the kernel's two last MAC bytes, 0x00 and 0x02.
constexpr char kMacA[] = "02:48:58:00:00:01";
constexpr char kMacB[] = "02:48:58:00:00:02";

// inet_addr returns the address in network byte order, ready for sin_addr.s_addr.
uint32_t Quad(const char* dotted)
{
    return inet_addr(dotted);
}

// A device played by the test: it takes requests on port 7777 and answers each
// with the datagrams its script gives for it, from the addresses given.
class CraftedDevice
{
public:
    // One reply of the crafted device: its raw bytes and the local address its socket binds to, so
    // the dialog sees the reply come from that address.
    struct Datagram {
        std::string bytes;
        std::string from; // source address
    };
    using Script = std::function<std::vector<Datagram>(const SearchPacket& request)>;

    // Binds the search device port on every local address with SO_REUSEADDR and starts serving at
    // once. A failed bind is only kept in m_bound, which tests read through Bound().
    explicit CraftedDevice(Script script) : m_script(std::move(script))
    {
        m_fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        const int on = 1;
        setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
        sockaddr_in any{};
        any.sin_family = AF_INET;
        any.sin_port = htons(kSearchDevicePort);
        m_bound = bind(m_fd, reinterpret_cast<sockaddr*>(&any), sizeof any) == 0;
        m_thread = std::thread([this] { Run(); });
    }
    // The thread is stopped and joined before the socket is closed, so Run never polls a closed
    // descriptor. Run sees m_stop within one 20 ms poll.
    ~CraftedDevice()
    {
        m_stop = true;
        m_thread.join();
        close(m_fd);
    }
    bool Bound() const { return m_bound; }
    // Returns a copy taken under the lock, because Run appends from its own thread.
    std::vector<SearchPacket> Requests()
    {
        std::lock_guard g(m_lock);
        return m_requests;
    }

private:
    void Run()
    {
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            // The short poll timeout lets the loop notice m_stop even when nothing arrives.
            if (poll(&p, 1, 20) != 1) continue;
            SearchPacket request{};
            sockaddr_in from{};
            socklen_t length = sizeof from;
            const ssize_t n =
                recvfrom(m_fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&from), &length);
            // A datagram of any size other than a whole SearchPacket is dropped unrecorded and
            // unanswered.
            if (n != ssize_t(sizeof request)) continue;
            {
                std::lock_guard g(m_lock);
                m_requests.push_back(request);
            }
            // The script runs on this thread outside the lock. Each reply leaves from a fresh
            // socket bound to its own from address (any free port) and goes to the requester's
            // address on the reply port.
            for (const Datagram& d : m_script(request)) {
                const int out = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                sockaddr_in own{};
                own.sin_family = AF_INET;
                own.sin_addr.s_addr = Quad(d.from.c_str());
                bind(out, reinterpret_cast<sockaddr*>(&own), sizeof own);
                sockaddr_in to{};
                to.sin_family = AF_INET;
                to.sin_addr.s_addr = from.sin_addr.s_addr;
                to.sin_port = htons(kSearchReplyPort);
                sendto(out, d.bytes.data(), d.bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
                close(out);
                // A 5 ms gap separates successive replies, so they arrive one after another in
                // script order.
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }

    Script m_script;
    int m_fd = -1;
    bool m_bound = false;
    // Atomic because the destructor sets it from the test's thread while Run reads it.
    std::atomic<bool> m_stop{false};
    // Guards m_requests only; the socket and script belong to the serving thread.
    std::mutex m_lock;
    std::vector<SearchPacket> m_requests;
    std::thread m_thread;
};

SearchPacket Record(const char* address, uint8_t type, uint32_t port, uint8_t lastMacByte = 7)
{
    SearchPacket p{};
    std::memcpy(p.szCommand, "keldor_search", 13);
    const uint8_t mac[6] = {0x02, 0x48, 0x58, 0x00, 0x00, lastMacByte};
    std::memcpy(p.bMac, mac, 6);
    ParseDottedQuad(address, p.bAddress);
    p.dwPort = port;
    ParseDottedQuad("10.1.1.254", p.bGateway);
    ParseDottedQuad("10.1.1.53", p.bDnsServer);
    ParseDottedQuad("255.255.255.0", p.bNetMask);
    p.dwType = type;
    return p;
}

// The first `length` bytes of the packet. Tests use shorter lengths to craft answers cut short;
// the default gives the whole struct.
std::string Bytes(const SearchPacket& p, size_t length = sizeof(SearchPacket))
{
    return std::string(reinterpret_cast<const char*>(&p), length);
}

// An answer to set_ip or reset carries its result in dwType, and every other byte is zero.
SearchPacket SetupAnswer(uint8_t result)
{
    SearchPacket p{};
    p.dwType = result;
    return p;
}

// A set_ip to the device at 127.0.0.1 with the supervisor's names, sent
// straight, past the dialog's checks: the result its answer gives, or -1 when
// none came.
int SetIpStraight(const char* mac, uint32_t port)
{
    // Binds the reply port itself, non-blocking, so the device's answer lands here. It returns -1
    // at once if the socket or the port cannot be had.
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in reply{};
    reply.sin_family = AF_INET;
    reply.sin_port = htons(kSearchReplyPort);
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&reply), sizeof reply) != 0) {
        if (fd >= 0) close(fd);
        return -1;
    }
    SearchPacket request = Record("127.0.0.9", 0, port);
    std::memset(request.szCommand, 0, sizeof request.szCommand);
    std::memcpy(request.szCommand, kSetIpCommand, sizeof kSetIpCommand);
    ParseMacText(mac, request.bMac);
    std::memcpy(request.szUserName, "admin", 5);
    std::memcpy(request.szPassword, "admin", 5);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = Quad("127.0.0.1");
    to.sin_port = htons(kSearchDevicePort);
    sendto(fd, &request, sizeof request, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    SearchPacket answer{};
    // Eventually retries the non-blocking receive until a whole answer comes or its 10000 bound
    // runs out. A partial datagram does not count.
    const bool answered = hxtest::Eventually(
        [&] { return recv(fd, &answer, sizeof answer, 0) == ssize_t(sizeof answer); }, 10000);
    close(fd);
    return answered ? int(answer.dwType) : -1;
}

// The search-dialog fixture requires the namespace and holds the search port lock for the whole
// test. It runs program time ten times fast and sets both last-connection MAC bytes to 255, so no
// device is marked unless a test says so.
class SearchDialogTest : public hxtest::DialogFixture
{
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        HX_REQUIRE_LAN_SEARCH_NAMESPACE();
        m_lock = std::make_unique<hxtest::SearchPortLock>();
        // The search's seven-second silence passes in 0.7 s.
        hx::Clock::SetScale(10);
        Kernel().w_LastConnectionMAC1 = 255;
        Kernel().w_LastConnectionMAC2 = 255;
    }

    static bool StartDevice(DevsimProcess& sim, const std::string& address, const char* mac, int type)
    {
        // The simulator listens on the given address with port 0, so it gets a free port, and
        // answers searches with the given MAC and device type after a search delay of 20.
        return sim.Start({"--listen", address + ":0", "--mac", mac, "--device-type", std::to_string(type),
                          "--search", "--search-delay", "20"});
    }

    // Serves the event loop until `done`; false after half a minute.
    static bool ServeUntil(const std::function<bool()>& done)
    {
        // The deadline is real steady-clock time, not program time, so a held clock cannot stop
        // ServeUntil from giving up.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (!done()) {
            if (std::chrono::steady_clock::now() > end) return false;
            // Each pass serves events for up to 5 ms, then sleeps 2 ms before `done` is checked
            // again.
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            QThread::msleep(2);
        }
        return true;
    }
    // Program time is held (hxtest::HoldClock) from the start of a search until
    // the answers the test awaits are in, so that none misses the search's
    // window however loaded the machine is; then it runs again, and the window
    // runs out.
    static void RunTime() { hx::Clock::SetScale(10); }
    // Serves the search until `shown` holds (when given), then until it ends;
    // false when either did not come about.
    static bool SearchEnded(CSearchDeviceDialog& d, const std::function<bool()>& shown = {})
    {
        // Order matters here. Time stays held while the test waits for `shown`, and must run again
        // before it waits for the end, since a held clock would never let the search's silence run
        // out.
        const bool came = !shown || ServeUntil(shown);
        RunTime();
        return ServeUntil([&] { return !d.Searching(); }) && came;
    }
    // An ended search that took at least `answers` answers.
    static bool SearchFound(CSearchDeviceDialog& d, int answers)
    {
        // Counts answers through m_iDeviceCount, which rises once for each whole answer taken.
        return SearchEnded(d, [&] { return d.m_iDeviceCount >= answers; });
    }
    // A new search after an ended one, in held time.
    static void SearchAgain(CSearchDeviceDialog& d)
    {
        // The clock is held before OnSearchAgain, so the new search's window starts in held time.
        hxtest::HoldClock();
        d.OnSearchAgain();
    }

    CSearchDeviceDialog& Open()
    {
        // The clock is held before the dialog exists, because its search begins as it opens,
        // before the first ServeUntil.
        hxtest::HoldClock();
        dialog = std::make_unique<CSearchDeviceDialog>();
        EXPECT_TRUE(dialog->OnInitDialog());
        dialog->show();
        return *dialog;
    }

    // The row showing `address`, or -1.
    static int RowOf(CSearchDeviceDialog& d, const QString& address)
    {
        // Matches on the address in column 0; a device listed twice gives its first row.
        for (int r = 0; r < d.List()->topLevelItemCount(); ++r)
            if (d.List()->topLevelItem(r)->text(0) == address) return r;
        return -1;
    }
    static void Select(CSearchDeviceDialog& d, int row)
    {
        // Clearing first leaves exactly one row selected, so the detail edits follow that row.
        d.List()->clearSelection();
        d.List()->topLevelItem(row)->setSelected(true);
    }
    static QString Text(CSearchDeviceDialog& d, int id) { return d.Edit(id)->text(); }
    // Chooses the first answer of an ended search; without one the step fails
    // and closes the dialog, so the login hand-back ends cleanly.
    static bool ChooseFirstAnswer(CSearchDeviceDialog& d)
    {
        // OnOK with nothing selected closes the dialog and hands back nothing, which lets the
        // login dialog's OnSearchButton return.
        if (!SearchFound(d, 1) || d.List()->topLevelItemCount() == 0) {
            ADD_FAILURE() << "the simulated device did not answer";
            d.OnOK();
            return false;
        }
        Select(d, 0);
        return true;
    }

    // Answers the confirmation of each set-up in turn with these names.
    using Names = std::pair<std::string, std::string>;
    // Each name pair becomes one step that answers the next confirmation opened modally: it fills
    // both edits and presses OK. The returned pointer keeps the script installed for as long as
    // the test holds it.
    static std::unique_ptr<hxtest::ModalScript<CConfirmAuthorityDialog>> Confirm(std::vector<Names> names)
    {
        std::vector<hxtest::ModalScript<CConfirmAuthorityDialog>::Step> steps;
        for (const Names& n : names)
            steps.push_back([n](CConfirmAuthorityDialog& c) {
                c.Edit(CConfirmAuthorityDialog::IDC_USER_NAME)->setText(QString::fromStdString(n.first));
                c.Edit(CConfirmAuthorityDialog::IDC_PASSWORD)->setText(QString::fromStdString(n.second));
                c.OnOK();
            });
        return std::make_unique<hxtest::ModalScript<CConfirmAuthorityDialog>>(std::move(steps));
    }

    // Members are destroyed in reverse order, so the dialog and its search go before the port lock
    // is released.
    std::unique_ptr<hxtest::SearchPortLock> m_lock;
    std::unique_ptr<CSearchDeviceDialog> dialog;
};

} // namespace

TEST_F(SearchDialogTest, TwoDevicesAnswerWithTheirFieldsAndTheLastOneIsMarked)
{
    DevsimProcess a, b;
    ASSERT_TRUE(StartDevice(a, "127.0.0.1", kMacA, 50)) << a.Errors();
    ASSERT_TRUE(StartDevice(b, "127.0.0.2", kMacB, 113)) << b.Errors();
    // The last connection's MAC bytes 0x00 and 0x02 match the last two of kMacB only, so only that
    // row reads PREVIOUS.
    Kernel().w_LastConnectionMAC1 = 0x00;
    Kernel().w_LastConnectionMAC2 = 0x02;

    CSearchDeviceDialog& d = Open();
    // While the search runs, the list and OK are disabled; both open up once the search has ended.
    EXPECT_FALSE(d.List()->isEnabled());
    EXPECT_FALSE(d.Button(CSearchDeviceDialog::IDC_OK)->isEnabled());
    ASSERT_TRUE(SearchFound(d, 2));
    EXPECT_EQ(d.windowTitle(), "Stop_Search");
    EXPECT_TRUE(d.List()->isEnabled());
    for (int id : {1094, 1095, 1, 1101})
        EXPECT_TRUE(d.Button(id)->isEnabled()) << id;

    ASSERT_EQ(d.List()->topLevelItemCount(), 2);
    ASSERT_EQ(d.m_iDeviceCount, 2);
    struct Expected {
        QString address, mac, port, kind, previous;
    };
    const Expected rows[] = {
        {.address = "127.0.0.1",
         .mac = kMacA,
         .port = QString::number(a.Port()),
         .kind = "Video Server",
         .previous = ""},
        {.address = "127.0.0.2",
         .mac = kMacB,
         .port = QString::number(b.Port()),
         .kind = "4CH NETWORK DVR",
         .previous = "PREVIOUS"},
    };
    for (const Expected& e : rows) {
        const int r = RowOf(d, e.address);
        ASSERT_GE(r, 0) << e.address.toStdString();
        const QTreeWidgetItem* item = d.List()->topLevelItem(r);
        EXPECT_EQ(item->text(1), e.mac);
        EXPECT_EQ(item->text(2), e.port);
        EXPECT_EQ(item->text(3), e.kind);
        EXPECT_EQ(item->text(4), e.previous);
        // Rows go in at the top: row r is record count - 1 - r.
        const SearchDeviceRecord* record = d.FindDeviceRecord(d.m_iDeviceCount - 1 - r);
        ASSERT_TRUE(record);
        EXPECT_EQ(record->strIPAddress, e.address.toStdString());
        // The gateway, DNS and mask are the simulator's, not anything the test set.
        EXPECT_EQ(record->strGateway, "127.0.0.254");
        EXPECT_EQ(record->strDNSServer, "127.0.0.53");
        EXPECT_EQ(record->strNetMask, "255.0.0.0");

        Select(d, r);
        EXPECT_EQ(Text(d, CSearchDeviceDialog::IDC_IP_ADDRESS), e.address);
        EXPECT_EQ(Text(d, CSearchDeviceDialog::IDC_MAC_ADDRESS), e.mac);
        EXPECT_EQ(Text(d, CSearchDeviceDialog::IDC_WEB_PORT), e.port);
        EXPECT_EQ(Text(d, CSearchDeviceDialog::IDC_GATEWAY), "127.0.0.254");
        EXPECT_TRUE(d.Edit(CSearchDeviceDialog::IDC_IP_ADDRESS)->isEnabled());
    }
    EXPECT_EQ(d.FindDeviceRecord(0 == RowOf(d, "127.0.0.2") ? 1 : 0)->bType, 113) << "a known type is kept";
    EXPECT_TRUE(MessageIds().empty());
}

TEST_F(SearchDialogTest, SetIpWithWrongAndRightNamesThenResetAndASearchRightAfterAnother)
{
    DevsimProcess sim;
    ASSERT_TRUE(StartDevice(sim, "127.0.0.1", kMacA, 50)) << sim.Errors();
    CSearchDeviceDialog& d = Open();
    ASSERT_TRUE(SearchFound(d, 1));
    ASSERT_EQ(RowOf(d, "127.0.0.1"), 0);
    Select(d, 0);
    TypeInto(d.Edit(CSearchDeviceDialog::IDC_IP_ADDRESS), "127.0.0.9");
    TypeInto(d.Edit(CSearchDeviceDialog::IDC_WEB_PORT), "8080");

    // The confirmations are answered in order: a wrong password for the first set_ip, the right
    // one for the second, and the right one for the reset.
    auto confirm = Confirm({{"admin", "nope"}, {"admin", "admin"}, {"admin", "admin"}});
    d.OnApplyNetwork();
    // A wrong password gets the device's refusal, so the dialog's result keeps the device's
    // current address and port.
    EXPECT_EQ(MessageIds(), std::vector<uint32_t>{Msg::UserOrPasswordWrong});
    // Refused: the device is still where it was.
    EXPECT_TRUE(d.m_bDeviceChosen);
    EXPECT_EQ(d.m_strResultIP, "127.0.0.1");
    EXPECT_EQ(d.m_dwResultPort, sim.Port());
    EXPECT_TRUE(d.m_strAuthPassword.empty()) << "the password is wiped once sent";
    ClearMessages();

    d.OnApplyNetwork();
    EXPECT_EQ(MessageIds(), std::vector<uint32_t>{Msg::ApplySettingDone});
    EXPECT_EQ(d.m_strResultIP, "127.0.0.9");
    EXPECT_EQ(d.m_dwResultPort, 8080u);
    EXPECT_EQ(d.m_strResultMAC, kMacA);
    // The simulator's log shows the new address, port and unchanged gateway, DNS and mask it took.
    EXPECT_NE(
        sim.Log().find("set_ip: now 127.0.0.9 port 8080 gateway 127.0.0.254 dns 127.0.0.53 mask 255.0.0.0"),
        std::string::npos)
        << sim.Log();
    EXPECT_EQ(sim.Log().find("nope"), std::string::npos) << "no password in the log";
    ClearMessages();

    // A search right after another finds the device at its new address.
    SearchAgain(d);
    ASSERT_TRUE(SearchFound(d, 1));
    ASSERT_EQ(d.List()->topLevelItemCount(), 1);
    EXPECT_EQ(d.List()->topLevelItem(0)->text(0), "127.0.0.9");
    EXPECT_EQ(d.List()->topLevelItem(0)->text(2), "8080");
    EXPECT_EQ(d.windowTitle(), "Stop_Search");

    Select(d, 0);
    d.OnResetDefault();
    EXPECT_EQ(MessageIds(), std::vector<uint32_t>{Msg::ResetDefaultDone});
    EXPECT_EQ(d.m_strResultIP, "127.0.0.9") << "a reset hands back the address it was sent to";
    ClearMessages();
    SearchAgain(d);
    ASSERT_TRUE(SearchFound(d, 1));
    ASSERT_EQ(d.List()->topLevelItemCount(), 1);
    EXPECT_EQ(d.List()->topLevelItem(0)->text(0), "127.0.0.1");
    EXPECT_EQ(d.List()->topLevelItem(0)->text(2), QString::number(sim.Port()));
    EXPECT_EQ(confirm->Seen(), 3u);
    EXPECT_TRUE(MessageIds().empty());

    Select(d, 0);
    // OK on the row of the latest search hands back the device's address and port after the reset.
    d.OnOK();
    EXPECT_EQ(d.m_strResultIP, "127.0.0.1");
    EXPECT_EQ(d.m_dwResultPort, sim.Port());
}

TEST_F(SearchDialogTest, SetIpIsAuthorisedByTheAccountsTheDeviceHoldsNow)
{
    DevsimProcess sim;
    ASSERT_TRUE(StartDevice(sim, "127.0.0.1", kMacA, 50)) << sim.Errors();
    // The supervisor's password changed through the configuration, at the real pace.
    hx::Clock::SetScale(1);
    g_strServerName = "127.0.0.1";
    g_wServerPort = sim.Port();
    g_strUserName = "admin";
    g_strPassword = "admin";
    sendLoginControlCommand();
    ASSERT_EQ(Kernel().w_LoginResult.load(), 0);
    ASSERT_EQ(FetchSystemConfig(), 1);
    // Changes account 0's password in the fetched configuration and sends only the accounts
    // section back.
    Kernel().m_SystemConfig.SetText(SysCfg::AccountPassword(0), SysCfg::kAccountTextSize, "changed-pw");
    ASSERT_EQ(SQSendSystemConfig(SysCfgSection_Accounts), 1) << sim.Log();
    hx::Clock::SetScale(10);

    CSearchDeviceDialog& d = Open();
    ASSERT_TRUE(SearchFound(d, 1));
    ASSERT_EQ(RowOf(d, "127.0.0.1"), 0);
    Select(d, 0);
    TypeInto(d.Edit(CSearchDeviceDialog::IDC_IP_ADDRESS), "127.0.0.9");
    // The first set_ip uses the old password and is refused. The second uses the new one and is
    // done, so set_ip checks the accounts the device holds now.
    auto confirm = Confirm({{"admin", "admin"}, {"admin", "changed-pw"}});
    d.OnApplyNetwork();
    EXPECT_EQ(MessageIds(), std::vector<uint32_t>{Msg::UserOrPasswordWrong})
        << "the start-up password is gone";
    ClearMessages();
    d.OnApplyNetwork();
    EXPECT_EQ(MessageIds(), std::vector<uint32_t>{Msg::ApplySettingDone});
    EXPECT_EQ(d.m_strResultIP, "127.0.0.9");
}

// The device keeps one record of its network: the search shows the network
// fields of its configuration, and a set_ip or reset changes them there.
TEST_F(SearchDialogTest, TheSearchShowsTheConfigurationsNetworkAndSetIpAndResetChangeIt)
{
    DevsimProcess sim;
    ASSERT_TRUE(StartDevice(sim, "127.0.0.1", kMacA, 50)) << sim.Errors();
    g_strServerName = "127.0.0.1";
    g_wServerPort = sim.Port();
    g_strUserName = "admin";
    g_strPassword = "admin";
    // The configuration's network fields, as the edits show them, at the real pace.
    const auto configured = [&] {
        // Each call logs in again and fetches the configuration at the real pace. It returns the
        // IP, web port, gateway, DNS and mask as text, in the order of `edits`.
        hx::Clock::SetScale(1);
        sendLoginControlCommand();
        EXPECT_EQ(Kernel().w_LoginResult.load(), 0);
        EXPECT_EQ(FetchSystemConfig(), 1) << sim.Log();
        hx::Clock::SetScale(10);
        const SystemConfig& c = Kernel().m_SystemConfig;
        // Formats four bytes of the configuration, starting at the given offset, as a dotted quad.
        const auto dotted = [&](size_t at) { return FormatDottedQuad(c.bytes + at); };
        return std::vector<std::string>{dotted(SysCfg::kDeviceIP), std::to_string(c.U16(SysCfg::kWebPort)),
                                        dotted(SysCfg::kGateway), dotted(SysCfg::kDns),
                                        dotted(SysCfg::kSubnetMask)};
    };
    const int edits[] = {CSearchDeviceDialog::IDC_IP_ADDRESS, CSearchDeviceDialog::IDC_WEB_PORT,
                         CSearchDeviceDialog::IDC_GATEWAY, CSearchDeviceDialog::IDC_DNS_SERVER,
                         CSearchDeviceDialog::IDC_NET_MASK};
    const auto shown = [&](CSearchDeviceDialog& d) {
        std::vector<std::string> texts;
        for (int id : edits)
            texts.push_back(Text(d, id).toStdString());
        return texts;
    };
    const std::vector<std::string> factory = configured();
    EXPECT_EQ(factory[0], "127.0.0.1");
    // A web port the configuration cannot hold is refused, whoever sends it.
    for (const uint32_t port : {0u, 70000u}) {
        // Both ports go straight to the device, past the dialog's own check. 70000 is past 65535,
        // the most the 16-bit web port field read with U16 can hold, and 0 is refused as well, so
        // the configuration stays as it was.
        EXPECT_EQ(SetIpStraight(kMacA, port), kSetupResultRefused) << port;
        EXPECT_EQ(configured(), factory) << port;
    }

    CSearchDeviceDialog& d = Open();
    ASSERT_TRUE(SearchFound(d, 1));
    ASSERT_EQ(d.List()->topLevelItemCount(), 1);
    Select(d, 0);
    // Selecting the one row shows exactly the configuration's five network fields.
    EXPECT_EQ(shown(d), factory);

    const std::vector<std::string> changed = {"127.0.0.9", "8080", "127.0.0.1", "127.0.0.2", "255.255.0.0"};
    // Each edit gets its own new value by index: address, port, gateway, DNS and mask.
    for (size_t i = 0; i < changed.size(); ++i)
        TypeInto(d.Edit(edits[i]), QString::fromStdString(changed[i]));
    // Two confirmations: the set_ip below and the reset that follows it.
    auto confirm = Confirm({{"admin", "admin"}, {"admin", "admin"}});
    d.OnApplyNetwork();
    EXPECT_EQ(MessageIds(), std::vector<uint32_t>{Msg::ApplySettingDone});
    ClearMessages();
    EXPECT_EQ(configured(), changed) << "set_ip changes the configuration";
    SearchAgain(d);
    ASSERT_TRUE(SearchFound(d, 1));
    Select(d, 0);
    EXPECT_EQ(shown(d), changed);

    d.OnResetDefault();
    EXPECT_EQ(MessageIds(), std::vector<uint32_t>{Msg::ResetDefaultDone});
    EXPECT_EQ(configured(), factory) << "a reset puts the configuration back";
    SearchAgain(d);
    ASSERT_TRUE(SearchFound(d, 1));
    Select(d, 0);
    EXPECT_EQ(shown(d), factory);
}

TEST_F(SearchDialogTest, SearchAgainWhileSearchingAndClosingMidSearchNeverFailWithBind)
{
    CSearchDeviceDialog& d = Open();
    // Time runs: a stop first gives the search a little program time to end by itself.
    RunTime();
    // Five restarts in a row while a search runs. Each must give up the reply port before the next
    // one binds it, or a bind message would be recorded.
    for (int i = 0; i < 5; ++i)
        d.OnSearchAgain();
    EXPECT_TRUE(d.Searching());
    dialog.reset(); // joined before it goes
    // A new dialog binds the same ports straight after the old one has gone.
    CSearchDeviceDialog& again = Open();
    ASSERT_TRUE(SearchEnded(again));
    EXPECT_EQ(again.List()->topLevelItemCount(), 0) << "nobody answers";
    EXPECT_EQ(again.windowTitle(), "Stop_Search");
    EXPECT_TRUE(again.Button(CSearchDeviceDialog::IDC_APPLY)->isEnabled());
    EXPECT_TRUE(MessageIds().empty());
}

TEST_F(SearchDialogTest, ABusyAnswerPortShowsBindMessageAndLeavesOnlyOk)
{
    // The test binds the reply port on every address first, so the dialog's own bind on it fails.
    const int holder = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(kSearchReplyPort);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    CSearchDeviceDialog& d = Open();
    ASSERT_TRUE(SearchEnded(d));
    // The port is held until the search has ended, then freed.
    close(holder);
    EXPECT_EQ(MessageIds(), std::vector<uint32_t>{Msg::BindFailed});
    EXPECT_EQ(d.windowTitle(), "Stop_Search");
    EXPECT_TRUE(d.Button(CSearchDeviceDialog::IDC_OK)->isEnabled());
    // After a failed bind only OK remains usable; the other buttons and the list stay disabled.
    for (int id : {1094, 1095, 1101})
        EXPECT_FALSE(d.Button(id)->isEnabled()) << id;
    EXPECT_FALSE(d.List()->isEnabled());
}

TEST_F(SearchDialogTest, ABusySendPortEndsTheSearchOrTheSetupWithAMessage)
{
    CraftedDevice device([&](const SearchPacket& request) {
        if (std::strcmp(request.szCommand, "keldor_search") != 0)
            return std::vector<CraftedDevice::Datagram>{};
        return std::vector<CraftedDevice::Datagram>{{Bytes(Record("127.0.0.3", 50, 8081)), "127.0.0.3"}};
    });
    CSearchDeviceDialog& d = Open();
    ASSERT_TRUE(SearchFound(d, 1));
    ASSERT_EQ(d.m_iDeviceCount, 1);
    Select(d, 0);
    TypeInto(d.Edit(CSearchDeviceDialog::IDC_IP_ADDRESS), "127.0.0.30");

    // Someone else holds the port every request leaves from.
    const int holder = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = Quad("127.0.0.1");
    local.sin_port = htons(kSearchSendPort);
    ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
    auto confirm = Confirm({{"admin", "admin"}});
    d.OnApplyNetwork();
    // The unsent set_ip raises ConnectError, and the result keeps the device's current address.
    EXPECT_EQ(MessageIds(), std::vector<uint32_t>{Msg::ConnectError});
    EXPECT_EQ(d.m_strResultIP, "127.0.0.3") << "the device stays where it was";
    ClearMessages();
    SearchAgain(d);
    ASSERT_TRUE(SearchEnded(d));
    close(holder);
    EXPECT_EQ(MessageIds(), std::vector<uint32_t>{Msg::ConnectError});
    EXPECT_EQ(d.windowTitle(), "Stop_Search");
    EXPECT_TRUE(d.Button(CSearchDeviceDialog::IDC_SEARCH_AGAIN)->isEnabled());
    // The crafted device saw one request, so neither the set_ip nor the second search reached it.
    EXPECT_EQ(device.Requests().size(), 1u) << "only the first search went out";
}

TEST_F(SearchDialogTest, OnlyWholeAnswersCountAndNothingOfOneCarriesIntoTheNext)
{
    const SearchPacket full = Record("127.0.0.3", 200, 8081);
    SearchPacket second = Record("127.0.0.4", 50, 81, 8);
    // Zeroes 12 bytes from bGateway; the record then shows gateway and mask as 0.0.0.0.
    std::memset(second.bGateway, 0, 12);
    CraftedDevice device([&](const SearchPacket&) {
        // Five datagrams answer each request: empty, 40 bytes, whole, 75 bytes and whole. Only the
        // two whole ones count, and the cut ones leave nothing behind in the next.
        return std::vector<CraftedDevice::Datagram>{{"", "127.0.0.3"},
                                                    {Bytes(full, 40), "127.0.0.3"},
                                                    {Bytes(full), "127.0.0.3"},
                                                    {Bytes(second, 75), "127.0.0.4"},
                                                    {Bytes(second), "127.0.0.4"}};
    });
    ASSERT_TRUE(device.Bound());
    CSearchDeviceDialog& d = Open();
    ASSERT_TRUE(SearchFound(d, 2));
    ASSERT_EQ(d.m_iDeviceCount, 2) << "the short ones are dropped, the empty one ends nothing";

    // The request: "keldor_search", this host, port 3333, nothing else.
    const std::vector<SearchPacket> requests = device.Requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_STREQ(requests[0].szCommand, "keldor_search");
    EXPECT_EQ(FormatDottedQuad(requests[0].bAddress), "127.0.0.1");
    EXPECT_EQ(requests[0].dwPort, 3333u);
    // The expected request is rebuilt from zero with only the command (14 bytes: 13 letters and
    // the terminator), the address and the port copied, so memcmp proves every other byte of the
    // request is zero.
    SearchPacket blank{};
    std::memcpy(blank.szCommand, requests[0].szCommand, 14);
    std::memcpy(blank.bAddress, requests[0].bAddress, 4);
    blank.dwPort = 3333;
    EXPECT_EQ(std::memcmp(&blank, &requests[0], sizeof blank), 0);

    // With two answers, row 1 and record 0 both belong to the first one, from 127.0.0.3.
    EXPECT_EQ(d.List()->topLevelItem(1)->text(3), "Video Server") << "type 200";
    EXPECT_EQ(d.FindDeviceRecord(0)->bType, 50) << "an unknown type is kept as 50";
    const SearchDeviceRecord* r = d.FindDeviceRecord(1);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->strIPAddress, "127.0.0.4");
    EXPECT_EQ(r->strGateway, "0.0.0.0");
    EXPECT_EQ(r->strNetMask, "0.0.0.0");
    // The details show the last answer taken even though no row was selected.
    EXPECT_EQ(Text(d, CSearchDeviceDialog::IDC_IP_ADDRESS), "127.0.0.4") << "the last answer in the details";
}

TEST_F(SearchDialogTest, SetIpWaitsForTheDevicesOwnAnswerAndSendsTheDetails)
{
    const SearchPacket full = Record("127.0.0.3", 50, 8081);
    CraftedDevice device([&](const SearchPacket& request) {
        if (std::strcmp(request.szCommand, "keldor_search") == 0)
            return std::vector<CraftedDevice::Datagram>{{Bytes(full), "127.0.0.3"}};
        // A short one from the device and a whole one from someone else first.
        return std::vector<CraftedDevice::Datagram>{{Bytes(SetupAnswer(1), 20), "127.0.0.3"},
                                                    {Bytes(SetupAnswer(2)), "127.0.0.99"},
                                                    {Bytes(SetupAnswer(1)), "127.0.0.3"}};
    });
    CSearchDeviceDialog& d = Open();
    ASSERT_TRUE(SearchFound(d, 1));
    Select(d, 0);
    TypeInto(d.Edit(CSearchDeviceDialog::IDC_GATEWAY), "10.1.1.1");
    auto confirm = Confirm({{"boss", "s3cret"}});
    d.OnApplyNetwork();
    EXPECT_EQ(MessageIds(), std::vector<uint32_t>{Msg::ApplySettingDone});

    const std::vector<SearchPacket> requests = device.Requests();
    // Two requests reached the device: the search and one set_ip. The dialog waited past the short
    // answer and the stranger's answer for the device's whole one, and did not resend.
    ASSERT_EQ(requests.size(), 2u);
    const SearchPacket& s = requests[1];
    EXPECT_STREQ(s.szCommand, "set_ip");
    // The set_ip carries the record's MAC, the device's current address and port (those edits were
    // left alone), the confirmation's names, the edited gateway, the unchanged DNS and mask, and
    // type 0.
    EXPECT_EQ(FormatMacText(s.bMac), "02:48:58:00:00:07");
    EXPECT_EQ(FormatDottedQuad(s.bAddress), "127.0.0.3");
    EXPECT_EQ(s.dwPort, 8081u);
    EXPECT_STREQ(s.szUserName, "boss");
    EXPECT_STREQ(s.szPassword, "s3cret");
    EXPECT_EQ(FormatDottedQuad(s.bGateway), "10.1.1.1");
    EXPECT_EQ(FormatDottedQuad(s.bDnsServer), "10.1.1.53");
    EXPECT_EQ(FormatDottedQuad(s.bNetMask), "255.255.255.0");
    EXPECT_EQ(s.dwType, 0u);
}

TEST_F(SearchDialogTest, NoAnswerToASetupIsATimeoutAndTheDeviceStaysWhereItWas)
{
    const SearchPacket full = Record("127.0.0.3", 50, 8081);
    CraftedDevice device([&](const SearchPacket& request) {
        if (std::strcmp(request.szCommand, "keldor_search") == 0)
            return std::vector<CraftedDevice::Datagram>{{Bytes(full), "127.0.0.3"}};
        return std::vector<CraftedDevice::Datagram>{};
    });
    CSearchDeviceDialog& d = Open();
    ASSERT_TRUE(SearchFound(d, 1));
    Select(d, 0);
    TypeInto(d.Edit(CSearchDeviceDialog::IDC_IP_ADDRESS), "127.0.0.30");
    // Two confirmations: one for the unanswered set_ip and one for the unanswered reset.
    auto confirm = Confirm({{"admin", "admin"}, {"admin", "admin"}});
    d.OnApplyNetwork();
    EXPECT_EQ(MessageIds(), std::vector<uint32_t>{Msg::SendCommandTimeout});
    // The unanswered set_ip leaves the result at the device's address and port.
    EXPECT_EQ(d.m_strResultIP, "127.0.0.3");
    EXPECT_EQ(d.m_dwResultPort, 8081u);
    ClearMessages();
    d.OnResetDefault();
    EXPECT_EQ(MessageIds(), std::vector<uint32_t>{Msg::SendCommandTimeout});
    const std::vector<SearchPacket> requests = device.Requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_STREQ(requests[2].szCommand, "reset");
    EXPECT_EQ(FormatDottedQuad(requests[2].bAddress), "127.0.0.30") << "as last taken, at the APPLY";
}

// OK after set_ips of every outcome: the login goes where the device is now,
// never to an address typed for a set_ip that did not take.
TEST_F(SearchDialogTest, OkAfterASetIpHandsBackWhereTheDeviceIsNow)
{
    // The order matters. Done, Refused and Failed index the device's result codes below, and all
    // five index the expected messages.
    enum class Outcome { Done, Refused, Failed, Silent, Unsent };
    struct Case {
        const char* name;
        std::vector<Outcome> setIps; // the n-th types 127.0.0.3n, port 808n
        const char* address;         // handed back by OK
        uint32_t port;
    };
    const Case cases[] = {
        {.name = "refused", .setIps = {Outcome::Refused}, .address = "127.0.0.3", .port = 8081},
        {.name = "failed", .setIps = {Outcome::Failed}, .address = "127.0.0.3", .port = 8081},
        {.name = "timed out", .setIps = {Outcome::Silent}, .address = "127.0.0.3", .port = 8081},
        {.name = "not sent", .setIps = {Outcome::Unsent}, .address = "127.0.0.3", .port = 8081},
        {.name = "done", .setIps = {Outcome::Done}, .address = "127.0.0.30", .port = 8080},
        {.name = "refused, then done",
         .setIps = {Outcome::Refused, Outcome::Done},
         .address = "127.0.0.31",
         .port = 8081},
        {.name = "done, then failed",
         .setIps = {Outcome::Done, Outcome::Failed},
         .address = "127.0.0.30",
         .port = 8080},
        {.name = "done, then refused",
         .setIps = {Outcome::Done, Outcome::Refused},
         .address = "127.0.0.30",
         .port = 8080},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearMessages();
        std::vector<Outcome> answered;
        // An unsent set_ip never reaches the device, so only the others take a scripted answer, in
        // order.
        for (Outcome o : c.setIps)
            if (o != Outcome::Unsent) answered.push_back(o);
        // A device that answers from where it is and moves when a set_ip takes.
        size_t next = 0;
        std::string at = "127.0.0.3";
        CraftedDevice device([&](const SearchPacket& request) {
            std::vector<CraftedDevice::Datagram> out;
            if (std::strcmp(request.szCommand, "keldor_search") == 0) {
                out.push_back({Bytes(Record(at.c_str(), 50, 8081)), at});
                return out;
            }
            // Requests beyond the scripted answers get silence.
            const Outcome o = next < answered.size() ? answered[next++] : Outcome::Silent;
            // Refused maps to the wrong-account code and gives UserOrPasswordWrong. Failed maps to
            // the refused code and gives ApplySettingFailed.
            const uint8_t codes[] = {kSetupResultDone, kSetupResultWrongAccount, kSetupResultRefused};
            if (o != Outcome::Silent) out.push_back({Bytes(SetupAnswer(codes[int(o)])), at});
            // The device moves only when the set_ip is done, so later searches and answers come
            // from the address in that request.
            if (o == Outcome::Done) at = FormatDottedQuad(request.bAddress);
            return out;
        });
        ASSERT_TRUE(device.Bound());
        CSearchDeviceDialog& d = Open();
        ASSERT_TRUE(SearchFound(d, 1));
        ASSERT_EQ(d.m_iDeviceCount, 1);
        Select(d, 0);

        std::vector<Names> names(c.setIps.size(), Names{"admin", "admin"});
        auto confirm = Confirm(names);
        for (size_t i = 0; i < c.setIps.size(); ++i) {
            const Outcome o = c.setIps[i];
            TypeInto(d.Edit(CSearchDeviceDialog::IDC_IP_ADDRESS), QStringLiteral("127.0.0.3%1").arg(i));
            TypeInto(d.Edit(CSearchDeviceDialog::IDC_WEB_PORT), QString::number(8080 + i));
            // Someone else holds the port every request leaves from.
            int holder = -1;
            if (o == Outcome::Unsent) {
                holder = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
                sockaddr_in local{};
                local.sin_family = AF_INET;
                local.sin_addr.s_addr = Quad("127.0.0.1");
                local.sin_port = htons(kSearchSendPort);
                ASSERT_EQ(bind(holder, reinterpret_cast<sockaddr*>(&local), sizeof local), 0);
            }
            d.OnApplyNetwork();
            // The holder is released after the apply, so the next set_ip in the same case can
            // send.
            if (holder >= 0) close(holder);
            const uint32_t messages[] = {Msg::ApplySettingDone, Msg::UserOrPasswordWrong,
                                         Msg::ApplySettingFailed, Msg::SendCommandTimeout, Msg::ConnectError};
            EXPECT_EQ(MessageIds(), std::vector<uint32_t>{messages[int(o)]}) << i;
            ClearMessages();
        }
        EXPECT_EQ(confirm->Seen(), c.setIps.size());

        d.OnOK();
        EXPECT_TRUE(MessageIds().empty());
        EXPECT_FALSE(d.isVisible());
        EXPECT_TRUE(d.m_bDeviceChosen);
        EXPECT_EQ(d.m_strResultIP, c.address);
        EXPECT_EQ(d.m_dwResultPort, c.port);
        EXPECT_EQ(d.m_strResultMAC, "02:48:58:00:00:07");
        // The dialog is destroyed while this case's device still exists, before the next case
        // opens its own.
        dialog.reset();
    }
}

TEST_F(SearchDialogTest, ADeviceThatKeepsAnsweringStillEndsTheSearch)
{
    // The device answers the request, then unasked every half second of
    // program time: never the silence that ends a search.
    const std::string answer = Bytes(Record("127.0.0.3", 50, 80));
    CraftedDevice device([&](const SearchPacket&) {
        return std::vector<CraftedDevice::Datagram>{{answer, "127.0.0.3"}};
    });
    ASSERT_TRUE(device.Bound());
    const int out = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = Quad("127.0.0.1");
    to.sin_port = htons(kSearchReplyPort);
    const uint32_t start = hx::GetTickCount();
    CSearchDeviceDialog& d = Open();
    int sent = 1;
    bool ended = false;
    // Each answer is taken (or the search is over) before time moves on.
    for (int step = 0; step < 100; ++step) {
        // Each round waits until the count reaches `sent` or the search ends, then steps program
        // time by 500 and sends one more answer unasked. The search never sees its silence this
        // way.
        ASSERT_TRUE(ServeUntil([&] { return d.m_iDeviceCount == sent || !d.Searching(); })) << sent;
        ended = !d.Searching();
        if (ended) break;
        hx::Clock::Step(500);
        sendto(out, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ++sent;
    }
    // Measured in program time: the search lasts at least kSearchMs even though answers keep
    // coming.
    const uint32_t took = hx::GetTickCount() - start;
    close(out);
    ASSERT_TRUE(ended) << "no new wait after ten seconds";
    EXPECT_GE(took, CSearchDeviceDialog::kSearchMs);
    // Each unasked answer adds a row, though it comes from the same device with the same MAC.
    EXPECT_GT(d.m_iDeviceCount, 10) << "each answer is a row, the same device or not";
    EXPECT_EQ(d.windowTitle(), "Stop_Search");
}

TEST_F(SearchDialogTest, AnAnswersPortIsCheckedWholeAndNeverHandedBackCut)
{
    // A port an answer carries, the text expected for it in the edit and the list, and whether the
    // dialog may use it. 123456 and 2487291234 are past 65535; 65535 is the largest usable port.
    struct Case {
        const char* device;
        uint32_t port;
        const char* shown;
        bool usable;
    };
    const Case cases[] = {
        {.device = "127.0.0.3", .port = 123456, .shown = "123456", .usable = false},
        {.device = "127.0.0.4", .port = 2487291234u, .shown = "2487291234", .usable = false},
        {.device = "127.0.0.5", .port = 65535, .shown = "65535", .usable = true},
    };
    CraftedDevice device([&](const SearchPacket& request) {
        std::vector<CraftedDevice::Datagram> answers;
        if (std::strcmp(request.szCommand, "keldor_search") == 0)
            for (const Case& c : cases)
                answers.push_back({Bytes(Record(c.device, 50, c.port)), c.device});
        return answers;
    });
    // A port taken as usable would open the confirmation.
    hxtest::ModalScript<CConfirmAuthorityDialog> noConfirmation({});
    CSearchDeviceDialog& d = Open();
    ASSERT_TRUE(SearchFound(d, int(std::size(cases))));
    ASSERT_EQ(d.m_iDeviceCount, int(std::size(cases)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        ClearMessages();
        const int row = RowOf(d, c.device);
        ASSERT_GE(row, 0);
        Select(d, row);
        EXPECT_EQ(Text(d, CSearchDeviceDialog::IDC_WEB_PORT).toStdString(), c.shown);
        // The list shows it whole too, every column in view.
        const QTreeWidget* list = d.List();
        // Twice the style's focus-frame margin plus one, taken as the room a cell keeps beside its
        // text.
        const int margin = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
        EXPECT_EQ(list->topLevelItem(row)->text(2).toStdString(), c.shown);
        EXPECT_LE(list->fontMetrics().horizontalAdvance(c.shown) + margin, list->columnWidth(2));
        EXPECT_LE(list->header()->length(), list->viewport()->width());
        if (c.usable) continue;
        // An unusable port is refused with PortOutOfRange both at apply and at OK. The dialog
        // stays open and hands back nothing.
        d.OnApplyNetwork();
        EXPECT_EQ(MessageIds(), std::vector<uint32_t>{Msg::PortOutOfRange});
        ClearMessages();
        d.OnOK();
        EXPECT_EQ(MessageIds(), std::vector<uint32_t>{Msg::PortOutOfRange});
        EXPECT_TRUE(d.isVisible());
        EXPECT_FALSE(d.m_bDeviceChosen) << "nothing handed back";
    }
    EXPECT_EQ(device.Requests().size(), 1u) << "nothing but the search went out";
    d.OnOK();
    EXPECT_TRUE(MessageIds().empty());
    EXPECT_TRUE(d.m_bDeviceChosen);
    EXPECT_EQ(d.m_strResultIP, "127.0.0.5");
    EXPECT_EQ(d.m_dwResultPort, 65535u);
}

// Answers with the widest texts (ports of ten digits, the longest kind): the
// columns want more than the list beside its vertical scroll bar, less than its
// whole width. The columns keep beside the bar once the rows outgrow the list,
// and take the whole width while they do not.
TEST_F(SearchDialogTest, TheColumnsLeaveRoomForTheScrollBarOnlyWhenTheRowsOutgrowTheList)
{
    struct Case {
        const char* name;
        int answers;
        bool outgrown; // more rows than the list shows
    };
    const Case cases[] = {
        {.name = "many answers", .answers = 30, .outgrown = true},
        {.name = "few answers", .answers = 2, .outgrown = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CraftedDevice device([&](const SearchPacket& request) {
            std::vector<CraftedDevice::Datagram> answers;
            if (std::strcmp(request.szCommand, "keldor_search") == 0)
                for (int i = 0; i < c.answers; ++i) {
                    const std::string address = "127.100.100." + std::to_string(100 + i);
                    const SearchPacket p =
                        Record(address.c_str(), DeviceType::Mpeg2Dvr, 2487291234u, uint8_t(i));
                    answers.push_back({Bytes(p), "127.0.0.3"});
                }
            return answers;
        });
        ASSERT_TRUE(device.Bound());
        CSearchDeviceDialog& d = Open();
        ASSERT_TRUE(SearchFound(d, c.answers));
        ASSERT_EQ(d.m_iDeviceCount, c.answers);
        const QTreeWidget* list = d.List();
        // Asserted so that the checks below run only on the list state each case names.
        ASSERT_EQ(list->verticalScrollBar()->isVisible(), c.outgrown);

        // Every column in view, none past it.
        EXPECT_EQ(list->header()->length(), list->viewport()->width());
        EXPECT_FALSE(list->horizontalScrollBar()->isVisible());
        // Beside the bar a text is cut; across the whole width each is whole.
        const QAbstractItemView* view = list; // the tree's own measure of a column
        std::string cut;
        // A column counts as cut when its width is below the view's size hint for that column; the
        // text collects every cut column for the failure message.
        for (int col = 0; col < list->columnCount(); ++col)
            if (list->columnWidth(col) < view->sizeHintForColumn(col))
                cut += "column " + std::to_string(col) + ": " + std::to_string(list->columnWidth(col)) +
                       " of " + std::to_string(view->sizeHintForColumn(col)) + "; ";
        if (c.outgrown)
            EXPECT_NE(cut, "") << "these texts want more than the list beside its bar";
        else
            EXPECT_EQ(cut, "") << "the whole width holds every text";
        dialog.reset();
    }
}

TEST_F(SearchDialogTest, SetupChecksComeBeforeAnythingIsSent)
{
    CraftedDevice device([&](const SearchPacket& request) {
        if (std::strcmp(request.szCommand, "keldor_search") != 0)
            return std::vector<CraftedDevice::Datagram>{};
        return std::vector<CraftedDevice::Datagram>{{Bytes(Record("127.0.0.3", 50, 8081, 1)), "127.0.0.3"},
                                                    {Bytes(Record("127.0.0.4", 113, 80, 2)), "127.0.0.4"}};
    });
    CSearchDeviceDialog& d = Open();
    ASSERT_TRUE(SearchFound(d, 2));
    ASSERT_EQ(d.m_iDeviceCount, 2);

    // With no row selected, both actions only ask for a row.
    d.OnApplyNetwork();
    d.OnResetDefault();
    EXPECT_EQ(MessageIds(), (std::vector<uint32_t>{Msg::SelectItemFromList, Msg::SelectItemFromList}));

    struct Case {
        const char* name;
        const char* device;
        int edit; // 0: none changed
        const char* typed;
        std::vector<Names> names; // what the confirmation gets; empty: cancelled
        bool reset;
        uint32_t message; // 0: none
    };
    const Case cases[] = {
        {.name = "dvr",
         .device = "127.0.0.4",
         .edit = 0,
         .typed = "",
         .names = {},
         .reset = false,
         .message = Msg::CannotModifyNetwork},
        {.name = "dvr reset",
         .device = "127.0.0.4",
         .edit = 0,
         .typed = "",
         .names = {},
         .reset = true,
         .message = Msg::CannotModifyNetwork},
        {.name = "bad address",
         .device = "127.0.0.3",
         .edit = CSearchDeviceDialog::IDC_IP_ADDRESS,
         .typed = "127.0.0",
         .names = {},
         .reset = false,
         .message = Msg::ApplySettingFailed},
        {.name = "address with text",
         .device = "127.0.0.3",
         .edit = CSearchDeviceDialog::IDC_IP_ADDRESS,
         .typed = "127.0.0.1x",
         .names = {},
         .reset = false,
         .message = Msg::ApplySettingFailed},
        {.name = "octet past 255",
         .device = "127.0.0.3",
         .edit = CSearchDeviceDialog::IDC_GATEWAY,
         .typed = "10.1.1.256",
         .names = {},
         .reset = false,
         .message = Msg::ApplySettingFailed},
        {.name = "empty dns",
         .device = "127.0.0.3",
         .edit = CSearchDeviceDialog::IDC_DNS_SERVER,
         .typed = "",
         .names = {},
         .reset = false,
         .message = Msg::ApplySettingFailed},
        {.name = "mask of five",
         .device = "127.0.0.3",
         .edit = CSearchDeviceDialog::IDC_NET_MASK,
         .typed = "255.255.255.0.0",
         .names = {},
         .reset = false,
         .message = Msg::ApplySettingFailed},
        {.name = "port 0",
         .device = "127.0.0.3",
         .edit = CSearchDeviceDialog::IDC_WEB_PORT,
         .typed = "0",
         .names = {},
         .reset = false,
         .message = Msg::PortOutOfRange},
        {.name = "port 70000",
         .device = "127.0.0.3",
         .edit = CSearchDeviceDialog::IDC_WEB_PORT,
         .typed = "70000",
         .names = {},
         .reset = false,
         .message = Msg::PortOutOfRange},
        {.name = "cancelled",
         .device = "127.0.0.3",
         .edit = CSearchDeviceDialog::IDC_WEB_PORT,
         .typed = "81",
         .names = {},
         .reset = false,
         .message = 0},
        {.name = "no user",
         .device = "127.0.0.3",
         .edit = CSearchDeviceDialog::IDC_WEB_PORT,
         .typed = "81",
         .names = {{"", "admin"}},
         .reset = false,
         .message = Msg::UserNameWrong},
        {.name = "no password",
         .device = "127.0.0.3",
         .edit = CSearchDeviceDialog::IDC_WEB_PORT,
         .typed = "81",
         .names = {{"admin", ""}},
         .reset = false,
         .message = Msg::PasswordWrong},
        {.name = "no password reset",
         .device = "127.0.0.3",
         .edit = 0,
         .typed = "",
         .names = {{"admin", ""}},
         .reset = true,
         .message = Msg::PasswordWrong},
        {.name = "unchanged",
         .device = "127.0.0.3",
         .edit = 0,
         .typed = "",
         .names = {{"admin", "admin"}},
         .reset = false,
         .message = Msg::NetworkSettingUnchanged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClearMessages();
        Select(d, RowOf(d, c.device));
        if (c.edit) TypeInto(d.Edit(c.edit), c.typed);
        std::unique_ptr<hxtest::ModalScript<CConfirmAuthorityDialog>> confirm;
        // An empty names list becomes a script whose only step rejects the confirmation, as Cancel
        // would. A new script replaces the old one in each case.
        if (!c.names.empty())
            confirm = Confirm(c.names);
        else
            confirm = std::make_unique<hxtest::ModalScript<CConfirmAuthorityDialog>>(
                std::vector<hxtest::ModalScript<CConfirmAuthorityDialog>::Step>{
                    [](CConfirmAuthorityDialog& a) { a.reject(); }});
        if (c.reset)
            d.OnResetDefault();
        else
            d.OnApplyNetwork();
        // A message of 0 means the case expects no message.
        EXPECT_EQ(MessageIds(), c.message ? std::vector<uint32_t>{c.message} : std::vector<uint32_t>{});
    }
    // None of the cases sent anything, and none chose a device.
    EXPECT_EQ(device.Requests().size(), 1u) << "nothing but the search went out";
    EXPECT_FALSE(d.m_bDeviceChosen);

    // OK hands back neither a port the login cannot use nor an empty address.
    ClearMessages();
    Select(d, RowOf(d, "127.0.0.3"));
    // Port 0 typed at OK is refused and the dialog stays open.
    TypeInto(d.Edit(CSearchDeviceDialog::IDC_WEB_PORT), "0");
    d.OnOK();
    EXPECT_EQ(MessageIds(), std::vector<uint32_t>{Msg::PortOutOfRange});
    EXPECT_TRUE(d.isVisible());
    TypeInto(d.Edit(CSearchDeviceDialog::IDC_WEB_PORT), "81");
    // With an empty address, OK closes the dialog without a message and hands back nothing.
    TypeInto(d.Edit(CSearchDeviceDialog::IDC_IP_ADDRESS), "");
    d.OnOK();
    EXPECT_FALSE(d.isVisible());
    EXPECT_FALSE(d.m_bDeviceChosen);
}

TEST_F(SearchDialogTest, EscapeStaysAndOkWithoutARowHandsBackNothing)
{
    CSearchDeviceDialog& d = Open();
    // A caption and no title buttons: the window manager is asked for no close box.
    ASSERT_TRUE(d.windowHandle());
    // Both the widget's flags and the native window's flags are checked, since each is what the
    // window manager is given.
    for (const Qt::WindowFlags flags : {d.windowFlags(), d.windowHandle()->flags()}) {
        EXPECT_TRUE(flags.testFlags(Qt::CustomizeWindowHint | Qt::WindowTitleHint))
            << std::hex << flags.toInt();
        EXPECT_FALSE(flags & (Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint |
                              Qt::WindowMinMaxButtonsHint | Qt::FramelessWindowHint))
            << std::hex << flags.toInt();
    }
    ASSERT_TRUE(SearchEnded(d));
    // Esc sent as a key event and reject() called directly both leave the dialog shown; only OnOK
    // closes it.
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&d, &escape);
    d.reject();
    EXPECT_TRUE(d.isVisible());
    d.OnOK();
    EXPECT_FALSE(d.isVisible());
    EXPECT_FALSE(d.m_bDeviceChosen);
    EXPECT_TRUE(d.m_strResultIP.empty());
}

TEST_F(SearchDialogTest, TheLoginDialogTakesTheChosenDeviceOrKeepsItsStoredValues)
{
    DevsimProcess sim;
    ASSERT_TRUE(StartDevice(sim, "127.0.0.2", kMacB, 50)) << sim.Errors();
    // Stored values set before the login dialog opens are what it falls back to.
    g_strServerName = "stored.example";
    g_wServerPort = 80;
    RDlgLgoin login;
    login.m_iServerPort = 80;
    login.m_strUserName = "admin";
    login.m_strServerName = "stored.example";
    ASSERT_TRUE(login.OnInitDialog());
    login.show();

    // One step for each OnSearchButton below, taken in order.
    auto script = std::make_unique<hxtest::ModalScript<CSearchDeviceDialog>>(
        std::vector<hxtest::ModalScript<CSearchDeviceDialog>::Step>{
            // Closed without a choice.
            [](CSearchDeviceDialog& d) {
                // Closing the search without a choice puts the stored user and server back over
                // what was typed.
                SearchEnded(d);
                d.OnOK();
            },
            // A row chosen, its address edited by hand.
            [](CSearchDeviceDialog& d) {
                if (!ChooseFirstAnswer(d)) return;
                // The address is edited by hand after choosing, so the login takes the edit's text
                // along with the device's port, and the password is emptied.
                d.Edit(CSearchDeviceDialog::IDC_IP_ADDRESS)->setText("127.0.0.5");
                d.OnOK();
            },
            // A set_ip to another address refused, then OK.
            [](CSearchDeviceDialog& d) {
                if (!ChooseFirstAnswer(d)) return;
                TypeInto(d.Edit(CSearchDeviceDialog::IDC_IP_ADDRESS), "127.0.0.9");
                TypeInto(d.Edit(CSearchDeviceDialog::IDC_WEB_PORT), "8080");
                auto confirm = Confirm({{"admin", "wrong"}});
                d.OnApplyNetwork();
                d.OnOK();
            }});
    login.Edit(RDlgLgoin::IDC_USERNAME)->setText("typed");
    login.Edit(RDlgLgoin::IDC_SERVER)->setText("typed.example");
    // The clock is held before each search dialog opens, as Open does in the fixture.
    hxtest::HoldClock();
    login.OnSearchButton();
    EXPECT_EQ(login.Edit(RDlgLgoin::IDC_USERNAME)->text(), "admin") << "typed text gives way";
    EXPECT_EQ(login.Edit(RDlgLgoin::IDC_SERVER)->text(), "stored.example");
    EXPECT_EQ(g_strServerName, "stored.example");

    hxtest::HoldClock();
    login.OnSearchButton();
    EXPECT_EQ(script->Seen(), 2u);
    EXPECT_EQ(login.Edit(RDlgLgoin::IDC_SERVER)->text(), "127.0.0.5");
    EXPECT_EQ(login.Edit(RDlgLgoin::IDC_PORT)->text(), QString::number(sim.Port()));
    EXPECT_EQ(login.Edit(RDlgLgoin::IDC_PASSWORD)->text(), "");
    EXPECT_EQ(g_strServerName, "127.0.0.5");
    EXPECT_EQ(g_wServerPort, sim.Port());
    EXPECT_TRUE(MessageIds().empty());

    hxtest::HoldClock();
    login.OnSearchButton();
    EXPECT_EQ(script->Seen(), 3u);
    EXPECT_EQ(MessageIds(), std::vector<uint32_t>{Msg::UserOrPasswordWrong});
    EXPECT_EQ(login.Edit(RDlgLgoin::IDC_SERVER)->text().toStdString(), "127.0.0.2")
        << "where the device still is";
    EXPECT_EQ(login.Edit(RDlgLgoin::IDC_PORT)->text().toStdString(), std::to_string(sim.Port()));
    EXPECT_EQ(g_strServerName, "127.0.0.2");
    EXPECT_EQ(g_wServerPort, sim.Port());
}
