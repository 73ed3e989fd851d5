// The sheet's pages by device type, their lazy creation and its buttons.
#include "config/SheetFixture.h"

#include <QPushButton>

#include <vector>

namespace
{

using hxtest::SheetFixture;

class SheetPages : public SheetFixture
{
};

struct PagesCase {
    uint8_t type;
    std::vector<const char*> tabs;
};

TEST_F(SheetPages, PagesFollowTheDeviceType)
{
    const PagesCase cases[] = {
        {.type = DeviceType::VideoServer,
         .tabs = {"Network", "Mail", "FTP", "File Path", "Account ", "ToolBox", "Peripheral", "Online User",
                  "Alarm"}},
        {.type = DeviceType::Mpeg2Dvr,
         .tabs = {"Q.O.L.M.", "Mail", "FTP", "File Path", "Account ", "ToolBox", "Online User", "Alarm"}},
        {.type = DeviceType::Dvr4,
         .tabs = {"Mail", "FTP", "File Path", "Account ", "ToolBox", "Online User", "Alarm"}},
    };
    for (const PagesCase& c : cases) {
        Kernel().b_DeviceType = c.type;
        auto sheet = OpenSheet();
        ASSERT_EQ(sheet->GetPageCount(), int(c.tabs.size())) << int(c.type);
        for (int i = 0; i < sheet->GetPageCount(); ++i)
            EXPECT_EQ(sheet->GetPage(i)->TabText().toStdString(), c.tabs[size_t(i)])
                << int(c.type) << " " << i;
    }
}

TEST_F(SheetPages, OnlyShownPagesAreCreated)
{
    auto sheet = OpenSheet();
    EXPECT_TRUE(sheet->GetPage(0)->IsCreated());
    for (int i = 1; i < sheet->GetPageCount(); ++i)
        EXPECT_FALSE(sheet->GetPage(i)->IsCreated()) << i;
    ASSERT_TRUE(sheet->SetActivePage(&sheet->m_FtpPage));
    EXPECT_TRUE(sheet->m_FtpPage.IsCreated());
    EXPECT_FALSE(sheet->m_MailPage.IsCreated());
}

TEST_F(SheetPages, ButtonsDisableAndEnableTogether)
{
    auto sheet = OpenSheet();
    EXPECT_EQ(sheet->DisableButtons(), 1);
    for (int id : {MySystemDialog::IDC_EXIT, MySystemDialog::IDC_APPLY, MySystemDialog::IDC_REBOOT})
        EXPECT_FALSE(sheet->Button(id)->isEnabled()) << id;
    EXPECT_EQ(sheet->EnableButtons(), 1);
    for (int id : {MySystemDialog::IDC_EXIT, MySystemDialog::IDC_APPLY, MySystemDialog::IDC_REBOOT})
        EXPECT_TRUE(sheet->Button(id)->isEnabled()) << id;
}

} // namespace
