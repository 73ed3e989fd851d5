// What the painter puts on the window: the status line, its indicators, the
// gateway state, the "IP:" text and the backgrounds.
#include "MainWindowFixture.h"
#include "core/MainDialogMessages.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>

#include <initializer_list>
#include <thread>
#include <utility>

using namespace mwtest;

namespace
{

// The status line's font, as the window's paint chooses it.
QFont StatusFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    font.setStyleHint(QFont::SansSerif, QFont::PreferQuality);
    return font;
}

// One text of the status line: `at` is its top-left corner, as the layout gives
// it; a text drawn smaller keeps the line's baseline.
struct Ink {
    QPoint at;
    QString text;
    QColor colour;
    int pixels = 12;
};

// What the window should show: `blank` (the same window without these texts)
// with the icons and texts put on it.
QImage Written(QImage blank, std::initializer_list<Ink> inks,
               std::initializer_list<std::pair<QRect, QImage>> icons = {})
{
    QPainter painter(&blank);
    for (const auto& [where, icon] : icons)
        painter.drawImage(where, icon);
    QFont font = StatusFont();
    const int ascent = QFontMetrics(font).ascent();
    for (const Ink& ink : inks) {
        font.setPixelSize(ink.pixels);
        painter.setFont(font);
        painter.setPen(ink.colour);
        painter.drawText(ink.at + QPoint(0, ascent), ink.text);
    }
    return blank;
}

const QColor kBlack(0, 0, 0), kRed(0xFF, 0, 0), kBlue(0, 0, 0xFF), kCyan(0, 0xFF, 0xFF);

class PaintTest : public MainWindowTest
{
protected:
    const DialogLayoutRow& Row() { return DialogLayoutOf(k.w_LayoutIndex); }
    // The status strip, where every text of the status line lands; its last row
    // is the video's border.
    QRect Strip() { return Row().rcStatusBar.ToQRect().adjusted(0, 0, 0, -1); }
    QPoint Text(int x) { return Row().rcStatusBar.ToQRect().topLeft() + QPoint(x, 2); }
};

TEST_F(PaintTest, StatusTextIsDrawnInTheStripAndRepaintedFromAWorker)
{
    Open();
    const QImage start = Look();
    dlg->ShowStatusText("");
    const QImage blank = Look();
    EXPECT_EQ(blank.copy(Strip()), dlg->m_hStatusBar[0].copy(QRect(QPoint(0, 0), Strip().size())))
        << "an empty strip: its bitmap alone";
    EXPECT_EQ(
        start.copy(Strip()),
        Written(blank, {{.at = Text(5), .text = "Start to get image!!", .colour = kBlack}}).copy(Strip()));

    std::thread worker([&] { dlg->ShowStatusText("CONNECT!!"); });
    worker.join();
    EXPECT_TRUE(ServeUntil([&] { return dlg->StatusText() == "CONNECT!!"; }));
    const Ink connect{.at = Text(5), .text = "CONNECT!!", .colour = kBlack};
    EXPECT_EQ(Look().copy(Strip()), Written(blank, {connect}).copy(Strip()));

    // The stream text stands 160 pixels in.
    dlg->SetStreamText("HU:HALL A");
    EXPECT_EQ(
        Look().copy(Strip()),
        Written(blank, {connect, {.at = Text(160), .text = "HU:HALL A", .colour = kBlack}}).copy(Strip()));
}

TEST_F(PaintTest, UserCountAndAlarmIconComeWithTheFrameRateTextOnly)
{
    Open();
    k.w_OnlineUserCount = 7;
    const LayoutRect& icon = Row().rcOnlineUserIcon;
    const QRect userIcon = icon.ToQRect();
    const QRect alarmIcon = userIcon.translated(-34, 0);
    ASSERT_NE(dlg->m_hOnlineUserIcon, dlg->m_hAlarmIcon);
    dlg->m_wAlarmInputs = 3;
    dlg->ShowStatusText("");
    const QImage blank = Look();
    const Ink rate{.at = Text(5), .text = "FR:12.50 fps DR:3906 kbps ", .colour = kBlack};
    const Ink count{.at = QPoint(icon.right + 4, icon.top + 2), .text = "7", .colour = kBlack};
    const Ink alarms{.at = QPoint(icon.right - 30, icon.top + 2), .text = "3", .colour = kRed};

    dlg->ShowStatusText("CONNECT!!");
    EXPECT_EQ(Look().copy(Strip()),
              Written(blank, {{.at = Text(5), .text = "CONNECT!!", .colour = kBlack}}).copy(Strip()))
        << "no indicators beside other texts";

    dlg->ShowStatusText(rate.text.toStdString());
    EXPECT_EQ(Look().copy(Strip()),
              Written(blank, {rate, count, alarms},
                      {{userIcon, dlg->m_hOnlineUserIcon}, {alarmIcon, dlg->m_hAlarmIcon}})
                  .copy(Strip()));

    dlg->m_wAlarmInputs = 0;
    EXPECT_EQ(Look().copy(Strip()),
              Written(blank, {rate, count}, {{userIcon, dlg->m_hOnlineUserIcon}}).copy(Strip()));
}

