// APPLY, REBOOT and EXIT of the sheet against a recording device: what is
// sent, in which order, to which port, and what the sheet ends with.
#include "config/SheetFixture.h"

#include "core/MessageIds.h"
#include "platform/Strings.h"
#include "viewer/SysConfigSheet.h"

#include <QMessageBox>
#include <QSignalSpy>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <optional>

namespace
{

using hxtest::ConfigPeer;
using hxtest::TypeInto;

// Each number of an address field as typed keys; "127.0.0." leaves the last one blank.
void TypeAddress(CIPAddressCtrl& ctrl, const QString& dotted)
{
    // A trailing dot leaves an empty last element, and value() gives an empty string past the
    // list's end, so "..." and "127.0.0" both leave blank the boxes they lack.
    const QStringList numbers = dotted.split(QLatin1Char('.'));
    // All four number boxes are typed, blank ones included.
    for (int i = 0; i < 4; ++i)
        TypeInto(ctrl.Field(i), numbers.value(i));
}

// A widget by its page and object names ("Network: 1248/octet3"), for readable failures.
std::string WidgetPath(const QWidget* w)
{
    // A missing widget gives the text "(none)", so a null focus still prints in a failure.
    if (!w) return "(none)";
    std::string path = w->objectName().toStdString();
    // Walks up from the widget, prefixing each named ancestor, until the first config page, whose
    // tab text starts the path; a widget outside any page keeps the bare chain of names.
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (const auto* page = qobject_cast<const CConfigPage*>(p))
            return page->TabText().toStdString() + ": " + path;
        // Unnamed containers are skipped so layout nesting does not clutter the path.
        if (!p->objectName().isEmpty()) path = p->objectName().toStdString() + "/" + path;
    }
    return path;
}

// SheetApply attaches a default device image to a recording peer and keeps the peer's second port
// as the web port that tests type in.
class SheetApply : public hxtest::SheetFixture
{
protected:
    // Changes one field on every page of a type-50 device, each page shown.
    void ChangeEveryPage(MySystemDialog& sheet)
    {
        // Each page is made current before its change, so that leaving it later runs its data
        // exchange.
        ASSERT_TRUE(sheet.SetActivePage(&sheet.m_NetworkPage));
        sheet.m_NetworkPage.m_ctrlDNS.SetAddress(0x7F000036);
        ASSERT_TRUE(sheet.SetActivePage(&sheet.m_MailPage));
        TypeInto(Edit(sheet.m_MailPage, MailPropertyPage::IDC_SERVER), "smtp2.test");
        ASSERT_TRUE(sheet.SetActivePage(&sheet.m_FtpPage));
        TypeInto(Edit(sheet.m_FtpPage, FTPPropertyPage::IDC_DIRECTORY), "/other");
        ASSERT_TRUE(sheet.SetActivePage(&sheet.m_AccountPage));
        TypeInto(Edit(sheet.m_AccountPage, AccountPropertyPage::IDC_MAX_USERS), "4");
        ASSERT_TRUE(sheet.SetActivePage(&sheet.m_PeripheralPage));
        // The peripheral choices are set as members, then UpdateData(false) copies them into the
        // controls, from which the page's exchange reads them back.
        sheet.m_PeripheralPage.m_iBaudChoice1 = 4;
        sheet.m_PeripheralPage.m_iBaudChoice2 = 2;
        sheet.m_PeripheralPage.m_iPeripheralID1 = 1;
        sheet.m_PeripheralPage.m_iPeripheralID2 = 2;
        sheet.m_PeripheralPage.m_iModelChoice1 = 3;
        sheet.m_PeripheralPage.m_iModelChoice2 = 8;
        // The page's data exchange reads its controls when it is left.
        sheet.m_PeripheralPage.UpdateData(false);
        ASSERT_TRUE(sheet.SetActivePage(&sheet.m_AlarmPage));
        // The alarm choices take the same route: members first, then UpdateData(false).
        sheet.m_AlarmPage.m_iDurationChoice = 3;
        sheet.m_AlarmPage.m_iPostImageChoice = 2;
        sheet.m_AlarmPage.m_iAlarmTrigger = 1;
        sheet.m_AlarmPage.m_bImageSize = 3;
        sheet.m_AlarmPage.UpdateData(false);
        // Back on the Network page, the web port is typed as the peer's second port, so APPLY also
        // moves the device to a new port.
        ASSERT_TRUE(sheet.SetActivePage(&sheet.m_NetworkPage));
        QLineEdit* port = Edit(sheet.m_NetworkPage, NetworkConfigPage::IDC_WEB_PORT);
        TypeInto(port, QString::number(m_newPort));
    }

