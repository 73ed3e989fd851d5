// The window's system menu and the About box it opens, as a user reaches them
// from the window: Alt+Space and a right click on the title band.
#include "MainWindowFixture.h"
#include "dialogs/DialogFixture.h"

#include "app/halvex/LoginLoop.h"
#include "dialogs/SmallDialogs.h"
#include "platform/DialogTemplate.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include <functional>

using namespace mwtest;

namespace
{

class AboutDialog : public MainWindowTest
{
protected:
    void SetUp() override
    {
        MainWindowTest::SetUp();
        k.f_LoginAnimation = 0;
        // The dialogs as the program's start hands them to the window.
        InstallMainWindowDialogs();
    }
    void TearDown() override
    {
        CMirvaneDlg::SetAboutDialog(nullptr);
        CMirvaneDlg::SetSelectPtzDialog(nullptr);
        MainWindowTest::TearDown();
    }

    // The box as it shows: its texts and owner, then OK ends it with 1.
    static void CheckAndClose(CAboutDialog& about, CMirvaneDlg* window, int& results)
    {
        EXPECT_EQ(about.windowTitle().toStdString(), "About Mirvane");
        auto* version = hx::DialogControl<QLabel>(&about, 1200);
        ASSERT_NE(version, nullptr);
        EXPECT_EQ(version->text().toStdString(), "Mirvane Version 1.0");
        auto* ok = hx::DialogControl<QAbstractButton>(&about, 1);
        ASSERT_NE(ok, nullptr);
        EXPECT_EQ(ok->text().toStdString(), "OK");
        EXPECT_EQ(about.parentWidget(), window) << "over the window that opened it";
        QTest::mouseClick(ok, Qt::LeftButton);
        if (about.result() == 1) ++results;
    }
};

} // namespace

TEST_F(AboutDialog, ShowsNameVersionAndEndsWithOk)
{
    CMirvaneDlg& d = Open();
    int closedWithOk = 0;
    std::vector<hxtest::ModalScript<CAboutDialog>::Step> steps(
        3, [&](CAboutDialog& about) { CheckAndClose(about, &d, closedWithOk); });
    hxtest::ModalScript<CAboutDialog> script(steps);

    // The command itself: its low four bits do not count, other commands open nothing.
    d.OnSysCommand(0x10 | 0x3, 0);
    EXPECT_EQ(script.Seen(), 1u);
    d.OnSysCommand(0x20, 0);
    d.OnSysCommand(0xF060, 0);
    EXPECT_EQ(script.Seen(), 1u);

    const QRect titleBand = TitleBandRect(DialogLayoutOf(k.w_LayoutIndex));
    struct Route {
        const char* name;
        std::function<void()> open;
    };
    const Route routes[] = {
        {.name = "Alt+Space", .open = [&] { QTest::keyClick(&d, Qt::Key_Space, Qt::AltModifier); }},
        {.name = "right click on the title band",
         .open = [&] { QTest::mouseClick(&d, Qt::RightButton, {}, QPoint(120, titleBand.center().y())); }},
    };
    size_t seen = script.Seen();
    for (const Route& r : routes) {
        SCOPED_TRACE(r.name);
        r.open();
        QMenu* menu = d.SystemMenu();
        ASSERT_TRUE(ServeUntil([&] { return menu->isVisible(); }));
        ASSERT_EQ(menu->actions().size(), 1);
        QAction* about = menu->actions().front();
        EXPECT_TRUE(about->text().startsWith("About")) << about->text().toStdString();
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(about).center());
        ++seen;
        EXPECT_TRUE(ServeUntil([&] { return script.Seen() == seen && !QApplication::activeModalWidget(); }));
        EXPECT_FALSE(menu->isVisible());
    }
    EXPECT_EQ(closedWithOk, 3);

    // A right click below the title band, or anywhere in full screen, opens no menu.
    QTest::mouseClick(&d, Qt::RightButton, {}, QPoint(300, titleBand.bottom() + 40));
    d.m_bFullScreen = 1;
    QTest::mouseClick(&d, Qt::RightButton, {}, QPoint(120, titleBand.center().y()));
    d.m_bFullScreen = 0;
    EXPECT_FALSE(d.SystemMenu()->isVisible());
}