TEST_F(PaintTest, GatewayStateInBlueOrRed)
{
    Open();
    dlg->ShowStatusText("");
    const QImage blank = Look();
    k.f_ShowGatewayState = 1;
    k.f_GatewayReachable = 0;
    EXPECT_EQ(Look().copy(Strip()),
              Written(blank, {{.at = Text(230), .text = "GATEWAY FAIL", .colour = kRed}}).copy(Strip()));
    k.f_GatewayReachable = 1;
    EXPECT_EQ(Look().copy(Strip()),
              Written(blank, {{.at = Text(235), .text = "GATEWAY OK", .colour = kBlue}}).copy(Strip()));
}

// The refused relogin's two lines do not fit the strip's height in any layout:
// they stand on one line, whole, and the texts after them keep clear of them.
TEST_F(PaintTest, TooManyUsersTextStandsWholeOnOneLineInEveryLayout)
{
    const QString joined = "System relogin too many times.Wait for 40 sec!! Application will try again.";
    for (const auto& [standard, resolution] : {std::pair{1, 1}, {1, 2}, {2, 1}, {2, 2}}) {
        k.b_VideoStandard = uint8_t(standard);
        g_iImageResolution = resolution;
        Open();
        SCOPED_TRACE("layout " + std::to_string(k.w_LayoutIndex));
        dlg->ShowStatusText("");
        const QImage blank = Look();
        dlg->OnShowStatus(0, kStatusTooManyUsers);
        const QImage shown = Look();

        // Drawn as one line in the status font, or a smaller size of it where
        // the strip is too narrow, and ending inside the strip.
        int pixels = 12;
        while (pixels >= 9 &&
               shown.copy(Strip()) !=
                   Written(blank, {{.at = Text(5), .text = joined, .colour = kBlack, .pixels = pixels}})
                       .copy(Strip()))
            --pixels;
        ASSERT_GE(pixels, 9) << "not the two parts with a space between, in the status font";
        const bool room = Row().rcStatusBar.Width() > 600;
        EXPECT_TRUE(!room || pixels == 12) << "room enough, yet drawn in " << pixels << " pixels";
        QFont used = StatusFont();
        used.setPixelSize(pixels);
        const int end = Text(5).x() + QFontMetrics(used).horizontalAdvance(joined);
        EXPECT_LE(end, Strip().right() - 4) << "cut at the strip's edge";

        // The stream text and the gateway state paint nothing over it; where the
        // strip has room they still show, past it.
        const QRect under(QPoint(Strip().left(), Strip().top()), QPoint(end, Strip().bottom()));
        const QRect after(QPoint(end + 1, Strip().top()), Strip().bottomRight());
        dlg->SetStreamText("HU:HALL A");
        const QImage stream = Look();
        EXPECT_TRUE(stream.copy(under) == shown.copy(under)) << "the stream text painted over it";
        EXPECT_TRUE(!room || !(stream.copy(after) == shown.copy(after))) << "the stream text is not shown";
        k.f_ShowGatewayState = 1;
        k.f_GatewayReachable = 0;
        const QImage gateway = Look();
        EXPECT_TRUE(gateway.copy(under) == shown.copy(under)) << "the gateway state painted over it";
        int red = 0;
        for (int y = after.top(); y <= after.bottom(); ++y)
            for (int x = after.left(); x <= after.right(); ++x)
                red += gateway.pixelColor(x, y).red() > 160 && gateway.pixelColor(x, y).green() < 90;
        EXPECT_TRUE(!room || red > 20) << "the gateway state is not shown";
        k.f_ShowGatewayState = 0;
        dlg.reset();
    }
}

TEST_F(PaintTest, ServerAddressNumberInCyanAtTheLayoutsPlace)
{
    // Per video standard: the window without the number, then with it at the layout's place.
    for (uint8_t standard : {uint8_t(1), uint8_t(2)}) {
        SCOPED_TRACE(int(standard));
        k.b_VideoStandard = standard;
        g_strServerIP = "not an address";
        Open();
        const QImage blank = Look();
        const QPoint at(Row().wIpTextX, Row().wIpTextY);
        dlg.reset();

        g_strServerIP = "192.168.1.20";
        Open();
        EXPECT_EQ(Look(), Written(blank, {{.at = at, .text = "IP:20", .colour = kCyan}}));
        dlg.reset();
    }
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
