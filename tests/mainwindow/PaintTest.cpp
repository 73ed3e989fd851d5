// What the painter puts on the window: the status line, its indicators, the
// gateway state, the "IP:" text and the backgrounds.
#include "MainWindowFixture.h"

#include <thread>

using namespace mwtest;

namespace
{

int Count(const QImage& image, const QRect& area, const std::function<bool(QColor)>& wanted)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            n += wanted(image.pixelColor(x, y)) ? 1 : 0;
    return n;
}

bool Dark(QColor c)
{
    return c.red() < 70 && c.green() < 70 && c.blue() < 70;
}
bool Red(QColor c)
{
    return c.red() > 170 && c.green() < 90 && c.blue() < 90;
}
bool Blue(QColor c)
{
    return c.blue() > 170 && c.red() < 90 && c.green() < 90;
}
bool Cyan(QColor c)
{
    return c.green() > 170 && c.blue() > 170 && c.red() < 90;
}

class PaintTest : public MainWindowTest
{
protected:
    // Field 5 of NTSC VGA starts at (6, 63); texts are 12 pixels high from y0 + 2.
    static constexpr int x0 = 6, y0 = 63;
    QRect TextBand(int x, int width) { return QRect(x0 + x, y0 + 3, width, 13); }
};

TEST_F(PaintTest, StatusTextIsDrawnInTheStripAndRepaintedFromAWorker)
{
    Open();
    EXPECT_GT(Count(Look(), TextBand(5, 120), Dark), 30) << "Start to get image!!";
    dlg->ShowStatusText("");
    const int empty = Count(Look(), TextBand(5, 120), Dark);
    EXPECT_EQ(empty, 0);

    std::thread worker([&] { dlg->ShowStatusText("CONNECT!!"); });
    worker.join();
    EXPECT_TRUE(ServeUntil([&] { return dlg->StatusText() == "CONNECT!!"; }));
    EXPECT_GT(Count(Look(), TextBand(5, 60), Dark), 20);

    // The stream text stands 160 pixels in.
    EXPECT_EQ(Count(Look(), TextBand(160, 60), Dark), 0);
    dlg->SetStreamText("HU:HALL A");
    EXPECT_GT(Count(Look(), TextBand(160, 60), Dark), 20);
}

TEST_F(PaintTest, UserCountAndAlarmIconComeWithTheFrameRateTextOnly)
{
    Open();
    k.w_OnlineUserCount = 7;
    const QRect userIcon(685, 65, 13, 16);
    const QRect alarmIcon = userIcon.translated(-34, 0);
    ASSERT_NE(dlg->m_hOnlineUserIcon, dlg->m_hAlarmIcon);
    dlg->m_wAlarmInputs = 3;
    EXPECT_NE(Look().copy(userIcon), dlg->m_hOnlineUserIcon) << "no indicators beside other texts";
    EXPECT_NE(Look().copy(alarmIcon), dlg->m_hAlarmIcon);

    dlg->ShowStatusText("FR:12.50 fps DR:3906 kbps ");
    QImage look = Look();
    EXPECT_EQ(look.copy(userIcon), dlg->m_hOnlineUserIcon);
    EXPECT_GT(Count(look, QRect(698 + 4, 67, 10, 13), Dark), 5) << "the user count right of the icon";
    EXPECT_EQ(look.copy(alarmIcon), dlg->m_hAlarmIcon);
    EXPECT_GT(Count(look, QRect(698 - 30, 67, 8, 13), Red), 3) << "the alarm bits in red";

    dlg->m_wAlarmInputs = 0;
    look = Look();
    EXPECT_EQ(look.copy(userIcon), dlg->m_hOnlineUserIcon);
    EXPECT_NE(look.copy(alarmIcon), dlg->m_hAlarmIcon);
    EXPECT_EQ(Count(look, QRect(698 - 30, 67, 8, 13), Red), 0);
}

TEST_F(PaintTest, GatewayStateInBlueOrRed)
{
    Open();
    dlg->ShowStatusText("");
    EXPECT_EQ(Count(Look(), TextBand(230, 100), Red) + Count(Look(), TextBand(230, 100), Blue), 0);
    k.f_ShowGatewayState = 1;
    k.f_GatewayReachable = 0;
    QImage look = Look();
    EXPECT_GT(Count(look, TextBand(230, 100), Red), 20) << "GATEWAY FAIL";
    EXPECT_EQ(Count(look, TextBand(228, 2), Red), 0) << "it starts 230 pixels in";
    k.f_GatewayReachable = 1;
    look = Look();
    EXPECT_GT(Count(look, TextBand(235, 100), Blue), 20) << "GATEWAY OK";
    EXPECT_EQ(Count(look, TextBand(230, 100), Red), 0);
}

TEST_F(PaintTest, ServerAddressNumberInCyanAtTheLayoutsPlace)
{
    g_strServerIP = "192.168.1.20";
    Open();
    EXPECT_GT(Count(Look(), QRect(592, 7, 40, 13), Cyan), 10);
    EXPECT_EQ(Count(Look(), QRect(560, 7, 30, 13), Cyan), 0);
    dlg.reset();

    k.b_VideoStandard = 2;
    Open();
    EXPECT_GT(Count(Look(), QRect(560, 7, 30, 13), Cyan), 10);
    dlg.reset();

    g_strServerIP = "not an address";
    Open();
    EXPECT_EQ(Count(Look(), QRect(500, 0, 150, 25), Cyan), 0);
}

TEST_F(PaintTest, BackgroundFollowsTheBand)
{
    Open();
    EXPECT_EQ(Look().pixelColor(100, 40), dlg->m_hBackground[0].pixelColor(100, 40));
    dlg->Control(8192)->click();
    const QImage look = Look();
    ASSERT_EQ(look.size(), QSize(722, 680));
    for (QPoint p : {QPoint(100, 40), QPoint(100, 650), QPoint(700, 670)})
        EXPECT_EQ(look.pixelColor(p), dlg->m_hBackgroundPanel[0].pixelColor(p)) << p.x() << "," << p.y();
    // The status strip's own bitmap lies over the background.
    EXPECT_EQ(look.pixelColor(400, 64), dlg->m_hStatusBar[0].pixelColor(394, 1));
}

} // namespace
