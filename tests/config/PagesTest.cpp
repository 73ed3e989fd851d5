// The network, mail, FTP and account pages: what they show of the image, how
// their fields check what is typed, and what APPLY then writes.
#include "config/SheetFixture.h"

#include "core/MessageIds.h"
#include "dialogs/config/CMailAccountEditDialog.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace
{

using hxtest::ConfigPeer;
using hxtest::ModalScript;
using hxtest::TypeInto;

// The helpers find controls by their decimal id as object name, the same way the pages name them.
class ConfigPages : public hxtest::SheetFixture
{
protected:
    static QTreeWidget* List(CConfigPage& page, int id)
    {
        return page.findChild<QTreeWidget*>(QString::number(id));
    }
    static QStringList Column(QTreeWidget* list, int column)
    {
        QStringList texts;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            texts << list->topLevelItem(i)->text(column);
        return texts;
    }
    // This only adds a row to the selection, so tests call clearSelection before choosing another
    // row.
    static void Select(QTreeWidget* list, int row) { list->topLevelItem(row)->setSelected(true); }
    static void Click(CConfigPage& page, int id)
    {
        page.findChild<QAbstractButton*>(QString::number(id))->click();
    }
    static QComboBox* Combo(CConfigPage& page, int id)
    {
        return page.findChild<QComboBox*>(QString::number(id));
    }
};

// Typed text, what the field shows after its check, the page member's value, and whether PortWrong
// (or another range message) is expected. The max-users test reuses it.
struct PortCase {
    const char* text;
    const char* shown;
    int member;
    bool message;
};

TEST_F(ConfigPages, PortFieldsCheckEveryChange)
{
    // Out-of-range input (0, 70000) puts back the field's default of 80 and raises a message.
    // "080" is accepted and shown normalised as 80.
    const PortCase web[] = {
        {.text = "0", .shown = "80", .member = 80, .message = true},
        {.text = "65535", .shown = "65535", .member = 65535, .message = false},
        {.text = "080", .shown = "80", .member = 80, .message = false},
        {.text = "70000", .shown = "80", .member = 80, .message = true},
        {.text = "8080", .shown = "8080", .member = 8080, .message = false},
    };
    const PortCase ftp[] = {{.text = "0", .shown = "21", .member = 21, .message = true},
                            {.text = "99999", .shown = "21", .member = 21, .message = true},
                            {.text = "2121", .shown = "2121", .member = 2121, .message = false}};
    auto sheet = OpenSheet();
    // Showing the FTP page creates it, so its port edit exists for the lookup below.
    ASSERT_TRUE(sheet->SetActivePage(&sheet->m_FtpPage));
    struct Field {
        QLineEdit* edit;
        const int* member;
        const PortCase* cases;
        size_t count;
    };
    const Field fields[] = {
        {.edit = Edit(sheet->m_NetworkPage, NetworkConfigPage::IDC_WEB_PORT),
         .member = &sheet->m_NetworkPage.m_iWeb_Port,
         .cases = web,
         .count = std::size(web)},
        {.edit = Edit(sheet->m_FtpPage, FTPPropertyPage::IDC_PORT),
         .member = &sheet->m_FtpPage.m_iFtpPort,
         .cases = ftp,
         .count = std::size(ftp)},
    };
    for (const Field& f : fields) {
        ASSERT_NE(f.edit, nullptr);
        for (size_t i = 0; i < f.count; ++i) {
            const PortCase& c = f.cases[i];
            SCOPED_TRACE(c.text);
            // Messages are cleared for each case so every case sees only the messages its own
            // change produced.
            ClearMessages();
            // setText alone triggers the check: each change is validated as it happens, with no
            // focus change or Apply involved.
            f.edit->setText(c.text);
            EXPECT_EQ(f.edit->text().toStdString(), c.shown);
            EXPECT_EQ(*f.member, c.member);
            EXPECT_EQ(MessageIds(),
                      c.message ? std::vector<uint32_t>{Msg::PortWrong} : std::vector<uint32_t>{});
        }
    }
}

TEST_F(ConfigPages, EmptyPortFieldKeepsThePage)
{
    auto sheet = OpenSheet();
    // An empty port fails the check when the page is left: the switch is refused, TypePortNumber
    // is shown, and the mail page is never created.
    Edit(sheet->m_NetworkPage, NetworkConfigPage::IDC_WEB_PORT)->clear();
    EXPECT_FALSE(sheet->SetActivePage(&sheet->m_MailPage));
    EXPECT_EQ(sheet->GetActivePage(), &sheet->m_NetworkPage);
    EXPECT_EQ(MessageIds(), std::vector<uint32_t>{Msg::TypePortNumber});
    EXPECT_FALSE(sheet->m_MailPage.IsCreated());
}

TEST_F(ConfigPages, NetworkPageShowsTheImage)
{
    // Only the IP and the web port are set here; the mask, gateway and DNS values come from the
    // fixture's image.
    Image().SetIPv4(SysCfg::kDeviceIP, 0xC0A8010A);
    Image().SetU16(SysCfg::kWebPort, 8080);
    auto sheet = OpenSheet();
    NetworkConfigPage& p = sheet->m_NetworkPage;
    EXPECT_EQ(p.m_ctrlIPAddress.Address(), 0xC0A8010Au);
    EXPECT_EQ(p.m_ctrlNetMask.Address(), 0xFF000000u);
    EXPECT_EQ(p.m_ctrlGateway.Address(), 0x7F0000FEu);
    EXPECT_EQ(p.m_ctrlDNS.Address(), 0x7F000035u);
    EXPECT_EQ(Edit(p, NetworkConfigPage::IDC_WEB_PORT)->text(), "8080");
    // Radio buttons are also found by id name: 1252 starts checked and 1253 is hidden.
    EXPECT_TRUE(p.findChild<QRadioButton*>("1252")->isChecked());
    EXPECT_TRUE(p.findChild<QRadioButton*>("1253")->isHidden());
}

TEST_F(ConfigPages, PasswordsEchoAsPasswordsAndNamesStopAtTheirField)
{
    auto sheet = OpenSheet();
    // Each page is visited once so that it is created and its edits can be found.
    sheet->SetActivePage(&sheet->m_MailPage);
    sheet->SetActivePage(&sheet->m_FtpPage);
    sheet->SetActivePage(&sheet->m_AccountPage);
    struct Field {
        CConfigPage* page;
        int id;
        int limit;
        bool password;
    };
    const Field fields[] = {
        {.page = &sheet->m_MailPage, .id = MailPropertyPage::IDC_PASSWORD, .limit = 31, .password = true},
        {.page = &sheet->m_MailPage, .id = MailPropertyPage::IDC_USER, .limit = 31, .password = false},
        {.page = &sheet->m_MailPage, .id = MailPropertyPage::IDC_SERVER, .limit = 63, .password = false},
        {.page = &sheet->m_FtpPage, .id = FTPPropertyPage::IDC_PASSWORD, .limit = 15, .password = true},
        {.page = &sheet->m_FtpPage, .id = FTPPropertyPage::IDC_USER, .limit = 15, .password = false},
        {.page = &sheet->m_FtpPage, .id = FTPPropertyPage::IDC_DIRECTORY, .limit = 31, .password = false},
        {.page = &sheet->m_AccountPage,
         .id = AccountPropertyPage::IDC_PASSWORD,
         .limit = 15,
         .password = true},
        {.page = &sheet->m_AccountPage, .id = AccountPropertyPage::IDC_NAME, .limit = 15, .password = false},
    };
    for (const Field& f : fields) {
        SCOPED_TRACE(f.id);
        QLineEdit* e = Edit(*f.page, f.id);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->echoMode(), f.password ? QLineEdit::Password : QLineEdit::Normal);
        // The field is forced enabled and visible so typing reaches it even where the page
        // disables it, as mail does when verify is off.
        e->setEnabled(true);
        e->setVisible(true);
        // Five characters more than the limit are typed, and only the limit is kept, e.g. 31 of 36
        // for the mail password.
        TypeInto(e, QString(f.limit + 5, 'x'));
        EXPECT_EQ(e->text().size(), f.limit);
        // One byte a character: nothing typed can be cut when it is stored.
        TypeInto(e, "n");
        // The key event carries a two-byte UTF-8 character; the expected "nme" shows it was
        // dropped between "n" and "me".
        QKeyEvent umlaut(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString::fromUtf8("\xC3\xA4"));
        QApplication::sendEvent(e, &umlaut);
        QTest::keyClicks(e, "me");
        EXPECT_EQ(e->text(), "nme");
    }
}

