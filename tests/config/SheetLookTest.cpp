// The pages' look: every control inside the page, none over another, and with
// HX_SHEET_SCREENSHOTS set, a picture of each page in that folder.
#include "config/SheetFixture.h"

#include "dialogs/config/CCallUserDialog.h"
#include "dialogs/config/CMailAccountEditDialog.h"

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace
{

// Visible children of `parent` that overlap one another; group boxes and our
// own composite controls are looked into, not through.
void CheckNoOverlap(const QWidget* parent, const std::string& where)
{
    // Only direct children count that are visible relative to `parent` and are not top-level
    // windows; popups are left out.
    std::vector<const QWidget*> shown;
    for (const QObject* o : parent->children()) {
        const auto* w = qobject_cast<const QWidget*>(o);
        if (w && w->isVisibleTo(parent) && !w->isWindow()) shown.push_back(w);
    }
    for (size_t i = 0; i < shown.size(); ++i) {
        // geometry() is in the parent's coordinates and rect() is the parent's own, so this checks
        // that the child stays within the parent's bounds.
        EXPECT_TRUE(parent->rect().contains(shown[i]->geometry()))
            << where << ": " << shown[i]->objectName().toStdString() << " leaves its parent";
        // Each pair is checked once. Widgets that only share an edge, such as x 0 width 10 and x
        // 10, do not intersect.
        for (size_t j = i + 1; j < shown.size(); ++j)
            EXPECT_FALSE(shown[i]->geometry().intersects(shown[j]->geometry()))
                << where << ": " << shown[i]->objectName().toStdString() << " over "
                << shown[j]->objectName().toStdString();
        // Only group boxes and widgets whose class is exactly QWidget are descended into. Their
        // children are compared with each other, not with the parent's other children.
        const bool container = qobject_cast<const QGroupBox*>(shown[i]) ||
                               std::string(shown[i]->metaObject()->className()) == "QWidget";
        if (container) CheckNoOverlap(shown[i], where + "/" + shown[i]->objectName().toStdString());
    }
}

// A label's text fits its width in the page's font.
void CheckLabelsFit(const QWidget* page, const std::string& where)
{
    // findChildren is recursive, so labels inside group boxes are measured too.
    for (const QLabel* l : page->findChildren<QLabel*>()) {
        if (!l->isVisibleTo(page) || l->text().isEmpty()) continue;
        // The whole text is measured as one run, so a multi-line label is judged by its full
        // length.
        EXPECT_LE(l->fontMetrics().horizontalAdvance(l->text()), l->width())
            << where << ": \"" << l->text().toStdString() << "\"";
    }
}

void Save(QWidget* w, const char* name)
{
    const char* dir = std::getenv("HX_SHEET_SCREENSHOTS");
    // With the variable unset or empty, nothing is saved.
    if (!dir || !*dir) return;
    // Pending layout and paint events run first, so the grab shows the final look.
    QApplication::processEvents();
    w->grab().save(QString("%1/%2.png").arg(dir, name));
}

class SheetLook : public hxtest::SheetFixture
{
};

TEST_F(SheetLook, PagesHoldTheirControlsApartAndInside)
{
    // Showing the sheet lays it out, so the geometries checked are real.
    auto sheet = OpenSheet();
    sheet->show();
    struct Page {
        CConfigPage* page;
        const char* name;
    };
    const Page pages[] = {{.page = &sheet->m_NetworkPage, .name = "network"},
                          {.page = &sheet->m_MailPage, .name = "mail"},
                          {.page = &sheet->m_FtpPage, .name = "ftp"},
                          {.page = &sheet->m_AccountPage, .name = "account"}};
    for (const Page& p : pages) {
        ASSERT_TRUE(sheet->SetActivePage(p.page)) << p.name;
        QApplication::processEvents();
        // The minimum page size is 400 by 300.
        EXPECT_GE(p.page->width(), 400) << p.name;
        EXPECT_GE(p.page->height(), 300) << p.name;
        CheckNoOverlap(p.page, p.name);
        CheckLabelsFit(p.page, p.name);
        Save(sheet.get(), p.name);
    }
    auto* list = sheet->m_AccountPage.findChild<QTreeWidget*>("1284");
    // Row 1 is selected and edited, so the check covers the page while it is in its editing state;
    // OnExit leaves that state.
    list->topLevelItem(1)->setSelected(true);
    sheet->m_AccountPage.OnEdit();
    QApplication::processEvents();
    CheckNoOverlap(&sheet->m_AccountPage, "account editing");
    CheckLabelsFit(&sheet->m_AccountPage, "account editing");
    Save(sheet.get(), "account-edit");
    sheet->m_AccountPage.OnExit();
    // The buttons sit in the band below the pages.
    for (int id : {MySystemDialog::IDC_EXIT, MySystemDialog::IDC_APPLY, MySystemDialog::IDC_REBOOT}) {
        const QRect b = sheet->Button(id)->geometry();
        EXPECT_TRUE(sheet->rect().contains(b)) << id;
        // The button's top must lie below the tab widget's bottom edge.
        EXPECT_GT(b.top(), sheet->findChild<QTabWidget*>("tabs")->geometry().bottom()) << id;
    }
    sheet->hide();
}

TEST_F(SheetLook, MailAddressDialog)
{
    CMailAccountEditDialog d;
    d.m_strLabel = "Edit :";
    d.m_strAddress = "guard@devsim.test";
    // The dialog is initialised before it is shown, as the sheet's pages are.
    ASSERT_TRUE(d.OnInitDialog());
    d.show();
    CheckNoOverlap(&d, "mail address");
    Save(&d, "mail-address");
    d.hide();
}

TEST_F(SheetLook, OnlineUserPageWithUsersAndTheCallDialog)
{
    struct User {
        const char* name;
        uint8_t address[4];
        uint16_t level;
        uint8_t channel, resolution, quality;
    };
    const User users[] = {{.name = "admin",
                           .address = {127, 0, 1, 20},
                           .level = 0,
                           .channel = 1,
                           .resolution = 1,
                           .quality = 1},
                          {.name = "high",
                           .address = {127, 0, 1, 31},
                           .level = 500,
                           .channel = 2,
                           .resolution = 2,
                           .quality = 2},
                          {.name = "user",
                           .address = {127, 0, 0, 7},
                           .level = 550,
                           .channel = 1,
                           .resolution = 3,
                           .quality = 3},
                          {.name = "guest",
                           .address = {127, 16, 4, 200},
                           .level = 600,
                           .channel = 2,
                           .resolution = 2,
                           .quality = 1},
                          {.name = "operator15chars",
                           .address = {127, 0, 0, 1},
                           .level = 550,
                           .channel = 1,
                           .resolution = 1,
                           .quality = 2}};
    for (size_t i = 0; i < std::size(users); ++i) {
        // Users go into every second row, 0, 2, 4, 6 and 8.
        uint8_t* r = Kernel().m_OnlineUserTable[i * 2].bytes;
        const User& u = users[i];
        // The row bytes are: resolution, quality and channel at 0 to 2, 1 at 3, the address at 16,
        // the name at 36 and the level at 52 and 53, low byte first. For example, 550 is stored as
        // 38 then 2.
        r[0] = u.resolution, r[1] = u.quality, r[2] = u.channel, r[3] = 1;
        std::memcpy(r + 16, u.address, 4);
        // The name is copied without a terminator. "operator15chars" is the longest at 15
        // characters.
        std::memcpy(r + 36, u.name, std::strlen(u.name));
        r[52] = static_cast<uint8_t>(u.level), r[53] = static_cast<uint8_t>(u.level >> 8);
    }
    auto sheet = OpenSheet();
    sheet->show();
    ASSERT_TRUE(sheet->SetActivePage(&sheet->m_OnlineUserPage));
    QApplication::processEvents();
    // The page counts the five filled rows.
    EXPECT_EQ(sheet->m_OnlineUserPage.m_wUserRows, 5);
    CheckNoOverlap(&sheet->m_OnlineUserPage, "online user");
    CheckLabelsFit(&sheet->m_OnlineUserPage, "online user");
    Save(sheet.get(), "online-user");

    CCallUserDialog d(sheet.get());
    // The longest name and a wide address, split over two lines, to test the dialog's widest text.
    d.m_strUserText = "operator15chars\n(IP : 127.100.100.200)";
    ASSERT_TRUE(d.OnInitDialog());
    d.show();
    CheckNoOverlap(&d, "call user");
    Save(&d, "call-user");
    d.hide();
    sheet->hide();
}

} // namespace

