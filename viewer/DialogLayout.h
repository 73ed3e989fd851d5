#pragma once
// The main window's four layouts: window, background, video and status strip
// rectangles and the places of its buttons, in the window's client pixels.
// Indexed by the kernel's w_LayoutIndex: 0 NTSC VGA, 1 NTSC QVGA, 2 PAL VGA,
// 3 PAL QVGA. Rectangles are left, top, right, bottom with right and bottom
// outside the rectangle.
#include "core/MainControlIds.h"

#include <QPoint>
#include <QRect>

#include <cstdint>

struct LayoutRect {
    uint16_t left, top, right, bottom;

    int Width() const { return int(right) - int(left); }
    int Height() const { return int(bottom) - int(top); }
    QRect ToQRect() const { return QRect(left, top, Width(), Height()); }
};

struct DialogLayoutRow {
    LayoutRect rcWindow;       // key pad closed
    LayoutRect rcWindowPanel;  // key pad open
    LayoutRect rcBackground;   // key pad closed; open, the background fills rcWindowPanel
    LayoutRect rcVideo;        // the live picture
    LayoutRect rcStatusBar;    // the status strip
    uint16_t wToolButtonWidth; // toolbar
    uint16_t wToolButtonHeight;
    uint16_t wToolButtonX; // the first button
    uint16_t wToolButtonY;
    uint16_t wPanelOpenX, wPanelOpenY, wPanelOpenWidth, wPanelOpenHeight;     // 8192
    uint16_t wPanelCloseX, wPanelCloseY, wPanelCloseWidth, wPanelCloseHeight; // 8193
    uint16_t wTitleX;                                                         // the first title button
    uint16_t wTitleY, wTitleWidth, wTitleHeight, wTitleGap;
    uint16_t wChannelX; // the first channel button
    uint16_t wChannelY, wChannelWidth, wChannelHeight;
    uint16_t wIpTextX, wIpTextY; // the "IP:" text of the status line
    LayoutRect rcOnlineUserIcon;
};

inline constexpr int kDialogLayoutCount = 4;
extern const DialogLayoutRow DialogLayout[kDialogLayoutCount];

// The row of `layoutIndex`; an index past the table gives row 0, so that no
// reader ever looks outside it.
const DialogLayoutRow& DialogLayoutOf(unsigned layoutIndex);

// Control ids of the toolbar in their order from left to right.
inline constexpr uint16_t kToolbarButtonIds[7] = {
    MainControl::Connect,  MainControl::Resolution, MainControl::Quality,  MainControl::Vq,
    MainControl::Snapshot, MainControl::Record,     MainControl::SysConfig};
// Title buttons (minimise, full screen, close) and channel buttons, left to right.
inline constexpr uint16_t kTitleButtonIds[3] = {MainControl::Minimize, MainControl::FullScreen,
                                                MainControl::Close};
inline constexpr uint16_t kChannelButtonIds[2] = {MainControl::Channel1, MainControl::Channel2};

// Places derived from a row.
QRect ToolbarButtonRect(const DialogLayoutRow& row, int position); // 0-6, kToolbarButtonIds order
QRect PowerButtonRect(const DialogLayoutRow& row);                 // one button left of the toolbar
QRect TitleButtonRect(const DialogLayoutRow& row, int position);   // 0-2
QRect ChannelButtonRect(const DialogLayoutRow& row, int position); // 0-1
QRect PanelOpenButtonRect(const DialogLayoutRow& row);
QRect PanelCloseButtonRect(const DialogLayoutRow& row);
// The band along the top that carries the program's name and the title
// buttons: the window's width, the buttons' height with their margin above and below.
QRect TitleBandRect(const DialogLayoutRow& row);
// The band below the picture that the key pad occupies: the open window's width,
// from the open window's top plus the video's bottom to the open window's bottom.
QRect KeyPadAreaRect(const DialogLayoutRow& row);