TEST_F(ConfigPages, FtpTextsThatFillTheirFieldShowEmptyAndStayAsStored)
{
    ConfigPeer peer;
    UseDevice(peer);
    // All 16 bytes of the user field are filled, with no terminator left; the page shows that as
    // empty.
    std::memset(Image().bytes + SysCfg::kFtpUser, 'u', 16);
    const SystemConfig before = Image();
    auto sheet = OpenSheet();
    ASSERT_TRUE(sheet->SetActivePage(&sheet->m_FtpPage));
    EXPECT_EQ(Edit(sheet->m_FtpPage, FTPPropertyPage::IDC_USER)->text(), "");
    EXPECT_EQ(Edit(sheet->m_FtpPage, FTPPropertyPage::IDC_SERVER)->text(), "ftp.test");
    // An untouched page must not send anything: the peer's trace stays empty and the image is
    // byte-for-byte unchanged.
    sheet->OnClickApply();
    EXPECT_EQ(peer.Trace(), "");
    EXPECT_EQ(std::memcmp(Image().bytes, before.bytes, SystemConfig::kSize), 0);
}

TEST_F(ConfigPages, FtpEditsAreWrittenAndSent)
{
    ConfigPeer peer;
    UseDevice(peer);
    auto sheet = OpenSheet();
    ASSERT_TRUE(sheet->SetActivePage(&sheet->m_FtpPage));
    // "uploader-15char" is 15 characters and fits the 16-byte field whole. The password was not
    // typed, so the image keeps its old text.
    TypeInto(Edit(sheet->m_FtpPage, FTPPropertyPage::IDC_USER), "uploader-15char");
    Edit(sheet->m_FtpPage, FTPPropertyPage::IDC_PORT)->setText("2121");
    sheet->OnClickApply();
    EXPECT_EQ(peer.Trace(), "7:6");
    EXPECT_EQ(Image().Text(SysCfg::kFtpUser, 16), "uploader-15char");
    EXPECT_EQ(Image().U16(SysCfg::kFtpPort), 2121);
    EXPECT_EQ(Image().Text(SysCfg::kFtpPassword, 16), "ftp-pw");
}

