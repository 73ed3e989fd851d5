/*
 * Holds two rectangles, vga and qvga, for each of 66 keys and hands out the one a layout number
 * asks for. MakePlaces fills a table indexed by key number. Places builds that table once on first
 * use and keeps it for the rest of the run. KeyPlaceOf guards the index, and KeyRect picks or
 * shifts the stored rectangle by layout.
 */
#include "SkinLayout.h"

#include <array>

namespace hxskin
{
namespace
{

// index equals the entry's slot in the table. vga and qvga are the key's rectangles in the two
// base layouts.
struct KeyPlace {
    int index;
    QRect vga, qvga;
};

// The key pad in three groups: channel and picture keys on the left, the recorder keys
// in two rows in the middle, the joystick cross on the right. Keys that never appear on
// the same device may share a place.
std::array<KeyPlace, 66> MakePlaces()
{
    // Value-initialised, so a key not set below keeps empty rectangles.
    std::array<KeyPlace, 66> p{};
    for (int i = 0; i < 66; ++i)
        p[i].index = i;
    // Sets both rectangles of key i at once.
    auto set = [&p](int i, QRect v, QRect q) {
        p[i].vga = v;
        p[i].qvga = q;
    };
    const QSize key(18, 18), wide(34, 18), rec(30, 23), recQ(30, 22), pad(21, 23), small(14, 14);
    // Two rows of eight on a 19-pixel pitch. Key 9 is column 1, row 1: (27, 587) in vga and (28,
    // 349) in qvga, where the rows are 21 pixels apart.
    for (int i = 0; i < 16; ++i)
        set(i, QRect(QPoint(8 + 19 * (i % 8), 568 + 19 * (i / 8)), key),
            QRect(QPoint(9 + 19 * (i % 8), 328 + 21 * (i / 8)), key));
    set(18, QRect(QPoint(8, 606), key), QRect(QPoint(170, 328), key));
    set(19, QRect(QPoint(27, 606), key), QRect(QPoint(189, 328), key));
    set(20, QRect(QPoint(46, 606), key), QRect(QPoint(208, 328), key));
    set(17, QRect(QPoint(65, 606), key), QRect(QPoint(227, 328), key));
    set(28, QRect(QPoint(65, 606), key), QRect(QPoint(227, 328), key));
    set(21, QRect(QPoint(8, 625), wide), QRect(QPoint(170, 349), wide));
    set(16, QRect(QPoint(8, 625), wide), QRect(QPoint(170, 349), wide));
    set(22, QRect(QPoint(43, 625), wide), QRect(QPoint(205, 349), wide));
    set(23, QRect(QPoint(78, 625), wide), QRect(QPoint(240, 349), wide));
    set(34, QRect(QPoint(84, 568), wide), QRect(QPoint(9, 349), wide));
    set(35, QRect(QPoint(84, 587), wide), QRect(QPoint(44, 349), wide));
    set(24, QRect(QPoint(170, 568), wide), QRect(QPoint(9, 371), wide));
    set(25, QRect(QPoint(170, 587), wide), QRect(QPoint(310, 328), wide));
    set(38, QRect(QPoint(170, 587), wide), QRect(QPoint(310, 328), wide));
    set(26, QRect(QPoint(170, 606), wide), QRect(QPoint(275, 328), wide));
    set(27, QRect(QPoint(170, 625), wide), QRect(QPoint(240, 328), wide));
    set(29, QRect(QPoint(170, 644), wide), QRect(QPoint(205, 328), wide));
    set(30, QRect(QPoint(205, 568), wide), QRect(QPoint(170, 328), wide));
    set(31, QRect(QPoint(205, 587), wide), QRect(QPoint(170, 349), wide));
    set(32, QRect(QPoint(205, 606), wide), QRect(QPoint(205, 328), wide));
    set(33, QRect(QPoint(205, 625), wide), QRect(QPoint(205, 349), wide));
    set(36, QRect(QPoint(205, 644), wide), QRect(QPoint(170, 349), wide));
    set(62, QRect(QPoint(240, 568), wide), QRect(QPoint(240, 328), wide));
    set(63, QRect(QPoint(240, 587), wide), QRect(QPoint(240, 349), wide));
    set(64, QRect(QPoint(240, 606), wide), QRect(QPoint(275, 328), wide));
    set(65, QRect(QPoint(240, 625), wide), QRect(QPoint(44, 371), wide));
    set(37, QRect(QPoint(240, 644), wide), QRect(QPoint(205, 349), wide));
    // Recorder: function row (ZOOM first) and transport row.
    const int fn[] = {42, 43, 44, 45};
    // The four keys sit 31 pixels apart, and fn maps each column to its key, so column 0 is key
    // 42.
    for (int c = 0; c < 4; ++c)
        set(fn[c], QRect(QPoint(293 + 31 * c, 602), rec), QRect(QPoint(9 + 31 * c, 371), recQ));
    set(46, QRect(QPoint(417, 602), recQ), QRect(QPoint(133, 371), recQ));
    set(39, QRect(QPoint(417, 602), recQ), QRect(QPoint(133, 371), recQ));
    const int tr[] = {49, 53, 50, 51, 52, 47, 48, 40};
    // The keys follow tr's column order, so key 40 comes last at x 293 + 31·7 = 510 in vga. Key 41
    // copies key 48's rectangles just after this loop, so the loop must run first.
    for (int c = 0; c < 8; ++c)
        set(tr[c], QRect(QPoint(293 + 31 * c, 578), rec), QRect(QPoint(9 + 31 * c, 394), recQ));
    set(41, p[48].vga, p[48].qvga);
    // Joystick cross with turbo and PTZ on its diagonals, the event-trigger key below.
    set(54, QRect(QPoint(580, 600), pad), QRect(QPoint(262, 379), pad));
    set(55, QRect(QPoint(610, 568), pad), QRect(QPoint(292, 347), pad));
    set(56, QRect(QPoint(610, 600), pad), QRect(QPoint(292, 379), pad));
    set(57, QRect(QPoint(610, 632), pad), QRect(QPoint(292, 411), pad));
    set(58, QRect(QPoint(640, 600), pad), QRect(QPoint(322, 379), pad));
    set(59, QRect(QPoint(649, 578), small), QRect(QPoint(331, 357), small));
    set(60, QRect(QPoint(578, 629), small), QRect(QPoint(260, 409), small));
    set(61, QRect(QPoint(657, 659), QSize(35, 14)), QRect(QPoint(313, 441), QSize(35, 14)));
    // Returned by value; Places keeps the copy every lookup uses.
    return p;
}

const std::array<KeyPlace, 66>& Places()
{
    // A function-local static, built on the first call and shared by every later one.
    static const std::array<KeyPlace, 66> places = MakePlaces();
    return places;
}

} // namespace

const KeyPlace* KeyPlaceOf(int keyIndex)
{
    // Indexes outside 0–65 give null instead of reading past the table.
    if (keyIndex < 0 || keyIndex >= 66) return nullptr;
    return &Places()[keyIndex];
}

QRect KeyRect(int keyIndex, int layout)
{
    const KeyPlace* k = KeyPlaceOf(keyIndex);
    // An unknown key gives an empty rectangle, as an unknown layout does below.
    if (!k) return {};
    // The PAL QVGA right key is one odd rectangle of its own.
    if (layout == 3 && keyIndex == 58) return ltrb(321, 427, 339, 448);
    // Layouts 0 and 1 use the stored vga and qvga rectangles, and layouts 2 and 3 move them down
    // by 96 and 48 pixels. Key 0 lies at (8, 664) in layout 2 and at (9, 376) in layout 3.
    switch (layout) {
    case 0:
        return k->vga;
    case 1:
        return k->qvga;
    case 2:
        return k->vga.translated(0, 96);
    case 3:
        return k->qvga.translated(0, 48);
    }
    // Any layout number other than 0–3 ends here.
    return {};
}

} // namespace hxskin
