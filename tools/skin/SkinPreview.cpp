/*
 * Builds debugging pictures of the skin from the bitmaps DrawSkin makes: a contact sheet of every
 * table entry, and mocks of the main, login, picture adjustment and player windows. Every mock
 * fetches faces through Bitmap, which renders each name once and caches it. It then places them
 * with Put, which copies at natural size from the top-left corner, or Stretch, which scales into a
 * rectangle. The main-window mocks take their rectangles from kMainLayouts and KeyRect, and
 * KeyFace chooses the bitmap name for each key. Region finishes each mock by rounding its corners
 * against a desktop colour.
 */
#include "SkinPreview.h"

#include "SkinLayout.h"
#include "SkinPainter.h"
#include "SkinTable.h"

#include <QFont>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <initializer_list>

namespace hxskin
{
namespace
{

QImage Bitmap(const QString& name)
{
    // Faces are drawn once per name for the life of the program; later lookups of the same name,
    // including one that found no entry, return the cached image.
    static QHash<QString, QImage> cache;
    auto it = cache.find(name);
    if (it != cache.end()) return *it;
    const SkinEntry* e = FindSkinEntry(name.toLatin1().constData());
    QImage img;
    // A null entry takes the magenta branch below, and that small square is cached like any face.
    if (e)
        img = DrawSkin(*e);
    else {
        // A missing face shows loudly in a mock.
        img = QImage(8, 8, QImage::Format_RGB32);
        img.fill(Qt::magenta);
    }
    cache.insert(name, img);
    return img;
}

// Buttons are copied one to one from their top-left corner, as the programs do.
void Put(QPainter& p, const QString& name, QPoint at)
{
    p.drawImage(at, Bitmap(name));
}
void Put(QPainter& p, const QString& name, const QRect& r)
{
    // Copies only the part of the bitmap that fits r, from its top-left; a bitmap smaller than r
    // leaves the rest of r as it was.
    p.drawImage(r.topLeft(), Bitmap(name), QRect(QPoint(), r.size()));
}
void Stretch(QPainter& p, const QString& name, const QRect& r)
{
    // Scales the whole bitmap to fill r, for backgrounds and frame pieces whose bitmap size
    // differs from their place.
    p.drawImage(r, Bitmap(name));
}

QFont UiFont(const char* family, int px)
{
    QFont f(family);
    f.setPixelSize(px);
    return f;
}

// Text placed by the top of its line, as the programs place it.
void TextAt(QPainter& p, int x, int y, const QString& s, const QColor& c, const QFont& f)
{
    p.setFont(f);
    p.setPen(c);
    // QPainter::drawText takes the baseline, so adding the ascent turns the line top y into a
    // baseline.
    p.drawText(QPoint(x, y + QFontMetrics(f).ascent()), s);
}

void SunkenFrame(QPainter& p, const QRect& v)
{
    // R and B are one past the last pixel of v, so every line below falls outside v: two rings,
    // darker on top and left and lighter on bottom and right, give the sunken look.
    const int L = v.left(), T = v.top(), R = v.right() + 1, B = v.bottom() + 1;
    // Without antialiasing each one-pixel line lands on whole pixels instead of blurring over two.
    p.setRenderHint(QPainter::Antialiasing, false);
    auto line = [&p](QColor c, int x0, int y0, int x1, int y1) {
        p.setPen(c);
        // Up to, not including, the end point.
        if (y0 == y1)
            p.drawLine(std::min(x0, x1 + (x1 > x0 ? -1 : 1)), y0, std::max(x0, x1 + (x1 > x0 ? -1 : 1)), y0);
        else
            p.drawLine(x0, std::min(y0, y1 + (y1 > y0 ? -1 : 1)), x0, std::max(y0, y1 + (y1 > y0 ? -1 : 1)));
    };
    // Example: with v from x 10 to 19, R is 20, and this top line runs from x 8 to 21, one short
    // of R + 2.
    line(Qt::black, L - 2, T - 2, R + 2, T - 2);
    line(Qt::black, L - 2, T - 2, L - 2, B + 2);
    line(QColor(0x33, 0x33, 0x33), L - 1, T - 1, R + 1, T - 1);
    line(QColor(0x33, 0x33, 0x33), L - 1, T - 1, L - 1, B + 1);
    line(QColor(0x66, 0x66, 0x66), R, B, R, T - 1);
    line(QColor(0x66, 0x66, 0x66), R, B, L - 1, B);
    line(Qt::white, R + 1, B + 1, R + 1, T - 2);
    line(Qt::white, R + 1, B + 1, L - 2, B + 1);
}

// A stand-in for the live picture: colour bars with a darker lower third.
void TestPicture(QPainter& p, const QRect& v)
{
    const QColor bars[] = {QColor(192, 192, 192), QColor(192, 192, 0), QColor(0, 192, 192), QColor(0, 192, 0),
                           QColor(192, 0, 192),   QColor(192, 0, 0),   QColor(0, 0, 192)};
    const int n = 7;
    for (int i = 0; i < n; ++i) {
        // Integer division makes the seven bars tile v exactly: with a width of 640 the first bar
        // spans 0 to 91 and the second 91 to 182, so widths differ by at most one pixel.
        const int x0 = v.left() + v.width() * i / n, x1 = v.left() + v.width() * (i + 1) / n;
        p.fillRect(QRect(x0, v.top(), x1 - x0, v.height() * 2 / 3), bars[i]);
    }
    // The lower part takes whatever height the bars leave, so a height of 100 gives 66 rows of
    // bars and 34 below.
    p.fillRect(QRect(v.left(), v.top() + v.height() * 2 / 3, v.width(), v.height() - v.height() * 2 / 3),
               QColor(24, 24, 40));
    TextAt(p, v.left() + 12, v.bottom() - 28, "CH1  2024-05-17 10:42:07", Qt::white,
           UiFont("Liberation Sans", 16));
}

// Outside the window region the desktop shows through.
void Region(QImage& img, qreal ellipse)
{
    QImage out(img.size(), QImage::Format_RGB32);
    out.fill(QColor(0x5D, 0x6B, 0x78));
    QPainter p(&out);
    QPainterPath clip;
    // ellipse is taken as the corner diameter, so 15 gives a 7.5-pixel radius.
    clip.addRoundedRect(QRectF(0, 0, img.width(), img.height()), ellipse / 2, ellipse / 2);
    p.setClipPath(clip);
    // Only pixels inside the clip path are copied; the corners keep the desktop grey filled above.
    p.drawImage(0, 0, img);
    p.end();
    img = out;
}

QString KeyFace(int key, int layout)
{
    // Layouts 0 and 2 use the faces named with VGA_; layouts 1 and 3 use QVGA_ or unprefixed
    // names.
    const bool vga = layout == 0 || layout == 2;
    const QString pre = vga ? "VGA_" : "QVGA_";
    // Keys 0 to 15 map to ch1 to ch16.
    if (key < 16) return QString("ch%1").arg(key + 1);
    // Several keys share one face: 17, 18 and 28 all give cut4, and 39 and 46 both give
    // control_panel_enter.
    switch (key) {
    case 17:
    case 18:
    case 28:
        return "cut4";
    case 19:
        return "cut9";
    case 20:
        return "cut16";
    case 30:
        return "2Col_zoom_in";
    case 31:
        return "2Col_zoom_out";
    case 32:
        return "2Col_focus_in";
    case 33:
        return "2Col_focus_out";
    case 34:
        return "2Col_pluse";
    case 35:
        return "2Col_minus";
    case 62:
        return "zoom_in_max";
    case 63:
        return "zoom_out_max";
    case 16:
    case 21:
        return "Second_Col_pip";
    case 22:
        return "Second_Col_pop";
    case 23:
        return "Second_Col_71013";
    case 24:
        return "Second_Col_auto";
    case 25:
    case 38:
        return "Second_Col_esc";
    case 26:
        return "Second_Col_vcr";
    case 27:
        return "Second_Col_live";
    case 29:
        return "Second_Col_freeze";
    case 36:
        return "Second_Col_Power_Reset";
    case 37:
        return "Second_Col_Reboot";
    case 64:
        return "digital_zoom";
    case 65:
        return "PTZ_light";
    case 39:
    case 46:
        return "control_panel_enter";
    case 40:
        return pre + "stop_recording";
    case 41:
    case 48:
        return pre + "recording";
    case 42:
        return vga ? "VGA_room" : "room";
    case 43:
        return vga ? "VGA_select" : "select";
    case 44:
        return vga ? "VGA_lock" : "lock";
    case 45:
        return vga ? "VGA_search" : "search";
    case 47:
        return pre + "stop";
    case 49:
        return pre + "rew";
    case 50:
        return pre + "fast";
    case 51:
        return pre + "pause";
    case 52:
        return pre + "slow";
    case 53:
        return pre + "play";
    case 59:
        return "tubro_close";
    case 60:
        return "ptz_off";
    case 61:
        return "alarm_enable_close";
    }
    static const char* pad[] = {"LEFT", "UP", "MENU", "DOWN", "RIGHT"};
    // Keys 54 to 58 take the layout prefix and a word from pad, so key 56 gives the prefix
    // followed by _MENU.
    if (key >= 54 && key <= 58) return QString("%1_%2").arg(kMainLayouts[layout].prefix, pad[key - 54]);
    // Any other key yields an empty name.
    return {};
}

std::vector<int> Keys(std::initializer_list<std::pair<int, int>> ranges)
{
    std::vector<int> k;
    // Each pair is an inclusive range: {{0, 3}, {34, 35}} gives 0, 1, 2, 3, 34, 35; a pair whose
    // first value exceeds its second adds nothing.
    for (auto [a, b] : ranges)
        for (int i = a; i <= b; ++i)
            k.push_back(i);
    return k;
}

struct MainMock {
    int layout;
    bool open;
    bool videoServer; // channel buttons instead of the power button
    bool recording;
    bool turbo;
    std::vector<int> keys;
};

QImage MockMain(const MainMock& m)
{
    const MainLayout& L = kMainLayouts[m.layout];
    // With the pad open the window takes windowPanel and the background name gains _EX.
    const QRect win = m.open ? L.windowPanel : L.window;
    QImage img(win.size(), QImage::Format_RGB32);
    QPainter p(&img);
    Stretch(p, QString("%1_BG%2").arg(L.prefix, m.open ? "_EX" : ""), win);
    const bool vga = m.layout == 0 || m.layout == 2;
    Stretch(p, vga ? "VGA_Status_Bar" : "StatusBar", L.strip);
    const QFont status = UiFont("Liberation Sans", 12);
    const QPoint s0 = L.strip.topLeft();
    TextAt(p, s0.x() + 5, s0.y() + 2, "FR:25.00 fps DR:3906 kbps", Qt::black, status);
    if (vga) TextAt(p, s0.x() + 235, s0.y() + 2, "GATEWAY OK", QColor(0, 0, 255), status);
    Stretch(p, "Online_User_ICON", L.userIcon);
    // The user count sits 4 pixels right of its icon; the alarm icon sits 34 pixels left of the
    // user icon, with its count 30 pixels left of the user icon's right edge.
    TextAt(p, L.userIcon.right() + 1 + 4, L.userIcon.top() + 2, "3", Qt::black, status);
    Stretch(p, "alarm", L.userIcon.translated(-34, 0));
    TextAt(p, L.userIcon.right() + 1 - 30, L.userIcon.top() + 2, "2", QColor(255, 0, 0), status);
    TextAt(p, L.ipText.x(), L.ipText.y(), "IP:20", QColor(0, 255, 255), status);
    TestPicture(p, L.video);
    SunkenFrame(p, L.video);
    // Title buttons, the close button under the mouse.
    const char* title[] = {"Title_Bar_Hide", "Title_Bar_Fullscreen", "Title_Bar_Close"};
    for (int c = 0; c < 3; ++c)
        Put(p, QString(title[c]) + (c == 2 ? "_a" : ""),
            QPoint(L.titleX + c * (L.titleW + L.titleGap), L.titleY));
    if (m.videoServer) {
        Put(p, "Channel_1_Enable", QPoint(L.chanX, L.chanY));
        Put(p, "Channel_2_Disable_over", QPoint(L.chanX + L.chanW, L.chanY));
    } else {
        // The power button takes the slot just left of the tool row, one toolW before toolX.
        Put(p, "power", QPoint(L.toolX - L.toolW, L.toolY));
    }
    const QString tools[] = {"link",
                             vga ? "vga" : "qvga",
                             m.layout == 0 ? "mid" : "high",
                             "Image_Quality",
                             m.layout == 0 ? "snapshoot_over" : "snapshoot",
                             m.recording ? "Recording_Button" : "Record_Button",
                             m.layout == 1 ? "system_setting_over" : "system_setting"};
    // Seven tool buttons at toolW pitch; some entries above pick an _over face by layout, so each
    // mock shows a different hover.
    for (int j = 0; j < 7; ++j)
        Put(p, tools[j], QPoint(L.toolX + j * L.toolW, L.toolY));
    if (m.open) {
        Put(p, QString("%1_PANELDOWN").arg(L.prefix), L.panelClose.topLeft());
        bool pressedOne = false;
        for (int k : m.keys) {
            QString face = KeyFace(k, m.layout);
            // In turbo only the arrow keys 54, 55, 57 and 58 get a _TURBO face; 56 keeps its plain
            // one.
            if (m.turbo && (k == 54 || k == 55 || k == 57 || k == 58)) face += "_TURBO";
            if (m.turbo && k >= 30 && k <= 33) {
                const char* t[] = {"2Col_zoom_turbo_in", "2Col_zoom_turbo_out", "2Col_focus_turbo_in",
                                   "2Col_focus_turbo_out"};
                // k - 30 indexes t, so keys 30 to 33 each take the turbo face at the same place in
                // the list.
                face = t[k - 30];
            }
            // Keys 59 and 61 take their lit faces from the turbo and recording flags.
            if (k == 59 && m.turbo) face = "tubro";
            if (k == 61 && m.recording) face = "alarm_enable";
            // One key held down, to see the pressed face in place.
            if (!pressedOne && (k == 56 || k == 50)) {
                pressedOne = true;
                // Only the first 56 or 50 in the list gets a pressed face: names starting N_ or P_
                // take _OVER, other VGA faces _over, and QVGA faces _a.
                face += face.startsWith("N_") || face.startsWith("P_") ? "_OVER" : (vga ? "_over" : "_a");
            }
            // Put crops to the key rectangle, so a bitmap larger than its key shows only its
            // top-left part.
            Put(p, face, KeyRect(k, m.layout));
        }
    } else {
        Put(p, QString("%1_PANELUP").arg(L.prefix), L.panelOpen.topLeft());
    }
    // Painting ends before Region, which reassigns img and draws it with a painter of its own.
    p.end();
    Region(img, 15);
    return img;
}

void Edit(QPainter& p, const QRect& r, const QString& text)
{
    // A sunken field: white fill with a two-pixel edge on the top and left only, grey outside and
    // darker grey inside.
    p.fillRect(r, Qt::white);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(QColor(0x40, 0x40, 0x40));
    p.drawLine(r.topLeft() + QPoint(1, 1), r.topRight() + QPoint(-1, 1));
    p.drawLine(r.topLeft() + QPoint(1, 1), r.bottomLeft() + QPoint(1, -1));
    TextAt(p, r.left() + 4, r.top() + 5, text, Qt::black, UiFont("DejaVu Sans", 12));
}

QImage MockLogin()
{
    QImage img(kLoginW, kLoginH, QImage::Format_RGB32);
    QPainter p(&img);
    Stretch(p, "login_background", QRect(0, 0, kLoginW, kLoginH));
    const QFont f = UiFont("DejaVu Sans", 12);
    const char* labels[] = {"User Name", "Password", "Server IP", "Web Port"};
    for (int i = 0; i < 4; ++i) {
        // Rows are 40 pixels apart; each label at y 45 lines up with text in a field whose top is
        // 40, given the 5-pixel inset Edit uses.
        TextAt(p, 26, 45 + 40 * i, labels[i], Qt::black, f);
        TextAt(p, 110, 45 + 40 * i, ":", Qt::black, f);
    }
    TextAt(p, 200, 6, "V : 1.0.0", QColor(255, 255, 0), f);
    Edit(p, QRect(126, 40, 149, 25), "admin");
    // The password shows as five U+2022 bullets.
    Edit(p, QRect(126, 80, 149, 25), QString(5, QChar(0x2022)));
    Edit(p, QRect(126, 120, 149, 25), "127.0.0.1");
    Edit(p, QRect(126, 160, 38, 25), "80");
    Put(p, "CopyApplication", QPoint(248, 162));
    Put(p, "login_play", QPoint(247, 201));
    Put(p, "login_adress_book", QPoint(164, 161));
    Put(p, "login_ok", QPoint(27, 200));
    Put(p, "login_cancel_over", QPoint(165, 200));
    Put(p, "login_search", QPoint(83, 200));
    p.end();
    Region(img, 10);
    return img;
}

void Slider(QPainter& p, int x, int y, int w, int pos)
{
    p.fillRect(QRect(x, y + 8, w, 4), QColor(0x9A, 0xA0, 0xA6));
    p.fillRect(QRect(x + 1, y + 9, w - 2, 2), QColor(0x44, 0x4A, 0x50));
    // The handle is 10 pixels wide, so pos 0 to 100 moves it over w - 10: pos 50 on a 150-pixel
    // track puts it at x + 70.
    const int hx = x + (w - 10) * pos / 100;
    p.fillRect(QRect(hx, y + 2, 10, 16), QColor(0x3A, 0x40, 0x47));
    p.fillRect(QRect(hx + 1, y + 3, 8, 14), QColor(0x52, 0x59, 0x61));
}

QImage MockAdjust()
{
    QImage img(kAdjustW, kAdjustH, QImage::Format_RGB32);
    QPainter p(&img);
    // The frame is built from 10-pixel-wide corners, with sides stretched between them, a 32-pixel
    // title and a 13-pixel bottom; the body is then filled in the dialog grey.
    Stretch(p, "TitleLeft", ltrb(0, 0, 10, 32));
    Stretch(p, "TitleRight", ltrb(294, 0, 304, 32));
    Stretch(p, "BottomLeft", ltrb(0, 183, 10, 196));
    Stretch(p, "BottomRight", ltrb(294, 183, 304, 196));
    Stretch(p, "TilteBar_ess", ltrb(10, 0, 294, 32));
    Stretch(p, "LeftSide_ess", ltrb(0, 32, 10, 183));
    Stretch(p, "RightSide_ess", ltrb(294, 32, 304, 183));
    Stretch(p, "Bottom_ess", ltrb(10, 183, 294, 196));
    Stretch(p, "Player_Logo", ltrb(10, 7, 31, 22));
    p.fillRect(ltrb(10, 32, 294, 183), colour::lightBody);
    const char* icons[] = {"Dialog_Brightness", "Dialog_Contrast", "Dialog_Saturation"};
    const int pos[] = {50, 62, 38};
    for (int i = 0; i < 3; ++i) {
        // Three rows 40 pixels apart from y 47, each with icon, minus sign, slider, plus sign and
        // a field showing the slider's value.
        const int y = 47 + 40 * i;
        Stretch(p, icons[i], ltrb(15, y, 35, y + 20));
        TextAt(p, 50, y, "-", Qt::black, UiFont("DejaVu Sans", 12));
        TextAt(p, 215, y, "+", Qt::black, UiFont("DejaVu Sans", 12));
        Slider(p, 60, y, 150, pos[i]);
        Edit(p, QRect(240, y, 40, 20), QString::number(pos[i]));
    }
    Put(p, "Dialog_apply", QPoint(125, 160));
    Put(p, "Dialog_ok", QPoint(216, 160));
    Put(p, "Dialog_default_over", QPoint(34, 160));
    Put(p, "Title_Bar_Close", QPoint(280, 8));
    p.end();
    Region(img, 5);
    return img;
}

QImage MockPlayer()
{
    const int w = kPlayerW, h = kPlayerH;
    QImage img(w, h, QImage::Format_RGB32);
    QPainter p(&img);
    Stretch(p, "TitleLeft", ltrb(0, 0, 10, 32));
    Stretch(p, "TitleRight", ltrb(644, 0, 654, 32));
    Stretch(p, "BottomLeft", ltrb(0, 547, 10, 560));
    Stretch(p, "BottomRight", ltrb(644, 547, 654, 560));
    Stretch(p, "TilteBar_ess", ltrb(10, 0, 644, 32));
    Stretch(p, "LeftSide_ess", ltrb(0, 32, 10, 547));
    Stretch(p, "RightSide_ess", ltrb(644, 32, 654, 547));
    Stretch(p, "Bottom_ess", ltrb(10, 547, 644, 560));
    Stretch(p, "Player_Logo", ltrb(10, 7, 31, 22));
    p.fillRect(ltrb(10, 32, 644, 547), colour::lightBody);
    TextAt(p, 40, 6, "Duration : 00days 00:01:05 1 X", Qt::white, UiFont("Liberation Sans", 16));
    Put(p, "ProgressbarLS", QPoint(225, 46));
    Put(p, "ProgressbarRS", QPoint(638, 46));
    // The middle of the bar stretches only the first 1×5 column of Progressbar_ess across x 229 to
    // 638, between the caps.
    p.drawImage(ltrb(229, 46, 638, 51), Bitmap("Progressbar_ess"), QRect(0, 0, 1, 5));
    // The tick sits at 40 percent of the 413-pixel span: 225 + 165 = 390.
    Put(p, "Bar_Tick", QPoint(225 + 413 * 40 / 100, 44));
    TestPicture(p, ltrb(6, 66, 646, 546));
    SunkenFrame(p, ltrb(6, 66, 646, 546));
    const char* buttons[] = {"capture", "stop",     "pause",  "rew",  "play_down",
                             "fast",    "osd_down", "config", "last", "next"};
    for (int i = 0; i < 10; ++i) {
        QString b = buttons[i];
        if (i == 5) b += "_over";
        // Ten buttons at a 21-pixel pitch from x 5; the sixth, fast, shows its hover face.
        Put(p, b, QPoint(5 + 21 * i, 36));
    }
    const char* title[] = {"Title_Bar_Hide", "Title_Bar_Fullscreen_a", "Title_Bar_Close"};
    for (int i = 0; i < 3; ++i)
        Put(p, title[i], QPoint(603 + 15 * i, 7));
    p.end();
    Region(img, 5);
    return img;
}

} // namespace

QImage ContactSheet()
{
    const int sheetW = 1600, pad = 10;
    const QFont nameFont = UiFont("DejaVu Sans", 10);
    const QFontMetrics fm(nameFont);
    struct Cell {
        QImage img;
        QString name;
    };
    std::vector<Cell> cells;
    for (const SkinEntry& e : SkinTable()) {
        QImage img = DrawSkin(e);
        const int big = std::max(e.width, e.height);
        // Small faces are enlarged by pixel copying so single pixels stay sharp: a 16×16 face
        // becomes 48×48 and a 100×30 one 200×60; faces wider than 700 pixels are halved with
        // smoothing.
        if (big <= 40)
            img = img.scaled(img.size() * 3, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        else if (big <= 110)
            img = img.scaled(img.size() * 2, Qt::IgnoreAspectRatio, Qt::FastTransformation);
        else if (e.width > 700)
            img = img.scaled(img.size() / 2, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // The caption gives the entry name and its table size, not the scaled size.
        cells.push_back({img, QString("%1 %2x%3").arg(e.name).arg(e.width).arg(e.height)});
    }
    // Flow the cells into rows.
    std::vector<QRect> places;
    int x = pad, y = pad, rowH = 0;
    for (const Cell& c : cells) {
        // A cell is as wide as the wider of image and caption, and tall enough for the image, a
        // caption line and 4 pixels.
        const int cw = std::max(c.img.width(), fm.horizontalAdvance(c.name));
        const int ch = c.img.height() + fm.height() + 4;
        // A cell that would pass the right margin starts a new row, placed below the tallest cell
        // of the current one.
        if (x + cw + pad > sheetW) {
            x = pad;
            y += rowH + pad;
            rowH = 0;
        }
        places.push_back(QRect(x, y, cw, ch));
        x += cw + pad;
        rowH = std::max(rowH, ch);
    }
    // The sheet height is known only after the flow: the last row's top plus its height and the
    // margin.
    QImage sheet(sheetW, y + rowH + pad, QImage::Format_RGB32);
    sheet.fill(QColor(0x6E, 0x77, 0x80));
    QPainter p(&sheet);
    for (size_t i = 0; i < cells.size(); ++i) {
        p.drawImage(places[i].topLeft(), cells[i].img);
        TextAt(p, places[i].left(), places[i].top() + cells[i].img.height() + 2, cells[i].name, Qt::white,
               nameFont);
    }
    p.end();
    return sheet;
}

std::vector<std::pair<QString, QImage>> WindowMocks()
{
    // Each open-pad mock shows its own set of keys; the closed mocks get none, as keys are drawn
    // only with the pad open.
    const std::vector<int> rec15 = Keys({{0, 3}, {34, 35}, {39, 39}, {41, 42}, {44, 45}, {47, 47}, {49, 61}});
    const std::vector<int> rec6 = Keys({{0, 15}, {18, 21}, {42, 44}, {46, 59}});
    const std::vector<int> rec8 = Keys({{0, 15}, {24, 24}, {30, 33}, {46, 46}, {54, 59}, {62, 63}, {65, 65}});
    const std::vector<int> rec11 = Keys({{0, 15}, {24, 24}, {30, 33}, {46, 46}, {54, 60}, {62, 65}});
    std::vector<std::pair<QString, QImage>> out;
    // Two mocks per layout, pad open and closed, varying the channel buttons, recording and turbo
    // so that the faces these flags select all appear.
    const MainMock mains[] = {
        {0, true, true, false, false, rec15}, {0, false, true, false, false, {}},
        {1, true, false, false, false, rec6}, {1, false, false, true, false, {}},
        {2, true, true, true, true, rec8},    {2, false, false, false, false, {}},
        {3, true, false, false, true, rec11}, {3, false, true, false, false, {}},
    };
    for (const MainMock& m : mains)
        out.emplace_back(QString("main_%1%2").arg(kMainLayouts[m.layout].prefix, m.open ? "_panel" : ""),
                         MockMain(m));
    out.emplace_back("login", MockLogin());
    out.emplace_back("picture_adjust", MockAdjust());
    out.emplace_back("player", MockPlayer());
    return out;
}

} // namespace hxskin