TEST_F(ConfigPages, MailListClosesItsGapsWhenWrittenBack)
{
    ConfigPeer peer;
    UseDevice(peer);
    auto sheet = OpenSheet();
    ASSERT_TRUE(sheet->SetActivePage(&sheet->m_MailPage));
    QTreeWidget* list = List(sheet->m_MailPage, MailPropertyPage::IDC_ADDRESS_LIST);
    // Only two addresses become rows and are counted, although the image has five address slots.
    EXPECT_EQ(Column(list, 0), QStringList({"a@test", "d@test"}));
    EXPECT_EQ(sheet->m_MailPage.m_nAddressCount, 2);

    // ModalScript runs the lambda on the dialog when it opens, and Seen counts how many dialogs it
    // handled.
    ModalScript<CMailAccountEditDialog> script({[](CMailAccountEditDialog& d) {
        EXPECT_EQ(d.m_strLabel, "Add : ");
        // The dialog's address edit is named "1040".
        TypeInto(d.findChild<QLineEdit*>("1040"), "new@test");
        d.OnOK();
    }});
    sheet->m_MailPage.OnAdd();
    EXPECT_EQ(script.Seen(), 1u);
    sheet->OnClickApply();
    EXPECT_EQ(peer.Trace(), "7:5");
    // After Apply the addresses sit packed in slots 0 to 2, and slots 3 and 4 are written empty.
    const char* expected[5] = {"a@test", "d@test", "new@test", "", ""};
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(Image().Text(SysCfg::MailAddress(i), 64), expected[i]) << i;
}