    // The device listens on its first port, the web port in its image.
    void Attach(ConfigPeer& peer)
    {
        // A fresh default image each time, so a test never inherits an earlier test's changes.
        Image() = hxtest::DeviceImage();
        UseDevice(peer);
        // The sheet reads its old web port from the image, so this points it at the port the peer
        // already listens on.
        Image().SetU16(SysCfg::kWebPort, peer.Port(0));
        // The peer's second port becomes the new web port that tests type in.
        m_newPort = peer.Port(1);
    }

    uint16_t m_newPort = 0;
};

// With nothing changed, APPLY closes the sheet at once with RESULT_APPLIED.
TEST_F(SheetApply, ApplyAtOnceSendsNothingAndEndsWithThree)
{
    ConfigPeer peer;
    Attach(peer);
    // A copy of the image taken before the sheet opens, to show that APPLY left every byte alone.
    const SystemConfig before = Image();
    auto sheet = OpenSheet();
    // The spy records each finished(int); finished[0][0] is the result carried by the first
    // emission.
    QSignalSpy finished(sheet.get(), &QDialog::finished);
    sheet->OnClickApply();
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished[0][0].toInt(), MySystemDialog::RESULT_APPLIED);
    EXPECT_EQ(peer.Trace(), "");
    EXPECT_EQ(std::memcmp(Image().bytes, before.bytes, SystemConfig::kSize), 0);
}

