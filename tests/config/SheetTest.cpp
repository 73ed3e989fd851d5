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
    // The tab texts in page order, compared exactly, including the trailing space of "Account ".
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
        // A count mismatch stops the test before the indexing below.
        ASSERT_EQ(sheet->GetPageCount(), int(c.tabs.size())) << int(c.type);
        for (int i = 0; i < sheet->GetPageCount(); ++i)
            EXPECT_EQ(sheet->GetPage(i)->TabText().toStdString(), c.tabs[size_t(i)])
                << int(c.type) << " " << i;
    }
}

TEST_F(SheetPages, OnlyShownPagesAreCreated)
{
    auto sheet = OpenSheet();
    // OnInitDialog creates only the first page.
    EXPECT_TRUE(sheet->GetPage(0)->IsCreated());
    for (int i = 1; i < sheet->GetPageCount(); ++i)
        EXPECT_FALSE(sheet->GetPage(i)->IsCreated()) << i;
    ASSERT_TRUE(sheet->SetActivePage(&sheet->m_FtpPage));
    EXPECT_TRUE(sheet->m_FtpPage.IsCreated());
    // Activating FTP creates it alone; the pages between stay uncreated.
    EXPECT_FALSE(sheet->m_MailPage.IsCreated());
}

TEST_F(SheetPages, ButtonsDisableAndEnableTogether)
{
    auto sheet = OpenSheet();
    // Both calls report 1, and all three buttons follow each call.
    EXPECT_EQ(sheet->DisableButtons(), 1);
    for (int id : {MySystemDialog::IDC_EXIT, MySystemDialog::IDC_APPLY, MySystemDialog::IDC_REBOOT})
        EXPECT_FALSE(sheet->Button(id)->isEnabled()) << id;
    EXPECT_EQ(sheet->EnableButtons(), 1);
    for (int id : {MySystemDialog::IDC_EXIT, MySystemDialog::IDC_APPLY, MySystemDialog::IDC_REBOOT})
        EXPECT_TRUE(sheet->Button(id)->isEnabled()) << id;
}

// Each term of a button's place is scaled and truncated on its own.
TEST_F(SheetPages, ButtonsArePlacedByTheScreenScale)
{
    struct Case {
        float scale;
        int fromBottom; // h minus the truncated h - 27s
        int height;
        int left[3], width[3];
    };
    const Case cases[] = {
        {1.0f, 27, 22, {10, 140, 277}, {70, 80, 80}},
        {1.25f, 34, 27, {12, 175, 346}, {87, 100, 100}},
        {1.5f, 41, 33, {15, 210, 415}, {105, 120, 120}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scale);
        // At 1.25 the height 22 × 1.25 = 27.5 truncates to 27. The bottom offset is h − trunc(h −
        // 33.75) = 34, and the left 277 × 1.25 = 346.25 truncates to 346.
        Kernel().fl_DpiScale = c.scale;
        auto sheet = OpenSheet();
        const int ids[3] = {MySystemDialog::IDC_EXIT, MySystemDialog::IDC_APPLY, MySystemDialog::IDC_REBOOT};
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(sheet->Button(ids[i])->geometry(),
                      QRect(c.left[i], sheet->height() - c.fromBottom, c.width[i], c.height))
                << ids[i];
    }
}

} // namespace