TEST_F(ConfigPages, MailListRefusesASixthAndAsksForASelection)
{
    // All five slots are filled, so Add refuses with MaxEmailAccounts. Delete and Edit with no row
    // selected ask for one, and none of this marks the list changed.
    for (size_t i = 0; i < 5; ++i)
        Image().SetText(SysCfg::MailAddress(i), 64, "m" + std::to_string(i) + "@test");
    auto sheet = OpenSheet();
    ASSERT_TRUE(sheet->SetActivePage(&sheet->m_MailPage));
    MailPropertyPage& p = sheet->m_MailPage;
    p.OnAdd(); // no dialog: a script would fail on one
    p.OnDelete();
    p.OnEdit();
    EXPECT_EQ(MessageIds(),
              (std::vector<uint32_t>{Msg::MaxEmailAccounts, Msg::SelectMailToDelete, Msg::SelectMailToEdit}));
    EXPECT_EQ(p.m_bAddressListChanged, 0u);

    // EDIT to an empty address empties the row; DELETE takes the row out.
    QTreeWidget* list = List(p, MailPropertyPage::IDC_ADDRESS_LIST);
    // Row 1 is edited to an empty address; the row stays in place with no text.
    Select(list, 1);
    ModalScript<CMailAccountEditDialog> script({[](CMailAccountEditDialog& d) {
        EXPECT_EQ(d.findChild<QLineEdit*>("1040")->text(), "m1@test");
        d.findChild<QLineEdit*>("1040")->clear();
        d.OnOK();
    }});
    p.OnEdit();
    EXPECT_EQ(Column(list, 0), QStringList({"m0@test", "", "m2@test", "m3@test", "m4@test"}));
    // Row 0 is deleted, so the list falls from five rows to four, the count follows, and the list
    // is marked changed.
    list->clearSelection();
    Select(list, 0);
    p.OnDelete();
    EXPECT_EQ(Column(list, 0), QStringList({"", "m2@test", "m3@test", "m4@test"}));
    EXPECT_EQ(p.m_nAddressCount, 4);
    EXPECT_EQ(p.m_bAddressListChanged, 1u);
}

TEST_F(ConfigPages, VerifyNoKeepsTheAccountTexts)
{
    ConfigPeer peer;
    UseDevice(peer);
    auto sheet = OpenSheet();
    ASSERT_TRUE(sheet->SetActivePage(&sheet->m_MailPage));
    MailPropertyPage& p = sheet->m_MailPage;
    EXPECT_TRUE(Edit(p, MailPropertyPage::IDC_USER)->isEnabled());
    // NO disables the user and password edits and moves the check from radio 1268 to 1269.
    Click(p, MailPropertyPage::IDC_NO);
    EXPECT_FALSE(Edit(p, MailPropertyPage::IDC_USER)->isEnabled());
    EXPECT_FALSE(Edit(p, MailPropertyPage::IDC_PASSWORD)->isEnabled());
    EXPECT_TRUE(p.findChild<QRadioButton*>("1269")->isChecked());
    EXPECT_FALSE(p.findChild<QRadioButton*>("1268")->isChecked());
    // With verify written as 0, the user and password bytes in the image still hold their old
    // texts.
    sheet->OnClickApply();
    EXPECT_EQ(peer.Trace(), "7:5");
    EXPECT_EQ(Image().U8(SysCfg::kMailVerify), 0);
    EXPECT_EQ(Image().Text(SysCfg::kMailUser, 32), "mailer");
    EXPECT_EQ(Image().Text(SysCfg::kMailPassword, 32), "mail-pw");
}