// Fetched, shown on every page, written back without a change: the account and
// mail sections rewritten from the pages' lists (as after any list change) go
// out byte for byte as the device sent them, and the image ends as it came.
TEST_F(SheetApply, UnchangedFieldsGoBackAsTheyWereRead)
{
    using namespace SysCfg;
    SystemConfig full = hxtest::DeviceImage();
    full.SetIPv4(kDeviceIP, 0x7FFFFFFF);
    full.SetIPv4(kSubnetMask, 0xFFFFFFFF);
    full.SetU16(kMaxUsers, 1);
    full.SetU16(kFtpPort, 65535);
    for (size_t i = 0; i < kAccountSlots; ++i) {
        full.SetText(AccountName(i), kAccountTextSize, i == 0 ? "admin" : std::string(15, char('a' + i)));
        full.SetText(AccountPassword(i), kAccountTextSize, std::string(15, char('A' + i)));
        full.SetU16(AccountLevel(i), i == 0 ? 0 : uint16_t(100 * i)); // 100 and 300: no level of the page
        // Lives of -1, 6, 13 and so on, so a negative value must survive the round trip too.
        full.SetI32(AccountLife(i), int32_t(i * 7) - 1);
    }
    for (size_t at : {kMailServer, kMailFrom})
        full.SetText(at, kMailTextSize, std::string(63, 'm'));
    for (size_t at : {kMailUser, kMailPassword})
        full.SetText(at, kMailAccountSize, std::string(31, 'u'));
    for (size_t i = 0; i < kMailAddressCount; ++i)
        full.SetText(MailAddress(i), kMailTextSize, std::string(63, char('0' + i)));
    full.SetText(kFtpServer, kFtpServerSize, std::string(31, 's'));
    full.SetText(kFtpUser, kFtpUserSize, std::string(15, 'f'));
    full.SetText(kFtpPassword, kFtpPasswordSize, std::string(15, 'p'));
    full.SetText(kFtpDirectory, kFtpDirectorySize, std::string(31, 'd'));

    // sparse keeps the default image but empties the later mail addresses and the mail login,
    // clears mail verify and sets web port 1.
    SystemConfig sparse = hxtest::DeviceImage();
    for (size_t i = 1; i < kMailAddressCount; ++i)
        sparse.SetText(MailAddress(i), kMailTextSize, "");
    for (size_t at : {kMailUser, kMailPassword})
        sparse.SetText(at, kMailAccountSize, "");
    sparse.SetU8(kMailVerify, 0);
    sparse.SetU16(kWebPort, 1);

    struct Case {
        const char* what;
        SystemConfig image;
    };
    const Case cases[] = {{"every field full", full}, {"sparse", sparse}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ConfigPeer peer;
        UseDevice(peer);
        peer.SetImage(c.image);
        // The image is emptied so only the fetch can fill it.
        Image() = SystemConfig{};
        ASSERT_EQ(FetchSystemConfig(), 1);
        auto sheet = OpenSheet();
        CConfigPage* const pages[] = {&sheet->m_MailPage, &sheet->m_FtpPage, &sheet->m_AccountPage,
                                      &sheet->m_NetworkPage};
        // Each page is made current so every one has been shown once before APPLY, as in real use.
        for (CConfigPage* page : pages)
            ASSERT_TRUE(sheet->SetActivePage(page));
        // Setting the change flags makes APPLY rebuild the account and mail sections from the
        // pages' lists even though nothing was edited.
        sheet->m_AccountPage.m_bAccountsChanged = 1;
        sheet->m_MailPage.m_bAddressListChanged = 1;
        sheet->OnClickApply();
        // In the trace, 7:N is a section request with its section number after the colon; after
        // the two requests before them, only the mail section (5) and the account section (3) go
        // out, and no reboot follows.
        EXPECT_EQ(peer.Trace(), "6 10 7:5 7:3");
        EXPECT_TRUE(MessageIds().empty());
        for (const ConfigPeer::Request& r : peer.Requests()) {
            if (r.type != CMD_SEND_CONFIG_SECTION) continue;
            SCOPED_TRACE(r.section);
            // kSysCfgSections gives each section's offset and length in the image.
            const SysCfgSectionPlace place = kSysCfgSections[r.section];
            std::vector<uint8_t> wire(c.image.bytes + place.offset,
                                      c.image.bytes + place.offset + place.length);
            // The data on the wire is the image slice after ScrambleConfigBytes, so the expected
            // bytes are built in that same form.
            ScrambleConfigBytes(wire.data(), wire.size());
            EXPECT_EQ(r.data, wire);
        }
        // After APPLY, the image must equal the one the peer served, byte for byte.
        EXPECT_EQ(std::memcmp(Image().bytes, c.image.bytes, SystemConfig::kSize), 0);
    }
}

TEST_F(SheetApply, DnsAloneSendsNetworkAndDnsThenReboots)
{
    ConfigPeer peer;
    Attach(peer);
    auto sheet = OpenSheet();
    sheet->m_NetworkPage.m_ctrlDNS.SetAddress(0x7F000036);
    sheet->OnClickApply();
    // The network section (2) and the DNS section (4) go out, followed by a reboot (8).
    EXPECT_EQ(peer.Trace(), "7:2 7:4 8");
    EXPECT_EQ(sheet->result(), MySystemDialog::RESULT_APPLIED);
    EXPECT_EQ(g_strServerName, "127.0.0.1");
    // The image keeps the new DNS once it has been sent.
    EXPECT_EQ(Image().IPv4(SysCfg::kDns), 0x7F000036u);
}