// The peripheral, tool box, file path, alarm and event-trigger pages, for the
// device types whose rows differ, and the tool box during an upgrade.
class DevicePagesLook : public hxtest::SheetFixture
{
};

TEST_F(DevicePagesLook, PagesHoldTheirControlsApartAndInside)
{
    struct Page {
        uint8_t type;
        const char* name;
    };
    // The suffixes and "qolm" only name the screenshots. The page is chosen by the name's prefix,
    // and the device type comes from the type field.
    const Page pages[] = {
        {.type = DeviceType::VideoServer, .name = "peripheral"},
        {.type = DeviceType::VideoServer, .name = "toolbox"},
        {.type = DeviceType::VideoServer, .name = "filepath-50"},
        {.type = DeviceType::Mpeg2Dvr, .name = "filepath-132"},
        {.type = DeviceType::VideoServer, .name = "alarm-50"},
        {.type = DeviceType::Mpeg2Dvr, .name = "alarm-132"},
        {.type = DeviceType::Mpeg2Dvr, .name = "qolm"},
    };
    for (const Page& p : pages) {
        // The fixture is set up once for the whole loop, so the kernel and image are reset for
        // each page.
        Kernel().b_DeviceType = p.type;
        Kernel().b_ResolutionCode = 3;
        Kernel().m_strDeviceVersion = "1.0.5.5";
        Kernel().m_strUpgradePath = "/home/operator/firmware/kt409q-1056.bin";
        Kernel().m_strAlarmAudioPath = "/home/operator/sounds/alarm.wav";
        Kernel().dw_ConnectionCheckIP = 0xC0A80101;
        Kernel().dw_AlarmTriggerQuality = 2;
        Kernel().dw_AlarmTriggerResolution = 1;
        Kernel().b_TriggerCloseDate = 1;
        Kernel().b_TriggerCloseHour = 18;
        Kernel().b_TriggerCloseMinute = 30;
        Image().SetU32(SysCfg::kBaudRate1, 9600);
        Image().SetU32(SysCfg::kBaudRate2, 38400);
        Image().SetU16(SysCfg::kPeripheralModel1, 8);
        Image().SetU16(SysCfg::kPeripheralModel2, 2);
        Image().SetU8(SysCfg::kPeripheralID1, 1);
        Image().SetU8(SysCfg::kPeripheralID2, 2);
        Image().SetU16(SysCfg::kAlarmDuration, 15);
        Image().SetU8(SysCfg::kPostImageCount, 3);
        Image().SetU8(SysCfg::kAlarmMethod, 2);
        Image().SetU8(SysCfg::kAlarmTrigger, 1);
        Image().SetU8(SysCfg::kAlarmImageSize, 3);
        Kernel().dw_CtrlFileDeviceCount = 18;
        auto sheet = OpenSheet();
        sheet->m_RecordPage.m_strRecordDir = "/home/operator/Videos/Halvex/";
        sheet->m_RecordPage.m_strSnapshotDir = "/home/operator/Pictures/Halvex/";
        sheet->show();
        const std::string name = p.name;
        // The alarm trigger page is the default, used for "qolm". rfind(x, 0) == 0 tests for a
        // prefix.
        CConfigPage* page = &sheet->m_AlarmTriggerPage;
        if (name == "peripheral") page = &sheet->m_PeripheralPage;
        if (name == "toolbox") page = &sheet->m_ToolBoxPage;
        if (name.rfind("filepath", 0) == 0) page = &sheet->m_RecordPage;
        if (name.rfind("alarm", 0) == 0) page = &sheet->m_AlarmPage;
        ASSERT_TRUE(sheet->SetActivePage(page)) << p.name;
        QApplication::processEvents();
        CheckNoOverlap(page, p.name);
        for (const QLabel* l : page->findChildren<QLabel*>()) {
            if (!l->isVisibleTo(page) || l->text().isEmpty()) continue;
            // Multi-line labels are measured line by line, unlike CheckLabelsFit, which measures
            // the whole text.
            for (const QString& line : l->text().split('\n'))
                EXPECT_LE(l->fontMetrics().horizontalAdvance(line), l->width())
                    << p.name << ": \"" << line.toStdString() << "\"";
        }
        Save(sheet.get(), p.name);
        // The sheet is hidden before the next page, and it is destroyed at the end of each
        // iteration.
        sheet->hide();
    }
}
