// The sheet end to end against halvex-devsim, for each device family: the
// image fetched, a field changed on every page, APPLY, and the device's log.
#include "config/SheetFixture.h"
#include "support/DevsimProcess.h"

#include "core/MessageIds.h"
#include "devlink/LoginExchange.h"
#include "viewer/SysConfigSheet.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <regex>
#include <sstream>
#include <thread>

namespace
{

using hxtest::DevsimProcess;
using hxtest::TypeInto;

// A port nothing listens on now.
uint16_t FreePort()
{
    // ListenOnLoopback fills `port` with the port it bound; the socket is closed at once, so the
    // returned port is free for the device to take when it comes back after its reboot.
    uint16_t port = 0;
    const int fd = hxtest::ListenOnLoopback(port);
    close(fd);
    return port;
}

// The sections the device's log shows accepted, in order.
std::vector<int> AcceptedSections(const std::string& log)
{
    std::vector<int> sections;
    // Group 1 is the section number, and the name in brackets may hold only lower-case letters and
    // spaces. "section 14 (alarm) accepted" gives 14; a refused section does not match.
    const std::regex line(R"(section (\d+) \([a-z ]+\) accepted)");
    // Matches are visited in log order, so the vector keeps the order in which the device accepted
    // the sections.
    for (auto it = std::sregex_iterator(log.begin(), log.end(), line); it != std::sregex_iterator(); ++it)
        sections.push_back(std::stoi((*it)[1]));
    return sections;
}

// The log line of section n's acceptance.
std::string SectionLine(const std::string& log, int n)
{
    std::istringstream in(log);
    // The " (" after the number keeps section 1 from matching a "section 14 (" line.
    const std::string key = "section " + std::to_string(n) + " (";
    // Only the first line holding both the key and "accepted" counts. With none, the empty string
    // returned makes every find on it give npos, so the callers' EXPECT_NE fails and prints an
    // empty line.
    for (std::string l; std::getline(in, l);)
        if (l.find(key) != std::string::npos && l.find("accepted") != std::string::npos) return l;
    return {};
}

bool WaitForLog(DevsimProcess& sim, const std::string& text, int ms = 10000)
{
    // The wait is counted in 20 ms sleeps, not wall time, so the time spent reading the log is not
    // included.
    for (int waited = 0; waited < ms; waited += 20) {
        if (sim.Log().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

class SheetDevsim : public hxtest::SheetFixture
{
protected:
    void SetUp() override
    {
        SheetFixture::SetUp();
        // Skipping in SetUp skips the test body as well.
        if (!std::filesystem::exists(DevsimProcess::Binary())) GTEST_SKIP() << "halvex-devsim is not built";
    }

    // The device runs as the given type, with a 300 ms reboot. It is logged into with "admin", not
    // the fixture's "admin-pw". Its reported type is checked, and its image is fetched into the
    // kernel, with 1 taken as success. A failed ASSERT returns only from this helper, not from the
    // test.
    void Start(DevsimProcess& sim, uint8_t type)
    {
        ASSERT_TRUE(sim.Start({"--device-type", std::to_string(type), "--reboot-ms", "300"})) << sim.Errors();
        LogIn(sim.Port(), "admin");
        ASSERT_EQ(Kernel().b_DeviceType, type);
        ASSERT_EQ(FetchSystemConfig(), 1);
    }

    void LogIn(uint16_t port, const std::string& password, const std::string& host = "127.0.0.1")
    {
        // sendLoginControlCommand reads these globals, and a login result of 0 is taken as
        // accepted.
        g_strServerName = host;
        g_wServerPort = port;
        g_strUserName = "admin";
        g_strPassword = password;
        sendLoginControlCommand();
        ASSERT_EQ(Kernel().w_LoginResult.load(), 0);
    }

    // One field on every page the device type shows; the stub pages' members as
    // their pages would hold them, one changed.
    void ChangeEveryPage(MySystemDialog& sheet)
    {
        // The device's own values are copied into the stub pages' members below, so only the
        // chosen fields differ from the fetched image.
        const SystemConfig& image = Image();
        // Activating each page creates it, since pages are made lazily, so their controls exist
        // before anything is typed into them.
        for (int i = 0; i < sheet.GetPageCount(); ++i)
            ASSERT_TRUE(sheet.SetActivePage(i)) << i;
        // Only device types that show the network page have it created.
        if (sheet.m_NetworkPage.IsCreated()) {
            sheet.m_NetworkPage.m_ctrlIPAddress.SetAddress(0x7F000002);
            TypeInto(Edit(sheet.m_NetworkPage, NetworkConfigPage::IDC_WEB_PORT), QString::number(m_newPort));
        }
        TypeInto(Edit(sheet.m_MailPage, MailPropertyPage::IDC_SERVER), "smtp2.devsim.test");
        TypeInto(Edit(sheet.m_FtpPage, FTPPropertyPage::IDC_DIRECTORY), "/pictures");
        AccountPropertyPage& accounts = sheet.m_AccountPage;
        // Row 0 is account 0, the account logged in with. Its password change is what later moves
        // g_strPassword to "own-secret".
        accounts.findChild<QTreeWidget*>("1284")->topLevelItem(0)->setSelected(true);
        accounts.OnEdit();
        TypeInto(Edit(accounts, AccountPropertyPage::IDC_PASSWORD), "own-secret");
        accounts.OnOK();
        if (sheet.m_PeripheralPage.IsCreated()) {
            CPeripheralPage& p = sheet.m_PeripheralPage;
            p.m_iBaudChoice1 = 6; // 115200
            // The IDs and models are copied from the image, so only the baud choices change on
            // this page.
            p.m_iBaudChoice2 = 2;
            p.m_iPeripheralID1 = image.U8(SysCfg::kPeripheralID1);
            p.m_iPeripheralID2 = image.U8(SysCfg::kPeripheralID2);
            p.m_iModelChoice1 = image.U8(SysCfg::kPeripheralModel1);
            p.m_iModelChoice2 = image.U8(SysCfg::kPeripheralModel2);
            // The page's data exchange reads its controls at APPLY.
            p.UpdateData(false);
        }
        AlarmPropertyPage& alarm = sheet.m_AlarmPage;
        alarm.m_iDurationChoice = 4; // 60 s
        // The choice is an index one below the count, so a count of 3 gives choice 2 and leaves
        // the byte as fetched.
        alarm.m_iPostImageChoice = image.U8(SysCfg::kPostImageCount) - 1;
        alarm.m_bImageSize = image.U8(SysCfg::kAlarmImageSize);
        alarm.m_iAlarmTrigger = image.U8(SysCfg::kAlarmTrigger);
        alarm.m_bAlarmMethod = image.U8(SysCfg::kAlarmMethod);
        alarm.m_bAlarmRecord = 1;
        alarm.UpdateData(false);
        // The test checks afterwards that this path ends up in the kernel.
        sheet.m_ToolBoxPage.m_strFirmwarePath = "/tmp/firmware.bin";
        sheet.m_ToolBoxPage.UpdateData(false);
        // The remote record flag is what the test expects in b_AlarmTriggerRecord for the one
        // family that shows this page.
        if (sheet.m_AlarmTriggerPage.IsCreated()) {
            sheet.m_AlarmTriggerPage.m_bRemoteRecord = 1;
            sheet.m_AlarmTriggerPage.m_iDayChoice = 0;
            sheet.m_AlarmTriggerPage.UpdateData(false);
        }
    }

    // The port is picked once per fixture, so every family in a loop shares it.
    uint16_t m_newPort = FreePort();
};

struct FamilyCase {
    uint8_t type;
    std::vector<int> sections;
};

TEST_F(SheetDevsim, EveryFamilySendsTheSectionsOfItsChangedPagesInOrder)
{
    // Each list is in the order the sheet sends its sections, not in numeric order. The families
    // without network or peripheral pages send fewer sections.
    const FamilyCase cases[] = {
        {.type = DeviceType::VideoServer, .sections = {2, 4, 5, 6, 3, 7, 14, 12}},
        {.type = DeviceType::Mpeg2Dvr, .sections = {5, 6, 3, 14}},
        {.type = DeviceType::Dvr4, .sections = {5, 6, 3, 14}},
    };
    for (const FamilyCase& c : cases) {
        SCOPED_TRACE(int(c.type));
        // Each family gets a fresh device process, which ends with the loop iteration.
        DevsimProcess sim;
        // The kernel is shared across the loop, so a 1 left by one family would spoil the next
        // family's check.
        Kernel().b_AlarmTriggerRecord = 0;
        Start(sim, c.type);
        // A copy taken before the edits, used at the end to show that the untouched range stays as
        // fetched.
        const SystemConfig fetched = Image();
        auto sheet = OpenSheet();
        ChangeEveryPage(*sheet);
        sheet->OnClickApply();
        EXPECT_EQ(sheet->result(), MySystemDialog::RESULT_APPLIED);
        EXPECT_TRUE(MessageIds().empty());

        const std::string log = sim.Log();
        EXPECT_EQ(AcceptedSections(log), c.sections) << log;
        // Every accepted section must report that only its changed fields differ.
        for (int s : c.sections)
            EXPECT_NE(SectionLine(log, s).find("other bytes unchanged"), std::string::npos)
                << SectionLine(log, s);
        EXPECT_NE(
            SectionLine(log, 5).find(R"(mail server: "smtp.devsim.test" -> "smtp2.devsim.test"; other)"),
            std::string::npos)
            << SectionLine(log, 5);
        EXPECT_NE(SectionLine(log, 3).find("account 0 password changed; other"), std::string::npos)
            << SectionLine(log, 3);
        EXPECT_NE(SectionLine(log, 14).find("alarm duration: "), std::string::npos) << SectionLine(log, 14);
        // No password text may reach the device's log, only the fact that it changed.
        for (const char* secret : {"own-secret", "mail-secret", "ftp-secret"})
            EXPECT_EQ(log.find(secret), std::string::npos) << secret;
        EXPECT_EQ(g_strPassword, "own-secret");
        EXPECT_EQ(Kernel().m_strUpgradePath, "/tmp/firmware.bin");
        EXPECT_EQ(Kernel().b_ServerAlarmTriggerRecord.load(), 1);

        if (c.type == DeviceType::VideoServer) {
            // The device comes back at its new address and port; the client follows.
            EXPECT_NE(log.find("request type=8 (reboot)"), std::string::npos);
            ASSERT_TRUE(WaitForLog(sim, "reboot done: listening 127.0.0.2:" + std::to_string(m_newPort)))
                << sim.Log();
            EXPECT_EQ(g_strServerName, "127.0.0.2");
            EXPECT_EQ(g_wServerPort, m_newPort);
            // A non-zero result first, so a 0 left from the earlier login cannot pass for the new
            // one at the new address with the new password.
            Kernel().w_LoginResult = 100;
            sendLoginControlCommand();
            EXPECT_EQ(Kernel().w_LoginResult.load(), 0);
        } else {
            EXPECT_EQ(log.find("request type=8"), std::string::npos);
            // Only Mpeg2Dvr among these families creates the alarm trigger page that sets this
            // flag; Dvr4 keeps the 0 set above.
            EXPECT_EQ(Kernel().b_AlarmTriggerRecord.load(), c.type == DeviceType::Mpeg2Dvr ? 1 : 0);
        }
        // What the device holds now is what the client wrote; the rest as it was.
        const SystemConfig written = Image();
        // After a VideoServer reboot this fetch goes to the new address the client followed.
        ASSERT_EQ(FetchSystemConfig(), 1);
        EXPECT_EQ(std::memcmp(Image().bytes, written.bytes, SystemConfig::kSize), 0);
        // The 260 bytes from offset 1076 stay as first fetched.
        EXPECT_EQ(std::memcmp(Image().bytes + 1076, fetched.bytes + 1076, 1336 - 1076), 0);
    }
}

// A Server IP with a blank number never reaches the device; the sheet keeps
// every edit, so the retyped address and the rest go out on the next APPLY.
TEST_F(SheetDevsim, AHalfTypedAddressStaysInTheSheetUntilRetyped)
{
    DevsimProcess sim;
    Start(sim, DeviceType::VideoServer);
    // Kept so the test can show that the client's server address does not move while the address
    // is incomplete.
    const std::string server = g_strServerName;
    auto sheet = OpenSheet();
    ASSERT_TRUE(sheet->SetActivePage(&sheet->m_MailPage));
    TypeInto(Edit(sheet->m_MailPage, MailPropertyPage::IDC_SERVER), "smtp2.devsim.test");
    // Network is page 0 for VideoServer, so OnInitDialog has already created it.
    CIPAddressCtrl& ip = sheet->m_NetworkPage.m_ctrlIPAddress;
    QSignalSpy finished(sheet.get(), &QDialog::finished);
    // Two rounds: the last box blank, then all four. The mail edit and the first round's blanks
    // stay in the sheet between rounds.
    for (const std::vector<int>& blank : {std::vector<int>{3}, std::vector<int>{0, 1, 2, 3}}) {
        SCOPED_TRACE(blank.size());
        for (int box : blank)
            TypeInto(ip.Field(box), "");
        // Cleared so the check sees only the messages of this APPLY.
        ClearMessages();
        sheet->OnClickApply();
        EXPECT_EQ(MessageIds(), std::vector<uint32_t>{Msg::TypeServerIP});
        EXPECT_EQ(finished.count(), 0);
        // The sheet switches to the page holding the bad field.
        EXPECT_EQ(sheet->GetActivePage(), &sheet->m_NetworkPage);
        // Neither a type 7 nor a type 8 request reaches the device while the address is
        // incomplete.
        EXPECT_EQ(sim.Log().find("request type=7"), std::string::npos) << sim.Log();
        EXPECT_EQ(sim.Log().find("request type=8"), std::string::npos) << sim.Log();
        EXPECT_EQ(g_strServerName, server);
        EXPECT_FALSE(g_bServerIPChangePending);
    }

    const char* numbers[4] = {"127", "0", "0", "2"};
    for (int box = 0; box < 4; ++box)
        TypeInto(ip.Field(box), numbers[box]);
    ClearMessages();
    sheet->OnClickApply();
    EXPECT_TRUE(MessageIds().empty());
    EXPECT_EQ(sheet->result(), MySystemDialog::RESULT_APPLIED);
    // The mail section kept from before goes out together with the network sections.
    EXPECT_EQ(AcceptedSections(sim.Log()), (std::vector<int>{2, 4, 5})) << sim.Log();
    EXPECT_NE(SectionLine(sim.Log(), 2).find("127.0.0.2"), std::string::npos) << SectionLine(sim.Log(), 2);
    // The port was not changed, so the device returns on the same one.
    ASSERT_TRUE(WaitForLog(sim, "reboot done: listening 127.0.0.2:" + std::to_string(sim.Port())))
        << sim.Log();
    EXPECT_EQ(g_strServerName, "127.0.0.2");
}

TEST_F(SheetDevsim, FailedApplyRebootAndExitGiveTheirResults)
{
    DevsimProcess sim;
    Start(sim, DeviceType::VideoServer);
    {
        // The device answers "ok" and from then on refuses section 5.
        ASSERT_EQ(sim.Control("refuse-section 5"), "ok");
        auto sheet = OpenSheet();
        ChangeEveryPage(*sheet);
        const uint16_t oldPort = g_wServerPort;
        sheet->OnClickApply();
        // A refused section closes the sheet with RESULT_CLOSED and shows one failure message.
        EXPECT_EQ(sheet->result(), MySystemDialog::RESULT_CLOSED);
        EXPECT_EQ(MessageIds(), std::vector<uint32_t>{Msg::ChangeSystemConfigFailed});
        // Sending stops at the refusal, so the sections after 5 never go.
        EXPECT_EQ(AcceptedSections(sim.Log()), (std::vector<int>{2, 4}));
        EXPECT_NE(sim.Log().find("section 5 (mail) refused on control request"), std::string::npos);
        EXPECT_EQ(sim.Log().find("type=8"), std::string::npos);
        // Without a reboot request the client does not follow a new port.
        EXPECT_EQ(g_wServerPort, oldPort);
        EXPECT_EQ(g_strPassword, "admin"); // the account section never went
    }
    {
        auto sheet = OpenSheet();
        // OK with nothing changed closes the sheet.
        sheet->OnClickOK();
        EXPECT_EQ(sheet->result(), MySystemDialog::RESULT_CLOSED);
    }
    {
        auto sheet = OpenSheet();
        QSignalSpy finished(sheet.get(), &QDialog::finished);
        // The reboot button finishes the dialog straight away.
        sheet->OnClickReboot();
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished[0][0].toInt(), MySystemDialog::RESULT_CLOSED);
        // Sections 2 and 4 went before the refusal: the device comes back at the new address.
        ASSERT_TRUE(WaitForLog(sim, "reboot done: listening 127.0.0.2:" + std::to_string(sim.Port())));
        // The 300 ms comes from the --reboot-ms given in Start.
        EXPECT_NE(sim.Log().find("reboot: away for 300 ms"), std::string::npos);
    }
    // The reboot forgot every user: the old session key is refused, a new login works.
    g_strServerName = "127.0.0.2";
    // 0 here is the fetch refused with the old session.
    EXPECT_EQ(FetchSystemConfig(), 0);
    // "admin" still works because the account section never reached the device.
    LogIn(sim.Port(), "admin", "127.0.0.2");
    EXPECT_EQ(FetchSystemConfig(), 1);
}

} // namespace