TEST_F(ConfigPages, AccountRowsComeFromTheUsedSlotsAndGoBackPacked)
{
    ConfigPeer peer;
    UseDevice(peer);
    // Names sit in slots 0, 3 and 7 only. Slot 8 has a password but no name, so a row needs a
    // name.
    for (size_t i = 0; i < 10; ++i)
        Image().SetText(SysCfg::AccountName(i), 16,
                        i == 0   ? "admin"
                        : i == 3 ? "three"
                        : i == 7 ? "seven"
                                 : "");
    Image().SetText(SysCfg::AccountPassword(3), 16, "pw3");
    Image().SetText(SysCfg::AccountPassword(7), 16, "pw7");
    Image().SetI32(SysCfg::AccountLife(3), 30);
    Image().SetU16(SysCfg::AccountLevel(3), 100);
    Image().SetI32(SysCfg::AccountLife(7), 60);
    Image().SetU16(SysCfg::AccountLevel(7), 550);
    Image().SetText(SysCfg::AccountPassword(8), 16, "stale");
    auto sheet = OpenSheet();
    ASSERT_TRUE(sheet->SetActivePage(&sheet->m_AccountPage));
    AccountPropertyPage& p = sheet->m_AccountPage;
    QTreeWidget* list = List(p, AccountPropertyPage::IDC_LIST);
    EXPECT_EQ(Column(list, 0), QStringList({"admin", "three", "seven"}));
    // Level 100 in slot 3 shows as SUPERVISOR and 550 in slot 7 as NORMAL USER; life 30 reads "30
    // MIN", 60 reads "1 HOUR", and slot 0 reads INFINITY.
    EXPECT_EQ(Column(list, 1), QStringList({"SUPERVISOR", "SUPERVISOR", "NORMAL USER"}));
    EXPECT_EQ(Column(list, 2), QStringList({"INFINITY", "30 MIN", "1 HOUR"}));
    EXPECT_EQ(p.m_wAccountRows, 3);
    EXPECT_EQ(list->columnWidth(1), 130);

    // EDIT preselects GUEST for the unknown level and INFINITY for 30 minutes.
    Select(list, 1);
    // While a row is edited the list and Apply are disabled; OK enables Apply again and stores
    // life -1 (INFINITY) and level 600 (GUEST).
    p.OnEdit();
    EXPECT_EQ(Combo(p, AccountPropertyPage::IDC_LEVEL)->currentIndex(), 3);
    EXPECT_EQ(Combo(p, AccountPropertyPage::IDC_LIFE)->currentIndex(), 5);
    EXPECT_FALSE(list->isEnabled());
    EXPECT_FALSE(sheet->Button(MySystemDialog::IDC_APPLY)->isEnabled());
    p.OnOK();
    EXPECT_TRUE(sheet->Button(MySystemDialog::IDC_APPLY)->isEnabled());
    EXPECT_EQ(Kernel().m_AccountTable[1].m_iLifeMinutes, -1);
    EXPECT_EQ(Kernel().m_AccountTable[1].m_wLevel, 600);
    EXPECT_EQ(Column(list, 1)[1], "GUEST");

    // Apply writes the rows packed into slots 0 to 2. Slots 3 to 9 get empty names and passwords,
    // which clears slot 8's stale password too.
    sheet->OnClickApply();
    EXPECT_EQ(peer.Trace(), "7:3");
    const char* names[10] = {"admin", "three", "seven", "", "", "", "", "", "", ""};
    for (size_t i = 0; i < 10; ++i) {
        EXPECT_EQ(Image().Text(SysCfg::AccountName(i), 16), names[i]) << i;
        if (i >= 3) {
            EXPECT_EQ(Image().Text(SysCfg::AccountPassword(i), 16), "") << i;
        }
    }
    EXPECT_EQ(Image().U16(SysCfg::AccountLevel(2)), 550); // the device knows normal users
}

TEST_F(ConfigPages, NormalUsersGoAsHighUsersToDevicesUpTo1041)
{
    struct Case {
        const char* version;
        uint16_t written;
    };
    const Case cases[] = {{.version = "1.0.4.1", .written = 500},
                          {.version = "1.0.3.0", .written = 500},
                          {.version = "1.0.4", .written = 500},
                          {.version = "1.0.4.2", .written = 550}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        ConfigPeer peer;
        UseDevice(peer);
        // Apply writes into the image, so it is reset for each case.
        Image() = hxtest::DeviceImage();
        Image().SetU16(SysCfg::AccountLevel(1), 550);
        Kernel().m_strDeviceVersion = c.version;
        auto sheet = OpenSheet();
        ASSERT_TRUE(sheet->SetActivePage(&sheet->m_AccountPage));
        // The changed flag is forced on so Apply writes the accounts although nothing was edited.
        sheet->m_AccountPage.m_bAccountsChanged = 1;
        sheet->OnClickApply();
        EXPECT_EQ(Image().U16(SysCfg::AccountLevel(1)), c.written);
    }
}

