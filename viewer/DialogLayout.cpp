/*
 * Holds the four constant layout rows and derives button and band rectangles from one of them. A
 * caller takes a row from DialogLayoutOf, which falls back to row 0 for an index past the table,
 * and passes it to the helpers below. Each helper combines the row's origin, size and spacing
 * fields, so nothing here keeps state.
 */
#include "viewer/DialogLayout.h"

// clang-format off
const DialogLayoutRow DialogLayout[kDialogLayoutCount] = {
    // 0 NTSC VGA
    {{0, 0, 722, 608}, {0, 0, 722, 680}, {0, 0, 722, 608}, {8, 84, 712, 564}, {6, 63, 714, 83},
     26, 26, 532, 34, 345, 571, 32, 32, 345, 643, 32, 32, 663, 8, 13, 13, 4, 8, 32, 35, 28,
     592, 7, {685, 65, 698, 81}},
    // 1 NTSC QVGA
    {{0, 0, 370, 366}, {0, 0, 370, 461}, {0, 0, 370, 366}, {8, 84, 360, 324}, {6, 63, 362, 83},
     26, 26, 180, 35, 166, 329, 32, 32, 166, 424, 32, 32, 311, 8, 13, 13, 4, 8, 32, 35, 28,
     240, 7, {333, 65, 346, 81}},
    // 2 PAL VGA
    {{0, 0, 722, 705}, {0, 0, 722, 776}, {0, 0, 722, 705}, {8, 84, 712, 660}, {6, 63, 714, 83},
     26, 26, 532, 34, 345, 668, 32, 32, 345, 740, 32, 32, 663, 8, 13, 13, 4, 8, 32, 35, 28,
     560, 7, {685, 65, 698, 81}},
    // 3 PAL QVGA
    {{0, 0, 370, 414}, {0, 0, 370, 509}, {0, 0, 370, 414}, {8, 84, 360, 372}, {6, 63, 362, 83},
     26, 26, 180, 35, 166, 377, 32, 32, 166, 472, 32, 32, 311, 8, 13, 13, 4, 8, 32, 35, 28,
     240, 7, {333, 65, 346, 81}},
};
// clang-format on

const DialogLayoutRow& DialogLayoutOf(unsigned layoutIndex)
{
    return DialogLayout[layoutIndex < unsigned(kDialogLayoutCount) ? layoutIndex : 0];
}

QRect ToolbarButtonRect(const DialogLayoutRow& row, int position)
{
    // Toolbar buttons touch, with no gap between them; in row 0 (x 532, width 26) position 2
    // starts at 532 + 2 * 26 = 584.
    return QRect(row.wToolButtonX + position * row.wToolButtonWidth, row.wToolButtonY, row.wToolButtonWidth,
                 row.wToolButtonHeight);
}

QRect PowerButtonRect(const DialogLayoutRow& row)
{
    // Position -1 steps one button width left of the first toolbar button: 506 in row 0.
    return ToolbarButtonRect(row, -1);
}

QRect TitleButtonRect(const DialogLayoutRow& row, int position)
{
    // Each step adds a button's width and the gap; in row 0 position 2 starts at 663 + 2 * (13 +
    // 4) = 697.
    return QRect(row.wTitleX + position * (row.wTitleWidth + row.wTitleGap), row.wTitleY, row.wTitleWidth,
                 row.wTitleHeight);
}

QRect ChannelButtonRect(const DialogLayoutRow& row, int position)
{
    // Channel buttons touch like the toolbar's; in row 0 position 1 starts at 8 + 35 = 43.
    return QRect(row.wChannelX + position * row.wChannelWidth, row.wChannelY, row.wChannelWidth,
                 row.wChannelHeight);
}

QRect PanelOpenButtonRect(const DialogLayoutRow& row)
{
    return QRect(row.wPanelOpenX, row.wPanelOpenY, row.wPanelOpenWidth, row.wPanelOpenHeight);
}

QRect PanelCloseButtonRect(const DialogLayoutRow& row)
{
    return QRect(row.wPanelCloseX, row.wPanelCloseY, row.wPanelCloseWidth, row.wPanelCloseHeight);
}

QRect TitleBandRect(const DialogLayoutRow& row)
{
    // The title's top margin is repeated below the buttons: 2 * 8 + 13 = 29 rows in row 0.
    return QRect(row.rcWindow.left, row.rcWindow.top, row.rcWindow.Width(),
                 2 * row.wTitleY + row.wTitleHeight);
}

QRect KeyPadAreaRect(const DialogLayoutRow& row)
{
    // The video's bottom is taken as an offset from the open window's top: in row 0 this gives 0 +
    // 564 = 564, so the band is 680 - 564 = 116 high.
    const int top = row.rcWindowPanel.top + row.rcVideo.bottom;
    return QRect(row.rcWindowPanel.left, top, row.rcWindowPanel.Width(), row.rcWindowPanel.bottom - top);
}