// Unlike the device's address and mask, 0.0.0.0 is a setting here: none.
TEST_F(SheetApply, AGatewayAndDnsOfZeroGoOut)
{
    ConfigPeer peer;
    Attach(peer);
    auto sheet = OpenSheet();
    // All four boxes of both fields are typed as 0.
    TypeAddress(sheet->m_NetworkPage.m_ctrlGateway, "0.0.0.0");
    TypeAddress(sheet->m_NetworkPage.m_ctrlDNS, "0.0.0.0");
    sheet->OnClickApply();
    // No refusal message, unlike a zero typed over the device address or the mask.
    EXPECT_TRUE(MessageIds().empty());
    EXPECT_EQ(peer.Trace(), "7:2 7:4 8");
    EXPECT_EQ(sheet->result(), MySystemDialog::RESULT_APPLIED);
    EXPECT_EQ(Image().IPv4(SysCfg::kGateway), 0u);
    EXPECT_EQ(Image().IPv4(SysCfg::kDns), 0u);
}

// A Server IP or Net Mask of 0.0.0.0 that the device itself holds is no typing
// of the user's: left as it is, it never stops another page's change, and it
// goes out with a change of the network section. Typed over a good address, it
// is refused (the validation table).
TEST_F(SheetApply, AZeroAddressTheDeviceHoldsStopsNothing)
{
    struct Case {
        const char* name;
        size_t held; // the field the device reports as 0.0.0.0
        std::function<void(MySystemDialog&)> change;
        const char* trace;
        uint32_t reboot;
    };
    const auto editMailServer = [](MySystemDialog& s) {
        ASSERT_TRUE(s.SetActivePage(&s.m_MailPage));
        TypeInto(Edit(s.m_MailPage, MailPropertyPage::IDC_SERVER), "smtp2.test");
    };
    // An edit on the Mail page sends only the mail section, with no reboot; a gateway edit sends
    // the network sections, the held zero with them, and reboots.
    const Case cases[] = {
        {.name = "mask, mail server edited",
         .held = SysCfg::kSubnetMask,
         .change = editMailServer,
         .trace = "7:5",
         .reboot = 0},
        {.name = "server IP, mail server edited",
         .held = SysCfg::kDeviceIP,
         .change = editMailServer,
         .trace = "7:5",
         .reboot = 0},
        {.name = "mask, gateway edited",
         .held = SysCfg::kSubnetMask,
         .change = [](MySystemDialog& s) { TypeAddress(s.m_NetworkPage.m_ctrlGateway, "127.0.0.253"); },
         .trace = "7:2 7:4 8",
         .reboot = 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigPeer peer;
        Attach(peer);
        // The zero goes into the image after Attach and before the sheet opens, so it arrives as
        // the device's own value.
        Image().SetIPv4(c.held, 0);
        auto sheet = OpenSheet();
        ASSERT_EQ((c.held == SysCfg::kSubnetMask ? sheet->m_NetworkPage.m_ctrlNetMask
                                                 : sheet->m_NetworkPage.m_ctrlIPAddress)
                      .Address(),
                  0u);
        c.change(*sheet);
        // Messages from opening and editing are dropped so only APPLY's messages count.
        ClearMessages();
        sheet->OnClickApply();
        EXPECT_TRUE(MessageIds().empty());
        EXPECT_EQ(peer.Trace(), c.trace);
        EXPECT_EQ(sheet->m_bRebootNeeded, c.reboot);
        EXPECT_EQ(sheet->result(), MySystemDialog::RESULT_APPLIED);
        // The held zero is kept in the image, not replaced.
        EXPECT_EQ(Image().IPv4(c.held), 0u);
    }
}

TEST_F(SheetApply, NewAddressIsHandedOverAtTheEnd)
{
    ConfigPeer peer;
    Attach(peer);
    auto sheet = OpenSheet();
    sheet->m_NetworkPage.m_ctrlIPAddress.SetAddress(0x7F000002);
    sheet->OnClickApply();
    EXPECT_EQ(peer.Trace(), "7:2 7:4 8");
    // After the reboot the server name is the new address, and no address change is left pending.
    EXPECT_EQ(g_strServerName, "127.0.0.2");
    EXPECT_FALSE(g_bServerIPChangePending);
}

TEST_F(SheetApply, NewWebPortGoesToTheOldPortThenBecomesTheOnlyOne)
{
    ConfigPeer peer(true);
    Attach(peer);
    const uint16_t oldPort = peer.Port(0);
    auto sheet = OpenSheet();
    // Only the web port is changed.
    TypeInto(Edit(sheet->m_NetworkPage, NetworkConfigPage::IDC_WEB_PORT), QString::number(m_newPort));
    sheet->OnClickApply();
    // The web port section (7) and the reboot (8), nothing else.
    EXPECT_EQ(peer.Trace(), "7:7 8");
    // Every request, the reboot included, goes to the old port.
    for (const ConfigPeer::Request& r : peer.Requests())
        EXPECT_EQ(r.port, oldPort);
    EXPECT_EQ(sheet->result(), MySystemDialog::RESULT_APPLIED);
    // Both port globals end on the new port, and no port change stays pending.
    EXPECT_EQ(g_wServerPort, m_newPort);
    EXPECT_EQ(g_wPortNumber, m_newPort);
    EXPECT_FALSE(g_bPortChangePending);
}

TEST_F(SheetApply, EveryPageChangedGoesOutInTheFixedOrder)
{
    ConfigPeer peer(true);
    Attach(peer);
    auto sheet = OpenSheet();
    ChangeEveryPage(*sheet);
    sheet->OnClickApply();
    // Network, DNS, mail, FTP, account, web port, then sections 14 and 12, and the reboot last.
    EXPECT_EQ(peer.Trace(), "7:2 7:4 7:5 7:6 7:3 7:7 7:14 7:12 8");
    EXPECT_EQ(sheet->result(), MySystemDialog::RESULT_APPLIED);
    EXPECT_TRUE(MessageIds().empty());
}

// Sections after a refused one are not sent, nor the reboot; the port goes back
// unless the device had already taken the new one.
TEST_F(SheetApply, RefusedSectionStopsTheRestAndSettlesThePort)
{
    // Each case refuses one section; portKept tells whether the web port section had already gone
    // through.
    struct Case {
        int refused;
        const char* trace;
        bool portKept;
    };
    // Refusing mail stops before FTP; refusing the web port leaves the device on the old port;
    // refusing section 14 comes after the web port was accepted, so the new port stays.
    const Case cases[] = {
        {.refused = SysCfgSection_Mail, .trace = "7:2 7:4 7:5", .portKept = false},
        {.refused = SysCfgSection_WebPort, .trace = "7:2 7:4 7:5 7:6 7:3 7:7", .portKept = false},
        {.refused = SysCfgSection_AlarmTrigger, .trace = "7:2 7:4 7:5 7:6 7:3 7:7 7:14", .portKept = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.refused);
        ConfigPeer peer(true);
        Attach(peer);
        const uint16_t oldPort = peer.Port(0);
        // The peer answers that one section with a refusal; the sections before it still succeed.
        peer.RefuseSection(c.refused);
        ClearMessages();
        auto sheet = OpenSheet();
        ChangeEveryPage(*sheet);
        sheet->OnClickApply();
        EXPECT_EQ(peer.Trace(), c.trace);
        // A refusal closes the sheet with RESULT_CLOSED, not APPLIED.
        EXPECT_EQ(sheet->result(), MySystemDialog::RESULT_CLOSED);
        // Exactly one failure message, however many sections were left unsent.
        EXPECT_EQ(MessageIds(), std::vector<uint32_t>{Msg::ChangeSystemConfigFailed});
        EXPECT_EQ(g_wServerPort, c.portKept ? m_newPort : oldPort);
        // Both port globals agree, whichever way the port went.
        EXPECT_EQ(g_wPortNumber, g_wServerPort);
        EXPECT_FALSE(g_bPortChangePending);
        EXPECT_FALSE(g_bServerIPChangePending);
        // The model change is reported whatever became of the sections.
        EXPECT_EQ(sheet->m_bDeviceModelChanged, 1u);
        // Peripheral 1's model choice of 3, set in ChangeEveryPage, reaches the kernel's first
        // channel.
        EXPECT_EQ(Kernel().b_ChannelDevice[0], 3);
    }
}

TEST_F(SheetApply, RefusedRebootAfterApplyEndsWithZero)
{
    ConfigPeer peer(true);
    Attach(peer);
    // The peer accepts sections but refuses reboots.
    peer.RefuseType(CMD_REBOOT);
    auto sheet = OpenSheet();
    TypeInto(Edit(sheet->m_NetworkPage, NetworkConfigPage::IDC_WEB_PORT), QString::number(m_newPort));
    sheet->OnClickApply();
    // Both the section and the reboot request were sent; only the reboot failed.
    EXPECT_EQ(peer.Trace(), "7:7 8");
    // A failed reboot after accepted sections still closes the sheet, as RESULT_CLOSED.
    EXPECT_EQ(sheet->result(), MySystemDialog::RESULT_CLOSED);
    EXPECT_EQ(MessageIds(), std::vector<uint32_t>{Msg::RebootFailed});
    // The device took the port: stream and commands both use it.
    EXPECT_EQ(g_wServerPort, m_newPort);
    EXPECT_EQ(g_wPortNumber, m_newPort);
}

// REBOOT, a refused REBOOT followed by OK, and Cancel, each on a new sheet over the same peer.
TEST_F(SheetApply, RebootExitAndCloseGiveTheirResults)
{
    ConfigPeer peer;
    Attach(peer);
    {
        auto sheet = OpenSheet();
        QSignalSpy finished(sheet.get(), &QDialog::finished);
        // REBOOT alone sends just the reboot and closes with RESULT_CLOSED.
        sheet->OnClickReboot();
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished[0][0].toInt(), MySystemDialog::RESULT_CLOSED);
        EXPECT_EQ(peer.Trace(), "8");
        // The first payload byte of the reboot request is 0.
        EXPECT_EQ(peer.Requests()[0].request.bPayload[0], 0);
    }
    peer.RefuseType(CMD_REBOOT);
    {
        auto sheet = OpenSheet();
        QSignalSpy finished(sheet.get(), &QDialog::finished);
        sheet->OnClickReboot();
        EXPECT_EQ(finished.count(), 0); // stays open
        EXPECT_EQ(MessageIds(), std::vector<uint32_t>{Msg::RebootFailed});
        // After the failed reboot, OK still closes the sheet, with RESULT_CLOSED.
        sheet->OnClickOK();
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished[0][0].toInt(), MySystemDialog::RESULT_CLOSED);
    }
    {
        auto sheet = OpenSheet();
        QSignalSpy finished(sheet.get(), &QDialog::finished);
        // reject() is the Cancel path: RESULT_CANCEL and no request.
        sheet->reject();
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished[0][0].toInt(), MySystemDialog::RESULT_CANCEL);
    }
    // Two reboots in total, the first sheet's and the refused one; OK and Cancel sent nothing.
    EXPECT_EQ(peer.Trace(), "8 8");
}