// The login keeps using the old name and password until the device took the new ones.
TEST_F(ConfigPages, OwnAccountChangesTheLoginOnlyOnceTheDeviceTookIt)
{
    // The same edit is run against a peer that refuses the accounts section and against one that
    // accepts it.
    for (const bool refused : {true, false}) {
        SCOPED_TRACE(refused ? "refused" : "accepted");
        ConfigPeer peer;
        UseDevice(peer);
        if (refused) peer.RefuseSection(SysCfgSection_Accounts);
        // The login name differs from row 0's "admin" only in case, yet row 0 is treated as the
        // user's own account.
        g_strUserName = "ADMIN";
        g_strPassword = "admin-pw";
        auto sheet = OpenSheet();
        ASSERT_TRUE(sheet->SetActivePage(&sheet->m_AccountPage));
        AccountPropertyPage& p = sheet->m_AccountPage;
        QTreeWidget* list = List(p, AccountPropertyPage::IDC_LIST);
        Select(list, 0);
        p.OnEdit();
        // Level index 3 is chosen, but for one's own account OK keeps level 0 and the row still
        // shows SUPERVISOR.
        Combo(p, AccountPropertyPage::IDC_LEVEL)->setCurrentIndex(3);
        TypeInto(Edit(p, AccountPropertyPage::IDC_PASSWORD), "new-pw");
        p.OnOK();
        EXPECT_EQ(g_strPassword, "admin-pw");
        EXPECT_EQ(Kernel().m_AccountTable[0].m_wLevel, 0); // the own level stays
        EXPECT_EQ(Column(list, 1)[0], "SUPERVISOR");
        sheet->OnClickApply();
        // After an accepted Apply, both globals take the row's values, including the row's
        // lower-case spelling of the name.
        EXPECT_EQ(g_strPassword, refused ? "admin-pw" : "new-pw");
        EXPECT_EQ(g_strUserName, refused ? "ADMIN" : "admin");
    }
}

TEST_F(ConfigPages, AccountDeleteAndAddFollowTheirRules)
{
    g_strUserName = "ADMIN";
    auto sheet = OpenSheet();
    ASSERT_TRUE(sheet->SetActivePage(&sheet->m_AccountPage));
    AccountPropertyPage& p = sheet->m_AccountPage;
    QTreeWidget* list = List(p, AccountPropertyPage::IDC_LIST);
    // Delete with nothing selected asks for a selection; deleting row 0, the user's own account,
    // is refused.
    p.OnDelete();
    Select(list, 0);
    p.OnDelete();
    EXPECT_EQ(MessageIds(), (std::vector<uint32_t>{Msg::SelectAccountToDelete, Msg::CannotDeleteOwnAccount}));
    list->clearSelection();
    Select(list, 1);
    // Deleting row 1 moves "guest" up from slot 2 to slot 1 and marks slot 2 unused.
    p.OnDelete();
    EXPECT_EQ(Column(list, 0), QStringList({"admin", "guest"}));
    EXPECT_EQ(Kernel().m_AccountTable[1].m_strEntryName, "guest");
    EXPECT_EQ(Kernel().m_AccountTable[2].m_bUsed, 0u);
    EXPECT_EQ(p.m_wAccountRows, 2);

    ClearMessages();
    // Starting from two rows, eight adds fill the table to ten and the ninth gets
    // AccountMemoryLow. user0 to user7 land in rows 2 to 9, and user0's life index 0 reads "1
    // MIN".
    for (int i = 0; i < 9; ++i) {
        p.OnAdd();
        // While an add is open, EXIT is disabled.
        EXPECT_FALSE(sheet->Button(MySystemDialog::IDC_EXIT)->isEnabled());
        TypeInto(Edit(p, AccountPropertyPage::IDC_NAME), QString("user%1").arg(i));
        TypeInto(Edit(p, AccountPropertyPage::IDC_PASSWORD), "pw");
        Combo(p, AccountPropertyPage::IDC_LEVEL)->setCurrentIndex(2);
        Combo(p, AccountPropertyPage::IDC_LIFE)->setCurrentIndex(i % 6);
        p.OnOK();
    }
    EXPECT_EQ(MessageIds(), std::vector<uint32_t>{Msg::AccountMemoryLow});
    EXPECT_EQ(p.m_wAccountRows, 10);
    EXPECT_EQ(Column(list, 2)[2], "1  MIN");
    EXPECT_EQ(Kernel().m_AccountTable[9].m_strEntryName, "user7");

    ClearMessages();
    p.OnAdd();
    // OK with no name typed fails with AddAccountFailed.
    p.OnOK(); // nothing typed
    EXPECT_EQ(MessageIds(), std::vector<uint32_t>{Msg::AddAccountFailed});
}

