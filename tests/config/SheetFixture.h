#pragma once
// A kernel with a configuration image of a chosen device type, and the sheet
// opened over it without a modal run: tests press its buttons themselves.
#include "config/ConfigPeer.h"
#include "dialogs/DialogFixture.h"

#include "core/AppKernelObject.h"
#include "core/ConnectionSettings.h"
#include "core/SystemConfig.h"
#include "dialogs/config/MySystemDialog.h"

#include <QLineEdit>

#include <memory>

namespace hxtest
{

// A device's image as the tests expect it: the pattern of PatternImage in the
// bytes no page edits, and plausible values in the fields.
inline SystemConfig DeviceImage()
{
    using namespace SysCfg;
    SystemConfig c = PatternImage();
    std::memset(c.bytes + kMac, 0, 6);
    c.SetIPv4(kDeviceIP, 0x7F000001);
    c.SetIPv4(kSubnetMask, 0xFF000000);
    c.SetIPv4(kGateway, 0x7F0000FE);
    c.SetIPv4(kDns, 0x7F000035);
    c.SetU16(kWebPort, 80);
    c.SetU16(kMaxUsers, 5);
    const char* names[3] = {"admin", "high", "guest"};
    const uint16_t levels[3] = {0, 500, 600};
    for (size_t i = 0; i < kAccountSlots; ++i) {
        c.SetText(AccountName(i), kAccountTextSize, i < 3 ? names[i] : "");
        c.SetText(AccountPassword(i), kAccountTextSize, i < 3 ? std::string(names[i]) + "-pw" : "");
        c.SetU16(AccountLevel(i), i < 3 ? levels[i] : 0);
        c.SetI32(AccountLife(i), -1);
    }
    c.SetText(kMailServer, kMailTextSize, "smtp.test");
    c.SetText(kMailFrom, kMailTextSize, "cam@test");
    for (size_t i = 0; i < kMailAddressCount; ++i)
        c.SetText(MailAddress(i), kMailTextSize, i == 0 ? "a@test" : i == 3 ? "d@test" : "");
    c.SetText(kMailUser, kMailAccountSize, "mailer");
    c.SetText(kMailPassword, kMailAccountSize, "mail-pw");
    c.SetU8(kMailVerify, 1);
    c.SetText(kFtpServer, kFtpServerSize, "ftp.test");
    c.SetText(kFtpUser, kFtpUserSize, "up");
    c.SetText(kFtpPassword, kFtpPasswordSize, "ftp-pw");
    c.SetU16(kFtpPort, 21);
    c.SetText(kFtpDirectory, kFtpDirectorySize, "/alarms");
    c.SetU8(kPeripheralID1, 1);
    c.SetU8(kPeripheralID2, 2);
    c.SetU16(kPeripheralModel1, 2);
    c.SetU16(kPeripheralModel2, 8);
    c.SetU32(kBaudRate1, 9600);
    c.SetU32(kBaudRate2, 9600);
    c.SetU16(kAlarmDuration, 15);
    c.SetU8(kPostImageCount, 3);
    c.SetU8(kAlarmMethod, 0);
    c.SetU8(kAlarmTrigger, 1);
    c.SetU8(kAlarmImageSize, 3);
    return c;
}

class SheetFixture : public DialogFixture
{
protected:
    void SetUp() override
    {
        DialogFixture::SetUp();
        Kernel().m_SystemConfig = DeviceImage();
        Kernel().b_DeviceType = DeviceType::VideoServer;
        Kernel().m_strDeviceVersion = "1.0.5.5";
        m_savedPortNumber = g_wPortNumber;
        g_bPortChangePending = false;
        g_bServerIPChangePending = false;
        g_strNewServerIP.clear();
        g_strUserName = "admin";
        g_strPassword = "admin-pw";
    }
    void TearDown() override
    {
        g_wPortNumber = m_savedPortNumber;
        g_bPortChangePending = false;
        g_bServerIPChangePending = false;
        g_strNewServerIP.clear();
        DialogFixture::TearDown();
    }

    SystemConfig& Image() { return Kernel().m_SystemConfig; }

    // The commands go to `peer` from here on.
    void UseDevice(ConfigPeer& peer)
    {
        g_strServerName = "127.0.0.1";
        g_wServerPort = peer.Port();
    }

    // The sheet, initialised (first page created), not yet shown.
    std::unique_ptr<MySystemDialog> OpenSheet(int firstPage = 0)
    {
        auto sheet = std::make_unique<MySystemDialog>("System setting", nullptr, firstPage);
        EXPECT_TRUE(sheet->OnInitDialog());
        return sheet;
    }

    // A field of a page by control id.
    static QLineEdit* Edit(CConfigPage& page, int id)
    {
        return page.findChild<QLineEdit*>(QString::number(id));
    }

private:
    uint16_t m_savedPortNumber = 0;
};

} // namespace hxtest