// A bad field on any shown page: its message, nothing sent, the sheet open on
// that page with the focus in the field.
TEST_F(SheetApply, ValidationRefusalsSendNothing)
{
    // Each case breaks one field and names the page that should be current afterwards and the
    // widget that should hold the focus.
    struct Case {
        const char* field;
        const char* input;
        std::function<CConfigPage*(MySystemDialog&)> enter;
        uint32_t message; // 0: the range message of the data exchange
        std::function<QWidget*(MySystemDialog&)> focus;
        const char* named = nullptr;     // what the message must name
        std::optional<size_t> held = {}; // a field the device reports as 0.0.0.0
    };
    // An address of the Network page left as `typed` while the Mail page is current.
    auto address = [](const char* field, CIPAddressCtrl NetworkConfigPage::*ctrl, const char* typed,
                      uint32_t message, int focusBox, std::optional<size_t> held = {}) {
        return Case{.field = field,
                    .input = typed,
                    .enter =
                        [=](MySystemDialog& s) {
                            // The address is typed and then the Mail page made current, so the
                            // refusal must bring the Network page back.
                            TypeAddress(s.m_NetworkPage.*ctrl, QString::fromLatin1(typed));
                            s.SetActivePage(&s.m_MailPage);
                            return &s.m_NetworkPage;
                        },
                    .message = message,
                    .focus = [=](MySystemDialog& s) { return (s.m_NetworkPage.*ctrl).Field(focusBox); },
                    .named = field,
                    .held = held};
    };
    const Case cases[] = {
        address("Server IP", &NetworkConfigPage::m_ctrlIPAddress, "127.0.0.", Msg::TypeServerIP, 3),
        address("Server IP", &NetworkConfigPage::m_ctrlIPAddress, "...", Msg::TypeServerIP, 0),
        address("Server IP", &NetworkConfigPage::m_ctrlIPAddress, "0.0.0.0", Msg::ServerIPZero, 0),
        address("Net Mask", &NetworkConfigPage::m_ctrlNetMask, "...", Msg::TypeNetMask, 0),
        address("Net Mask", &NetworkConfigPage::m_ctrlNetMask, "0.0.0.0", Msg::NetMaskZero, 0),
        // A 0.0.0.0 the device holds lets only itself through, not a half-typed number.
        address("Net Mask", &NetworkConfigPage::m_ctrlNetMask, "255.255..", Msg::TypeNetMask, 2,
                SysCfg::kSubnetMask),
        address("Gateway", &NetworkConfigPage::m_ctrlGateway, "127..0.254", Msg::TypeGateway, 1),
        address("DNS", &NetworkConfigPage::m_ctrlDNS, "127.0.0.", Msg::TypeDns, 3),
        {.field = "web port",
         .input = "(emptied)",
         .enter =
             [](MySystemDialog& s) {
                 // The web port box is emptied while the Network page is current.
                 Edit(s.m_NetworkPage, NetworkConfigPage::IDC_WEB_PORT)->clear();
                 return &s.m_NetworkPage;
             },
         .message = Msg::TypePortNumber,
         .focus = [](MySystemDialog& s) { return Edit(s.m_NetworkPage, NetworkConfigPage::IDC_WEB_PORT); }},
        {.field = "FTP port",
         .input = "(emptied)",
         .enter =
             [](MySystemDialog& s) {
                 s.SetActivePage(&s.m_FtpPage);
                 Edit(s.m_FtpPage, FTPPropertyPage::IDC_PORT)->clear();
                 return &s.m_FtpPage;
             },
         .message = Msg::TypePortNumber,
         .focus = [](MySystemDialog& s) { return Edit(s.m_FtpPage, FTPPropertyPage::IDC_PORT); }},
        {.field = "maximum users",
         .input = "(emptied)",
         .enter =
             [](MySystemDialog& s) {
                 s.SetActivePage(&s.m_AccountPage);
                 Edit(s.m_AccountPage, AccountPropertyPage::IDC_MAX_USERS)->clear();
                 return &s.m_AccountPage;
             },
         .message = Msg::MaxUserEmpty,
         .focus =
             [](MySystemDialog& s) { return Edit(s.m_AccountPage, AccountPropertyPage::IDC_MAX_USERS); }},
        {.field = "peripheral ID",
         .input = "300",
         .enter =
             [](MySystemDialog& s) {
                 s.SetActivePage(&s.m_PeripheralPage);
                 // 300 is outside the ID's range of 0 to 255, so the refusal is the data
                 // exchange's own range message rather than a message id.
                 TypeInto(s.m_PeripheralPage.findChild<QLineEdit*>(QString::number(CPeripheralPage::IDC_ID1)),
                          "300");
                 return &s.m_PeripheralPage;
             },
         .message = 0,
         .focus =
             [](MySystemDialog& s) {
                 return s.m_PeripheralPage.findChild<QLineEdit*>(QString::number(CPeripheralPage::IDC_ID1));
             }},
    };
    for (const Case& c : cases) {
        // The trace names the field, the input and whether a zero was held.
        SCOPED_TRACE(std::string(c.field) + " " + c.input + (c.held ? " (0.0.0.0 held)" : ""));
        ConfigPeer peer;
        Attach(peer);
        Image() = hxtest::DeviceImage();
        // For a held case the zero goes into the image before the sheet opens.
        if (c.held) Image().SetIPv4(*c.held, 0);
        auto sheet = OpenSheet();
        // A change that would go out if APPLY went ahead.
        sheet->m_NetworkPage.m_ctrlDNS.SetAddress(0x7F000036);
        // enter returns the page that should be current after the refusal.
        CConfigPage* page = c.enter(*sheet);
        // Messages raised while entering the bad value are dropped.
        ClearMessages();
        QSignalSpy finished(sheet.get(), &QDialog::finished);
        sheet->OnClickApply();
        // Exactly one message; 0 stands for the data exchange's range message, whose text is
        // checked instead.
        EXPECT_EQ(MessageIds(), std::vector<uint32_t>{c.message});
        if (c.message == 0) {
            EXPECT_EQ(MessageTexts(), std::vector<std::string>{"Please enter an integer between 0 and 255."});
        }
        // The valid DNS change made above is not sent either.
        EXPECT_EQ(peer.Trace(), "");
        EXPECT_EQ(finished.count(), 0);
        EXPECT_EQ(sheet->GetActivePage(), page);
        // Focus is compared by WidgetPath, so a failure names both widgets by page and object
        // name.
        EXPECT_EQ(WidgetPath(sheet->focusWidget()), WidgetPath(c.focus(*sheet)));
        // The field as its label names it.
        if (c.named) {
            // The message text must contain the field's label, so it names the field that was
            // refused.
            EXPECT_NE(hx::LoadString(c.message).find(c.named), std::string::npos) << c.message;
        }
    }
}