// OK takes the edit row before the maximum: an emptied maximum refuses only itself.
TEST_F(ConfigPages, AnEmptiedMaximumLetsTheAddOrEditGoAhead)
{
    for (const bool edit : {false, true}) {
        SCOPED_TRACE(edit ? "edit" : "add");
        auto sheet = OpenSheet();
        ASSERT_TRUE(sheet->SetActivePage(&sheet->m_AccountPage));
        AccountPropertyPage& p = sheet->m_AccountPage;
        QTreeWidget* list = List(p, AccountPropertyPage::IDC_LIST);
        if (edit) {
            Select(list, 1);
            p.OnEdit();
        } else {
            p.OnAdd();
        }
        // Emptying the maximum only raises MaxUserEmpty at OK. The row is still taken (row 1 on
        // edit, new row 3 on add), with level index 3 as GUEST (600) and life index 2 as 10
        // minutes.
        TypeInto(Edit(p, AccountPropertyPage::IDC_MAX_USERS), "");
        ClearMessages();
        TypeInto(Edit(p, AccountPropertyPage::IDC_NAME), "night");
        TypeInto(Edit(p, AccountPropertyPage::IDC_PASSWORD), "night-pw");
        Combo(p, AccountPropertyPage::IDC_LEVEL)->setCurrentIndex(3);
        Combo(p, AccountPropertyPage::IDC_LIFE)->setCurrentIndex(2);
        p.OnOK();
        EXPECT_EQ(MessageIds(), std::vector<uint32_t>{Msg::MaxUserEmpty});
        const int row = edit ? 1 : 3;
        EXPECT_EQ(p.m_wAccountRows, edit ? 3 : 4);
        ASSERT_GT(list->topLevelItemCount(), row);
        EXPECT_EQ(list->topLevelItem(row)->text(0), "night");
        EXPECT_EQ(list->topLevelItem(row)->text(1), "GUEST");
        const AccountEntry& entry = Kernel().m_AccountTable[row];
        EXPECT_EQ(entry.m_bUsed, 1u);
        EXPECT_EQ(entry.m_strEntryName, "night");
        EXPECT_EQ(entry.m_strEntryPassword, "night-pw");
        EXPECT_EQ(entry.m_wLevel, 600);
        EXPECT_EQ(entry.m_iLifeMinutes, 10);
        EXPECT_EQ(p.m_bAccountsChanged, 1u);
        EXPECT_EQ(p.m_iMaxUsers, 5); // as the image holds it
        EXPECT_TRUE(sheet->Button(MySystemDialog::IDC_APPLY)->isEnabled());
    }
}

TEST_F(ConfigPages, MaximumUsersStayOneToFive)
{
    // PortCase is reused here: 9 becomes 5 and 0 becomes 3, each with MaxUserRange, while 3 is
    // accepted silently.
    const PortCase cases[] = {{.text = "9", .shown = "5", .member = 5, .message = true},
                              {.text = "0", .shown = "3", .member = 3, .message = true},
                              {.text = "3", .shown = "3", .member = 3, .message = false}};
    auto sheet = OpenSheet();
    ASSERT_TRUE(sheet->SetActivePage(&sheet->m_AccountPage));
    QLineEdit* max = Edit(sheet->m_AccountPage, AccountPropertyPage::IDC_MAX_USERS);
    for (const PortCase& c : cases) {
        SCOPED_TRACE(c.text);
        ClearMessages();
        max->setText(c.text);
        EXPECT_EQ(max->text().toStdString(), c.shown);
        EXPECT_EQ(sheet->m_AccountPage.m_iMaxUsers, c.member);
        EXPECT_EQ(MessageIds(),
                  c.message ? std::vector<uint32_t>{Msg::MaxUserRange} : std::vector<uint32_t>{});
    }
}

} // namespace
