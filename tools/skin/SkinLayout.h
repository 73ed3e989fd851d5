// Window geometry the skin is drawn for: the four main-window layouts, the login,
// picture adjustment and player windows. The programs hold their own copies of these
// numbers; the generator needs them to size and place what it draws.
#pragma once

#include <QRect>

namespace hxskin
{

// One main-window layout in client pixels (right and bottom exclusive).
struct MainLayout {
    const char* prefix; // "N_VGA" ...
    QRect window;       // key pad closed
    QRect windowPanel;  // key pad open
    QRect video;
    QRect strip;
    int toolW, toolH, toolX, toolY;
    QRect panelOpen, panelClose;
    int titleX, titleY, titleW, titleH, titleGap;
    int chanX, chanY, chanW, chanH;
    QPoint ipText;
    QRect userIcon;
};

inline QRect ltrb(int l, int t, int r, int b)
{
    return QRect(l, t, r - l, b - t);
}

// clang-format off
inline const MainLayout kMainLayouts[4] = {
    {"N_VGA", ltrb(0, 0, 722, 608), ltrb(0, 0, 722, 680), ltrb(8, 84, 712, 564), ltrb(6, 63, 714, 83),
     26, 26, 532, 34, QRect(345, 571, 32, 32), QRect(345, 643, 32, 32), 663, 8, 13, 13, 4,
     8, 32, 35, 28, QPoint(592, 7), ltrb(685, 65, 698, 81)},
    {"N_QVGA", ltrb(0, 0, 370, 366), ltrb(0, 0, 370, 461), ltrb(8, 84, 360, 324), ltrb(6, 63, 362, 83),
     26, 26, 180, 35, QRect(166, 329, 32, 32), QRect(166, 424, 32, 32), 311, 8, 13, 13, 4,
     8, 32, 35, 28, QPoint(240, 7), ltrb(333, 65, 346, 81)},
    {"P_VGA", ltrb(0, 0, 722, 705), ltrb(0, 0, 722, 776), ltrb(8, 84, 712, 660), ltrb(6, 63, 714, 83),
     26, 26, 532, 34, QRect(345, 668, 32, 32), QRect(345, 740, 32, 32), 663, 8, 13, 13, 4,
     8, 32, 35, 28, QPoint(560, 7), ltrb(685, 65, 698, 81)},
    {"P_QVGA", ltrb(0, 0, 370, 414), ltrb(0, 0, 370, 509), ltrb(8, 84, 360, 372), ltrb(6, 63, 362, 83),
     26, 26, 180, 35, QRect(166, 377, 32, 32), QRect(166, 472, 32, 32), 311, 8, 13, 13, 4,
     8, 32, 35, 28, QPoint(240, 7), ltrb(333, 65, 346, 81)},
};
// clang-format on

// Rows of the main window's skin: title bar, the panel band behind the toolbar and the
// band below the picture that holds the key pad.
constexpr int kTitleBottom = 27; // last row of the title bar is a dark line
constexpr int kBandTop = 28;
constexpr int kBandBottom = 62; // the band's dark bottom line; the status strip starts at 63

// Frame of the login, picture adjustment and player windows: a 32-pixel title bar and a
// 5-pixel rim on the other sides; the pieces are 10 and 13 pixels so half of each is body.
constexpr int kFrameTitle = 32;
constexpr int kFrameRim = 5;

// The rectangle of key-pad key 0-65 in a layout (0-3). Keys that no device type shows
// together may share a place; the PAL layouts lie 96 (VGA) or 48 (QVGA) pixels lower.
QRect KeyRect(int keyIndex, int layout);

// Player layout row 0 (654 x 560) and the picture adjustment dialog (304 x 196).
constexpr int kPlayerW = 654, kPlayerH = 560;
constexpr int kAdjustW = 304, kAdjustH = 196;
constexpr int kLoginW = 304, kLoginH = 238;

} // namespace hxskin