// The box comes over the field's page, not over the page the user was on.
TEST_F(SheetApply, AnAddressRefusalShowsOverTheNetworkPage)
{
    ConfigPeer peer;
    Attach(peer);
    auto sheet = OpenSheet();
    // The sheet is shown so that page visibility means something while the box is up.
    sheet->show();
    TypeAddress(sheet->m_NetworkPage.m_ctrlIPAddress, "127.0.0.");
    ASSERT_TRUE(sheet->SetActivePage(&sheet->m_MailPage));
    // Real message boxes are shown here, and the script below handles them.
    ShowRealBoxes();
    // mailShown starts true so the check below fails if the handler never ran.
    bool networkShown = false, mailShown = true;
    QString text;
    // The one handler records which page is visible while the box is open, keeps the box's text
    // and accepts it.
    hxtest::ModalScript<QMessageBox> boxes({[&](QMessageBox& box) {
        networkShown = sheet->m_NetworkPage.isVisible();
        mailShown = sheet->m_MailPage.isVisible();
        text = box.text();
        box.accept();
    }});
    sheet->OnClickApply();
    EXPECT_EQ(boxes.Seen(), 1u);
    // The text for a half-typed Server IP.
    EXPECT_EQ(text, "You should type all four numbers of the Server IP");
    EXPECT_TRUE(networkShown);
    EXPECT_FALSE(mailShown);
    EXPECT_EQ(peer.Trace(), "");
    // The refusal leaves the sheet open.
    EXPECT_TRUE(sheet->isVisible());
}

} // namespace
