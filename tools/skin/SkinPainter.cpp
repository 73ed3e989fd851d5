/*
 * Renders each skin image from one SkinEntry. DrawSkin makes an opaque image of the entry's size,
 * fills it with the face's ground colour and hands it to one drawer chosen by the face:
 * main-window background, status strip, frame pieces, login background, progress pieces or
 * buttons. Buttons go through LookOf for a colour set per state, FillFace for the bevelled rounded
 * face and DrawContent for the glyph and label layout. Glyphs are drawn by GlyphPen on a 16-unit
 * square. FitLabel sets one shared flag when a label cannot fit; DrawSkin resets it at its start
 * and reports it at its end, so one drawing must finish before the next starts for the report to
 * belong to it.
 */
#include "SkinPainter.h"

#include "SkinLayout.h"

#include <QFont>
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string_view>

namespace hxskin
{
namespace
{

// Linear blend per channel in floating point: t = 0 gives a and t = 1 gives b. For example,
// Mix(black, white, 0.25) is a grey with each channel at 0.25. The result is always opaque,
// because alpha is not carried over.
QColor Mix(const QColor& a, const QColor& b, double t)
{
    return QColor::fromRgbF(float(a.redF() + (b.redF() - a.redF()) * t),
                            float(a.greenF() + (b.greenF() - a.greenF()) * t),
                            float(a.blueF() + (b.blueF() - a.blueF()) * t));
}

// The eight turbo variants of the arrow, zoom and focus glyphs. DrawContent adds the chevron mark
// beside these when the face is wide and has no label.
bool IsTurbo(Glyph g)
{
    switch (g) {
    case Glyph::LeftTurbo:
    case Glyph::UpTurbo:
    case Glyph::DownTurbo:
    case Glyph::RightTurbo:
    case Glyph::ZoomInTurbo:
    case Glyph::ZoomOutTurbo:
    case Glyph::FocusInTurbo:
    case Glyph::FocusOutTurbo:
        return true;
    default:
        return false;
    }
}

// Accents carry meaning only: green the live link, red recording, amber alarm, blue
// selection (also the hover outline).
QColor AccentOf(const SkinEntry& e)
{
    switch (e.glyph) {
    case Glyph::Link:
    case Glyph::LinkBroken:
        return colour::green;
    case Glyph::Record:
    case Glyph::StopRecord:
        return colour::red;
    case Glyph::Bell:
        return colour::amber;
    default:
        break;
    }
    if (std::string_view(e.label) == "ALARM") return colour::amber;
    return colour::blue;
}

// The colour the whole image is filled with before any drawing. DrawButton also compares it with
// colour::lightBody to tell whether a face sits on the light dialog body.
QColor GroundOf(Face f)
{
    switch (f) {
    case Face::ToolButton:
    case Face::ChannelButton:
    case Face::PanelToggle:
    case Face::KeyButton:
        return colour::band;
    case Face::DialogButton:
    case Face::PlayerButton:
    case Face::BodyIcon:
    case Face::ProgressLeft:
    case Face::ProgressRight:
    case Face::ProgressMiddle:
    case Face::ProgressTick:
        return colour::lightBody;
    case Face::StripIcon:
        return colour::strip;
    default:
        return colour::body;
    }
}

// Colours of one button state. top and bottom are the ends of the face gradient, the bevels are
// the one-pixel lines inside the outline, ink is used for the glyph and text, and shift moves the
// content; only Pressed sets it, to (1, 1).
struct Look {
    QColor outline, top, bottom, bevelTop, bevelBottom, ink;
    QPointF shift;
};

// accent tints only the Hover outline and the two Active states. onLight changes only the Disabled
// outline, which must stand out from a light ground rather than a dark one. For Active the face
// top is Mix(0x4A515A, accent, 0.30): 70 % of the normal top and 30 % accent.
Look LookOf(State s, const QColor& accent, bool onLight)
{
    const QColor top(0x4A, 0x51, 0x5A), bottom(0x37, 0x3D, 0x44);
    switch (s) {
    case State::Hover:
        return {accent,
                QColor(0x5C, 0x64, 0x6E),
                QColor(0x47, 0x4E, 0x56),
                QColor(0x7A, 0x83, 0x8D),
                QColor(0x2A, 0x2E, 0x33),
                QColor(0xFF, 0xFF, 0xFF),
                {}};
    case State::Pressed:
        return {QColor(0x0B, 0x0D, 0x0F),
                QColor(0x23, 0x27, 0x2C),
                QColor(0x2D, 0x32, 0x38),
                QColor(0x14, 0x16, 0x19),
                QColor(0x44, 0x4B, 0x53),
                QColor(0xD2, 0xD7, 0xDC),
                {1, 1}};
    case State::Disabled:
        return {onLight ? QColor(0x9C, 0xA1, 0xA6) : QColor(0x1B, 0x1E, 0x22),
                QColor(0x34, 0x39, 0x3F),
                QColor(0x2F, 0x34, 0x39),
                QColor(0x3B, 0x41, 0x47),
                QColor(0x2A, 0x2E, 0x33),
                QColor(0x68, 0x70, 0x78),
                {}};
    case State::Active:
        return {accent,
                Mix(top, accent, 0.30),
                Mix(bottom, accent, 0.22),
                Mix(QColor(0x64, 0x6C, 0x76), accent, 0.45),
                QColor(0x20, 0x24, 0x28),
                Mix(accent, Qt::white, 0.55),
                {}};
    case State::ActiveHover:
        return {Mix(accent, Qt::white, 0.35),
                Mix(QColor(0x5C, 0x64, 0x6E), accent, 0.38),
                Mix(QColor(0x47, 0x4E, 0x56), accent, 0.28),
                Mix(QColor(0x7A, 0x83, 0x8D), accent, 0.5),
                QColor(0x24, 0x28, 0x2C),
                Mix(accent, Qt::white, 0.75),
                {}};
    // Normal leaves the switch and takes the plain look below. Any value not listed here gets that
    // plain look too.
    case State::Normal:
        break;
    }
    return {QColor(0x10, 0x12, 0x15), top,          bottom, QColor(0x66, 0x6E, 0x78),
            QColor(0x22, 0x26, 0x2A), colour::text, {}};
}

// The radius is clamped at zero because FillFace passes radius - 1 for its inner paths, which goes
// negative when the radius is below one.
QPainterPath Rounded(const QRectF& r, qreal radius)
{
    QPainterPath path;
    path.addRoundedRect(r, std::max<qreal>(radius, 0), std::max<qreal>(radius, 0));
    return path;
}

// A rounded face with one pixel of light over one pixel of dark inside its outline.
void FillFace(QPainter& p, const QRectF& r, qreal radius, const Look& look)
{
    // The layers are drawn from the outside in, and each later one covers most of the one before.
    // That order is what leaves exactly one row of each bevel showing.
    p.save();
    p.setPen(Qt::NoPen);
    p.setBrush(look.outline);
    p.drawPath(Rounded(r, radius));
    // For a 24 x 24 face: the outline shows as a 1-pixel ring, bevelTop shows on row 1 only,
    // bevelBottom shows on row 22 only, and the gradient fills rows 2 to 21.
    const QRectF in = r.adjusted(1, 1, -1, -1);
    p.setBrush(look.bevelTop);
    p.drawPath(Rounded(in, radius - 1));
    p.setBrush(look.bevelBottom);
    p.drawPath(Rounded(in.adjusted(0, 1, 0, 0), radius - 1));
    QLinearGradient g(in.topLeft(), in.bottomLeft());
    g.setColorAt(0, look.top);
    g.setColorAt(1, look.bottom);
    p.setBrush(g);
    p.drawPath(Rounded(in.adjusted(0, 1, 0, -1), radius - 1));
    p.restore();
}

// Pixel size rather than point size keeps the label the same on every screen. Labels are always
// bold.
QFont LabelFont(int px, bool narrow)
{
    QFont f(narrow ? "Liberation Sans Narrow" : "Liberation Sans");
    f.setBold(true);
    f.setPixelSize(px);
    f.setHintingPreference(QFont::PreferFullHinting);
    f.setStyleStrategy(QFont::PreferAntialias);
    return f;
}

// Set when a label had to be drawn wider than its face.
bool g_labelOverflow = false;

// The largest bold face, plain before narrow, that fits the width.
QFont FitLabel(const QString& text, int preferred, qreal width)
{
    // The search goes from the preferred size down to 7 px, trying the plain face and then the
    // narrow one at each size, and returns the first that fits. With preferred 10 the order is 10
    // plain, 10 narrow, 9 plain, and so on. If preferred is below 7, the loop never runs and the
    // label counts as overflowing at once.
    for (int px = preferred; px >= 7; --px) {
        for (bool narrow : {false, true}) {
            const QFont f = LabelFont(px, narrow);
            if (QFontMetricsF(f).horizontalAdvance(text) <= width) return f;
        }
    }
    // Nothing fits, so the label is still drawn at the smallest narrow face and spills over;
    // DrawSkin reports this to its caller through labelFits.
    g_labelOverflow = true;
    return LabelFont(7, true);
}

// Draws the text with its capitals centred on the given point.
void DrawLabel(QPainter& p, const QString& text, const QFont& f, QPointF centre, const QColor& ink)
{
    const QFontMetricsF fm(f);
    // Both coordinates are rounded so the text starts on whole pixels and stays sharp.
    const qreal x = std::round(centre.x() - fm.horizontalAdvance(text) / 2);
    // The baseline sits half a cap height below the centre, so capitals are centred and descenders
    // hang below. With centre y 10 and cap height 7, the baseline is round(13.5) = 14.
    const qreal base = std::round(centre.y() + fm.capHeight() / 2);
    p.setFont(f);
    p.setPen(ink);
    p.drawText(QPointF(x, base), text);
}

// Glyphs are drawn on a 16-unit square mapped onto the box.
class GlyphPen
{
public:
    // Uses the box's shorter side s and centres an s x s square in the box. For a 20 x 12 box: s =
    // 12, scale 0.75, and the origin sits 6 left of and 6 above the centre. The painter state
    // saved here is restored by the destructor.
    GlyphPen(QPainter& p, const QRectF& box, const QColor& ink) : p_(p), ink_(ink)
    {
        const qreal s = std::min(box.width(), box.height());
        scale_ = s / 16.0;
        p_.save();
        p_.translate(box.center().x() - s / 2, box.center().y() - s / 2);
        p_.scale(scale_, scale_);
    }
    // Restoring undoes this pen's transform, pen and brush once it goes out of scope. Copying is
    // deleted so the restore happens exactly once.
    ~GlyphPen() { p_.restore(); }
    GlyphPen(const GlyphPen&) = delete;
    GlyphPen& operator=(const GlyphPen&) = delete;

    // A stroke of the given width in device pixels, never thinner than one pixel.
    void Stroke(qreal px, const QColor* c = nullptr)
    {
        // Pen widths are scaled by the transform, so the device width is divided by the scale. At
        // scale 0.75, 1.6 px becomes about 2.13 units, which draws 1.6 pixels wide. A null colour
        // means the pen's ink.
        QPen pen(c ? *c : ink_, std::max<qreal>(px, 1.0) / scale_, Qt::SolidLine, Qt::RoundCap,
                 Qt::RoundJoin);
        p_.setPen(pen);
        p_.setBrush(Qt::NoBrush);
    }
    void Fill(const QColor* c = nullptr)
    {
        // Removes the pen so filled shapes get no outline that would thicken them.
        p_.setPen(Qt::NoPen);
        p_.setBrush(c ? *c : ink_);
    }
    QPainter& p() { return p_; }
    qreal scale() const { return scale_; }
    const QColor& ink() const { return ink_; }

private:
    QPainter& p_;
    QColor ink_;
    qreal scale_ = 1;
};

QPolygonF Tri(QPointF a, QPointF b, QPointF c)
{
    return QPolygonF({a, b, c});
}

void Triangle(GlyphPen& g, int dir, qreal cx, qreal cy, qreal len, qreal half)
{
    // dir: 0 right, 1 down, 2 left, 3 up; the tip lies len/2 from the centre.
    QPolygonF t = Tri({-len / 2, -half}, {len / 2, 0}, {-len / 2, half});
    // The triangle is built pointing right around the origin, then rotated and moved to (cx, cy).
    // Qt's y axis points down, so +90 degrees turns right into down. With dir 1, the tip lands at
    // (cx, cy + len/2).
    QTransform m;
    m.translate(cx, cy);
    m.rotate(90.0 * dir);
    g.Fill();
    g.p().drawPolygon(m.map(t));
}

void Magnifier(GlyphPen& g, int sign)
{
    // sign > 0 adds a plus, sign < 0 a minus, and 0 leaves a plain lens for Search. The lens is
    // centred at 6.8 with radius 4.6, and the handle starts just outside it at 10.6.
    g.Stroke(1.6);
    g.p().drawEllipse(QPointF(6.8, 6.8), 4.6, 4.6);
    g.Stroke(2.6);
    g.p().drawLine(QPointF(10.6, 10.6), QPointF(14, 14));
    if (sign != 0) {
        g.Stroke(1.4);
        g.p().drawLine(QPointF(4.5, 6.8), QPointF(9.1, 6.8));
        if (sign > 0) g.p().drawLine(QPointF(6.8, 4.5), QPointF(6.8, 9.1));
    }
}

void FocusMark(GlyphPen& g, int sign)
{
    // Four corner brackets, with arms 3.6 units long, sit at 2 and 14. The horizontal bar is
    // always drawn; the vertical bar only when sign > 0, so any other sign reads as minus.
    g.Stroke(1.5);
    const qreal a = 2, b = 14, l = 3.6;
    QPainter& p = g.p();
    p.drawPolyline(QPolygonF({{a, a + l}, {a, a}, {a + l, a}}));
    p.drawPolyline(QPolygonF({{b - l, a}, {b, a}, {b, a + l}}));
    p.drawPolyline(QPolygonF({{b, b - l}, {b, b}, {b - l, b}}));
    p.drawPolyline(QPolygonF({{a + l, b}, {a, b}, {a, b - l}}));
    g.Stroke(1.5);
    p.drawLine(QPointF(5.2, 8), QPointF(10.8, 8));
    if (sign > 0) p.drawLine(QPointF(8, 5.2), QPointF(8, 10.8));
}

// The chevrons that mark a turbo face.
void TurboMark(QPainter& p, const QRectF& box, const QColor& ink)
{
    // Gets its own GlyphPen, so the chevrons are scaled to the mark's box rather than the glyph's
    // box.
    GlyphPen g(p, box, ink);
    g.Stroke(1.4);
    p.drawPolyline(QPolygonF({{3, 3.5}, {7.5, 8}, {3, 12.5}}));
    p.drawPolyline(QPolygonF({{8.5, 3.5}, {13, 8}, {8.5, 12.5}}));
}

void DrawGlyph(QPainter& p, Glyph glyph, const QRectF& box, const QColor& ink, const QColor& accent)
{
    // Every case draws in the 16-unit space of g. Glyph::None and the grids draw nothing here.
    // accent is used only by Record, the StopRecord ring, Bell and the centre of Lens; every other
    // glyph uses ink.
    GlyphPen g(p, box, ink);
    QPainter& q = g.p();
    switch (glyph) {
    case Glyph::None:
        break;
    case Glyph::Minimize:
        g.Fill();
        q.drawRect(QRectF(3.5, 10, 9, 2.4));
        break;
    case Glyph::Fullscreen:
        g.Stroke(1.2);
        q.drawRect(QRectF(3.5, 3.5, 9, 9));
        g.Fill();
        q.drawRect(QRectF(3.5, 3.5, 9, 2.6));
        break;
    case Glyph::Close:
        g.Stroke(1.6);
        q.drawLine(QPointF(4, 4), QPointF(12, 12));
        q.drawLine(QPointF(12, 4), QPointF(4, 12));
        break;
    case Glyph::Power:
        g.Stroke(1.9);
        q.drawArc(QRectF(2.6, 3.4, 10.8, 10.8), 125 * 16, 290 * 16);
        q.drawLine(QPointF(8, 1.8), QPointF(8, 7.6));
        break;
    case Glyph::Link:
        // The links are drawn level and rotated -45 degrees about the centre (8, 8), so they lie
        // on a diagonal. The two rounded rectangles overlap between -1.6 and 1.6. restore returns
        // to the GlyphPen transform.
        q.save();
        q.translate(8, 8);
        q.rotate(-45);
        g.Stroke(1.9);
        q.drawRoundedRect(QRectF(-8, -2.7, 9.6, 5.4), 2.7, 2.7);
        q.drawRoundedRect(QRectF(-1.6, -2.7, 9.6, 5.4), 2.7, 2.7);
        q.restore();
        break;
    case Glyph::LinkBroken:
        // The two halves pulled apart, with the break marked between them.
        q.save();
        q.translate(8, 8);
        q.rotate(-45);
        g.Stroke(1.9);
        q.drawRoundedRect(QRectF(-8.8, -2.7, 6.6, 5.4), 2.7, 2.7);
        q.drawRoundedRect(QRectF(2.2, -2.7, 6.6, 5.4), 2.7, 2.7);
        g.Stroke(1.2);
        q.drawLine(QPointF(0, -3.4), QPointF(0, -6.2));
        q.drawLine(QPointF(0, 3.4), QPointF(0, 6.2));
        q.restore();
        break;
    case Glyph::Bars1:
    case Glyph::Bars2:
    case Glyph::Bars3: {
        // The first level bars are drawn in full ink and the rest in ink at 32 % alpha. All three
        // bars stand on y = 13.5 and grow from 4.5 to 11.5 units tall; Bars2 draws two solid bars
        // and one faint bar.
        const int level = glyph == Glyph::Bars1 ? 1 : glyph == Glyph::Bars2 ? 2 : 3;
        const qreal heights[3] = {4.5, 8, 11.5};
        QColor dim = g.ink();
        dim.setAlphaF(0.32f);
        for (int i = 0; i < 3; ++i) {
            const QRectF bar(2.4 + i * 4.1, 13.5 - heights[i], 3.2, heights[i]);
            g.Fill(i < level ? nullptr : &dim);
            q.drawRect(bar);
        }
        break;
    }
    case Glyph::Contrast: {
        g.Stroke(1.5);
        q.drawEllipse(QPointF(8, 8), 5.6, 5.6);
        g.Fill();
        // Angles are in sixteenths of a degree. Starting at 90 and sweeping -180 runs clockwise
        // from the top to the bottom, so the right half of the ring is filled.
        q.drawPie(QRectF(2.4, 2.4, 11.2, 11.2), 90 * 16, -180 * 16);
        break;
    }
    case Glyph::Sun:
        g.Fill();
        q.drawEllipse(QPointF(8, 8), 3, 3);
        g.Stroke(1.4);
        // Eight rays, 45 degrees apart, run from radius 4.9 to 6.8, leaving a gap around the disc
        // of radius 3.
        for (int i = 0; i < 8; ++i) {
            const double a = i * std::numbers::pi / 4;
            q.drawLine(QPointF(8 + 4.9 * std::cos(a), 8 + 4.9 * std::sin(a)),
                       QPointF(8 + 6.8 * std::cos(a), 8 + 6.8 * std::sin(a)));
        }
        break;
    case Glyph::Droplet: {
        QPainterPath d;
        d.moveTo(8, 1.6);
        d.cubicTo(9.8, 4.6, 12.6, 7.2, 12.6, 10);
        // The arc starts at the right point (12.6, 10) of a circle centred at (8, 10) and sweeps
        // 180 degrees clockwise through the bottom to (3.4, 10).
        d.arcTo(QRectF(3.4, 5.4, 9.2, 9.2), 0, -180);
        d.cubicTo(3.4, 7.2, 6.2, 4.6, 8, 1.6);
        g.Stroke(1.4);
        q.drawPath(d);
        QPainterPath lower;
        lower.addRect(QRectF(0, 9.4, 16, 8));
        g.Fill();
        // Only the part of the drop below y = 9.4 is filled, so the drop reads as half full inside
        // its stroked outline.
        q.drawPath(d.intersected(lower));
        break;
    }
    case Glyph::Camera: {
        QPainterPath body;
        body.addRoundedRect(QRectF(1.6, 4.8, 12.8, 8.8), 1.6, 1.6);
        body.addRect(QRectF(5.4, 3.0, 5.2, 2.4));
        // simplified merges the hump into the body, so the subtraction works on a single outline.
        body = body.simplified();
        QPainterPath lens;
        lens.addEllipse(QPointF(8, 9.2), 3.1, 3.1);
        QPainterPath iris;
        iris.addEllipse(QPointF(8, 9.2), 1.6, 1.6);
        g.Fill();
        // The lens ring is cut out and the iris is put back, which leaves a ring of the face
        // showing between them.
        q.drawPath(body.subtracted(lens).united(iris));
        break;
    }
    case Glyph::Record: {
        g.Fill(&accent);
        q.drawEllipse(QPointF(8, 8), 4.8, 4.8);
        break;
    }
    case Glyph::StopRecord:
        g.Stroke(1.5, &accent);
        q.drawEllipse(QPointF(8, 8), 5.8, 5.8);
        g.Fill();
        q.drawRect(QRectF(5.6, 5.6, 4.8, 4.8));
        break;
    case Glyph::Gear: {
        QPainterPath gear;
        gear.addEllipse(QPointF(8, 8), 5.0, 5.0);
        // Eight teeth, rotated 22.5 degrees off the axes, reach from radius 4.0 to 7.2 and are
        // united with the disc before the hole is cut out.
        for (int i = 0; i < 8; ++i) {
            QPainterPath tooth;
            tooth.addRect(QRectF(-1.35, -7.2, 2.7, 3.2));
            QTransform m;
            m.translate(8, 8);
            m.rotate(45.0 * i + 22.5);
            gear = gear.united(m.map(tooth));
        }
        QPainterPath hole;
        hole.addEllipse(QPointF(8, 8), 2.1, 2.1);
        g.Fill();
        q.drawPath(gear.subtracted(hole));
        break;
    }
    case Glyph::PanelOpen:
    case Glyph::PanelClose: {
        const bool down = glyph == Glyph::PanelOpen;
        g.Stroke(1.9);
        for (qreal y : {4.0, 8.5}) {
            // PanelOpen uses the rows as given, so each chevron points down. PanelClose mirrors
            // them with 16 - y: at y = 4, a = 12 and b = 8.4, so the chevron points up.
            const qreal a = down ? y : 16 - y, b = down ? y + 3.6 : 16 - y - 3.6;
            q.drawPolyline(QPolygonF({{3.6, a}, {8, b}, {12.4, a}}));
        }
        break;
    }
    case Glyph::Right:
        Triangle(g, 0, 8.6, 8, 7.6, 4.8);
        break;
    case Glyph::Down:
        Triangle(g, 1, 8, 8.6, 7.6, 4.8);
        break;
    case Glyph::Left:
        Triangle(g, 2, 7.4, 8, 7.6, 4.8);
        break;
    case Glyph::Up:
        Triangle(g, 3, 8, 7.4, 7.6, 4.8);
        break;
    case Glyph::RightTurbo:
    case Glyph::DownTurbo:
    case Glyph::LeftTurbo:
    case Glyph::UpTurbo: {
        const int dir = glyph == Glyph::RightTurbo  ? 0
                        : glyph == Glyph::DownTurbo ? 1
                        : glyph == Glyph::LeftTurbo ? 2
                                                    : 3;
        const qreal sgn = (dir == 0 || dir == 1) ? 1 : -1;
        // Two triangles sit 3.2 units either side of the centre on the arrow's axis: horizontal
        // for right and left (even dir), vertical for up and down.
        for (qreal off : {-3.2, 3.2}) {
            const qreal o = sgn * off;
            if (dir % 2 == 0)
                Triangle(g, dir, 8 + o, 8, 6.0, 4.6);
            else
                Triangle(g, dir, 8, 8 + o, 6.0, 4.6);
        }
        break;
    }
    case Glyph::Menu:
        g.Stroke(1.7);
        for (qreal y : {4.4, 8.0, 11.6})
            q.drawLine(QPointF(3.4, y), QPointF(12.6, y));
        break;
    case Glyph::Enter:
        g.Stroke(1.7);
        q.drawPolyline(QPolygonF({{12.8, 3.2}, {12.8, 9.4}, {5.6, 9.4}}));
        g.Fill();
        q.drawPolygon(Tri({6.6, 5.6}, {2.4, 9.4}, {6.6, 13.2}));
        break;
    case Glyph::ZoomIn:
    case Glyph::ZoomInTurbo:
        Magnifier(g, 1);
        break;
    case Glyph::ZoomOut:
    case Glyph::ZoomOutTurbo:
        Magnifier(g, -1);
        break;
    case Glyph::Search:
        Magnifier(g, 0);
        break;
    case Glyph::FocusIn:
    case Glyph::FocusInTurbo:
        FocusMark(g, 1);
        break;
    case Glyph::FocusOut:
    case Glyph::FocusOutTurbo:
        FocusMark(g, -1);
        break;
    case Glyph::Plus:
        g.Stroke(1.9);
        q.drawLine(QPointF(3, 8), QPointF(13, 8));
        q.drawLine(QPointF(8, 3), QPointF(8, 13));
        break;
    case Glyph::Minus:
        g.Stroke(1.9);
        q.drawLine(QPointF(3, 8), QPointF(13, 8));
        break;
    case Glyph::Grid2:
    case Glyph::Grid3:
    case Glyph::Grid4:
        break; // drawn on whole pixels by the caller
    case Glyph::Bulb: {
        g.Stroke(1.4);
        QPainterPath b;
        b.moveTo(6, 11.2);
        b.cubicTo(6, 9.4, 3.4, 8.4, 3.4, 5.8);
        b.cubicTo(3.4, 3.2, 5.6, 1.4, 8, 1.4);
        b.cubicTo(10.4, 1.4, 12.6, 3.2, 12.6, 5.8);
        b.cubicTo(12.6, 8.4, 10, 9.4, 10, 11.2);
        b.closeSubpath();
        q.drawPath(b);
        q.drawLine(QPointF(6.2, 13.2), QPointF(9.8, 13.2));
        q.drawLine(QPointF(6.9, 15), QPointF(9.1, 15));
        break;
    }
    case Glyph::Lock: {
        g.Stroke(1.7);
        q.drawArc(QRectF(4.6, 1.8, 6.8, 8.0), 0, 180 * 16);
        q.drawLine(QPointF(4.6, 5.8), QPointF(4.6, 7.4));
        q.drawLine(QPointF(11.4, 5.8), QPointF(11.4, 7.4));
        QPainterPath body;
        body.addRoundedRect(QRectF(3, 7, 10, 7.6), 1.2, 1.2);
        QPainterPath hole;
        hole.addEllipse(QPointF(8, 10.4), 1.3, 1.3);
        g.Fill();
        q.drawPath(body.subtracted(hole));
        break;
    }
    case Glyph::Stop:
        g.Fill();
        q.drawRoundedRect(QRectF(3.6, 3.6, 8.8, 8.8), 1, 1);
        break;
    case Glyph::Rewind:
        Triangle(g, 2, 4.7, 8, 6.2, 5);
        Triangle(g, 2, 10.5, 8, 6.2, 5);
        break;
    case Glyph::Forward:
        Triangle(g, 0, 5.5, 8, 6.2, 5);
        Triangle(g, 0, 11.3, 8, 6.2, 5);
        break;
    case Glyph::Pause:
        g.Fill();
        q.drawRect(QRectF(3.8, 3.2, 3, 9.6));
        q.drawRect(QRectF(9.2, 3.2, 3, 9.6));
        break;
    case Glyph::Play:
        Triangle(g, 0, 8.8, 8, 9.2, 5.6);
        break;
    case Glyph::Prev:
        g.Fill();
        q.drawRect(QRectF(2.6, 3.4, 2, 9.2));
        Triangle(g, 2, 7.6, 8, 5.2, 4.6);
        Triangle(g, 2, 12.2, 8, 5.2, 4.6);
        break;
    case Glyph::Next:
        g.Fill();
        q.drawRect(QRectF(11.4, 3.4, 2, 9.2));
        Triangle(g, 0, 3.8, 8, 5.2, 4.6);
        Triangle(g, 0, 8.4, 8, 5.2, 4.6);
        break;
    case Glyph::Turbo:
        g.Stroke(1.5);
        q.drawPolyline(QPolygonF({{2.4, 3.2}, {7.2, 8}, {2.4, 12.8}}));
        q.drawPolyline(QPolygonF({{8.6, 3.2}, {13.4, 8}, {8.6, 12.8}}));
        break;
    case Glyph::Ptz:
        Triangle(g, 3, 8, 2.6, 4.2, 3.4);
        Triangle(g, 1, 8, 13.4, 4.2, 3.4);
        Triangle(g, 2, 2.6, 8, 4.2, 3.4);
        Triangle(g, 0, 13.4, 8, 4.2, 3.4);
        g.Fill();
        q.drawEllipse(QPointF(8, 8), 1.9, 1.9);
        break;
    case Glyph::Copy: {
        g.Stroke(1.3);
        q.drawRoundedRect(QRectF(2.2, 1.8, 8, 9.6), 0.8, 0.8);
        QPainterPath front;
        front.addRoundedRect(QRectF(5.8, 4.8, 8, 9.6), 0.8, 0.8);
        g.Fill();
        q.drawPath(front);
        break;
    }
    case Glyph::Person: {
        g.Fill();
        q.drawEllipse(QPointF(8, 4.6), 3, 3);
        QPainterPath s;
        s.moveTo(1.8, 16);
        s.cubicTo(1.8, 11, 4.6, 8.8, 8, 8.8);
        s.cubicTo(11.4, 8.8, 14.2, 11, 14.2, 16);
        s.closeSubpath();
        q.drawPath(s);
        break;
    }
    case Glyph::Bell: {
        QPainterPath b;
        b.moveTo(2.4, 12.6);
        b.cubicTo(4.2, 11, 3.8, 9, 4.0, 7.2);
        b.cubicTo(4.2, 3.8, 6, 2.2, 8, 2.2);
        b.cubicTo(10, 2.2, 11.8, 3.8, 12, 7.2);
        b.cubicTo(12.2, 9, 11.8, 11, 13.6, 12.6);
        b.closeSubpath();
        const QColor edge(0x5A, 0x3A, 0x08);
        // A 1-pixel dark edge, since 1 / scale units is one device pixel, around a bell filled
        // with accent. The clapper below uses the same pen and brush.
        q.setPen(QPen(edge, 1.0 / g.scale()));
        q.setBrush(accent);
        q.drawPath(b);
        q.drawEllipse(QPointF(8, 14), 1.6, 1.6);
        break;
    }
    case Glyph::Lens:
        g.Stroke(1.6);
        q.drawEllipse(QPointF(8, 8), 6.2, 6.2);
        // The Lens centre takes the accent; DrawLogo uses this glyph.
        g.Fill(&accent);
        q.drawEllipse(QPointF(8, 8), 3.2, 3.2);
        break;
    }
}

bool IsGrid(Glyph g)
{
    return g == Glyph::Grid2 || g == Glyph::Grid3 || g == Glyph::Grid4;
}

// Split-screen tiles on whole pixels: blurred cells would not read at this size.
void DrawGrid(QPainter& p, Glyph glyph, const QRectF& area, const QColor& ink)
{
    // The smaller side minus a 4-pixel margin is split into n cells with 1-pixel gaps. For a 20 x
    // 20 area with Grid3: span 16, cell (16 - 2) / 3 = 4, size 14, and x0 = round(centre - 7).
    const int n = glyph == Glyph::Grid2 ? 2 : glyph == Glyph::Grid3 ? 3 : 4;
    const int span = int(std::min(area.width(), area.height())) - 4;
    const int cell = (span - (n - 1)) / n;
    const int size = cell * n + (n - 1);
    const int x0 = int(std::round(area.center().x() - size / 2.0));
    const int y0 = int(std::round(area.center().y() - size / 2.0));
    p.save();
    // With antialiasing off, every cell lands exactly on the pixel grid.
    p.setRenderHint(QPainter::Antialiasing, false);
    for (int r = 0; r < n; ++r)
        for (int c = 0; c < n; ++c)
            p.fillRect(x0 + c * (cell + 1), y0 + r * (cell + 1), cell, cell, ink);
    p.restore();
}

// Glyph, label or both, centred in the face's inner area.
void DrawContent(QPainter& p, const SkinEntry& e, const QRectF& inner, const QColor& ink,
                 const QColor& accent, int labelPx)
{
    // Cases are checked in order: grid, label only, glyph only (unless a turbo glyph on a wide
    // face), glyph with turbo mark, and glyph with label.
    const QString label = QString::fromLatin1(e.label);
    const qreal h = inner.height();
    if (IsGrid(e.glyph)) {
        DrawGrid(p, e.glyph, inner, ink);
        return;
    }
    if (e.glyph == Glyph::None) {
        DrawLabel(p, label, FitLabel(label, labelPx, inner.width() - 4), inner.center(), ink);
        return;
    }
    // wide means the width is at least 1.6 times the height, which leaves room for the turbo mark
    // beside the glyph.
    const bool wide = inner.width() >= inner.height() * 1.6;
    // Small faces give the glyph more of their shorter side: 0.92 up to a height of 12, 0.86 up to
    // 16, and 0.74 beyond. A 30 x 20 inner area gives 20 x 0.74 = 14.8.
    qreal gs = std::min(inner.width(), h) * (h <= 12 ? 0.92 : h <= 16 ? 0.86 : 0.74);
    if (e.face == Face::PanelToggle) gs = h * 0.56;
    if (label.isEmpty() && !(IsTurbo(e.glyph) && wide)) {
        DrawGlyph(p, e.glyph, QRectF(inner.center().x() - gs / 2, inner.center().y() - gs / 2, gs, gs), ink,
                  accent);
        return;
    }
    // A glyph with a label or a turbo mark beside it.
    const qreal gap = 2;
    if (label.isEmpty()) {
        // The mark is 72 % of the glyph size. The glyph, gap and mark together are centred, with
        // the left edge rounded to a whole pixel.
        const qreal ms = gs * 0.72;
        const qreal total = gs + gap + ms;
        const qreal x = std::round(inner.center().x() - total / 2);
        DrawGlyph(p, e.glyph, QRectF(x, inner.center().y() - gs / 2, gs, gs), ink, accent);
        TurboMark(p, QRectF(x + gs + gap, inner.center().y() - ms / 2, ms, ms), ink);
        return;
    }
    // Plus and Minus follow their label, and their glyph is capped at 56 % of the height; other
    // glyphs lead and are capped at 70 %.
    const bool labelFirst = e.glyph == Glyph::Plus || e.glyph == Glyph::Minus;
    gs = std::min(gs, h * (labelFirst ? 0.56 : 0.7));
    // The label gets what is left after the glyph, the gap and a 4-pixel margin.
    const QFont f = FitLabel(label, labelPx, inner.width() - gs - gap - 4);
    const qreal tw = QFontMetricsF(f).horizontalAdvance(label);
    const qreal total = tw + gap + gs;
    const qreal x = std::round(inner.center().x() - total / 2);
    const qreal gx = labelFirst ? x + tw + gap : x;
    const qreal tx = labelFirst ? x : x + gs + gap;
    DrawGlyph(p, e.glyph, QRectF(gx, inner.center().y() - gs / 2, gs, gs), ink, accent);
    DrawLabel(p, label, f, QPointF(tx + tw / 2, inner.center().y()), ink);
}

int LabelPixels(const SkinEntry& e)
{
    switch (e.face) {
    case Face::DialogButton:
        return 12;
    case Face::ChannelButton:
        return 12;
    case Face::ToolButton:
        return 10;
    case Face::PlayerButton:
        return 8;
    default:
        // Faces not listed use half their height, kept between 7 and 11 px: height 18 gives 9, and
        // height 30 gives 11.
        return std::clamp(int(e.height * 0.5), 7, 11);
    }
}

void DrawButton(QPainter& p, const SkinEntry& e)
{
    const bool onLight = GroundOf(e.face) == colour::lightBody;
    const QColor accent = AccentOf(e);
    // Hover always uses the blue outline, whatever the entry's own accent is.
    Look look = LookOf(e.state, e.state == State::Hover ? colour::blue : accent, onLight);
    // Toolbar and channel buttons touch their neighbours: keep a gap between the faces.
    const int inset = (e.face == Face::ToolButton || e.face == Face::ChannelButton) ? 1 : 0;
    QRectF r(inset, inset, e.width - 2 * inset, e.height - 2 * inset);
    const qreal m = std::min(r.width(), r.height());
    // The corner radius follows the face's smaller side: 2.5 up to 14 px, 3 up to 20 px, and 4
    // above.
    qreal radius = m <= 14 ? 2.5 : m <= 20 ? 3 : 4;
    if (e.face == Face::PanelToggle) {
        // The panel toggle is inset 2 pixels and becomes a pill whose radius is half its height.
        r = QRectF(2, 2, e.width - 4, e.height - 4);
        radius = r.height() / 2;
    }
    FillFace(p, r, radius, look);
    // The content area skips the outline on the sides and bottom, and one more row at the top for
    // the light bevel. Pressed moves the content down and right by one pixel.
    QRectF inner = r.adjusted(1, 2, -1, -1).translated(look.shift);
    QColor accentInk = accent;
    // A disabled accent fades 60 % toward the disabled face colour; the active states lighten it
    // toward white, and hovering lightens it more.
    if (e.state == State::Disabled)
        accentInk = Mix(accent, QColor(0x34, 0x39, 0x3F), 0.6);
    else if (e.state == State::Active || e.state == State::ActiveHover)
        accentInk = Mix(accent, Qt::white, e.state == State::ActiveHover ? 0.3 : 0.12);
    QColor ink = look.ink;
    // The link glyph keeps a green tint in every state except Disabled, where it falls back to the
    // look's grey ink.
    if (e.glyph == Glyph::Link && e.state != State::Disabled)
        ink = Mix(colour::green, Qt::white, e.state == State::ActiveHover ? 0.4 : 0.2);
    DrawContent(p, e, inner, ink, accentInk, LabelPixels(e));
}

void DrawTitleButton(QPainter& p, const SkinEntry& e)
{
    const bool hover = e.state == State::Hover;
    Look look = LookOf(e.state, colour::blue, false);
    FillFace(p, QRectF(0, 0, e.width, e.height), 2.5, look);
    // Only Hover gets white ink; every other state, Pressed and Active included, draws in the same
    // light grey.
    const QColor ink = hover ? QColor(Qt::white) : QColor(0xC8, 0xCE, 0xD4);
    DrawGlyph(p, e.glyph, QRectF(0.5, 0.5, e.width - 1, e.height - 1), ink, colour::blue);
}

// The status strip: a sunken, light panel so the black status text reads well.
void DrawStrip(QPainter& p, int w, int h)
{
    // The dark top and left edges, with a lighter second top row, over light bottom and right
    // edges make the strip look sunken. The right column is drawn last and takes the top-right
    // pixel.
    p.fillRect(0, 0, w, h, colour::strip);
    p.fillRect(0, 0, w, 1, QColor(0x7C, 0x85, 0x8E));
    p.fillRect(0, 0, 1, h, QColor(0x7C, 0x85, 0x8E));
    p.fillRect(1, 1, w - 2, 1, QColor(0xB6, 0xBE, 0xC5));
    p.fillRect(0, h - 1, w, 1, QColor(0xF0, 0xF3, 0xF5));
    p.fillRect(w - 1, 0, 1, h, QColor(0xF0, 0xF3, 0xF5));
}

void DrawLogo(QPainter& p, QRectF box)
{
    DrawGlyph(p, Glyph::Lens, box, QColor(0xC8, 0xD0, 0xD8), colour::blue);
}

void DrawProgramName(QPainter& p, QPoint at, const QString& name)
{
    // The name starts 20 pixels right of the 15 x 15 logo, with its capitals centred on the logo's
    // middle row, at.y + 7.5.
    DrawLogo(p, QRectF(at.x(), at.y(), 15, 15));
    QFont f = LabelFont(14, false);
    p.setFont(f);
    p.setPen(colour::text);
    const QFontMetricsF fm(f);
    p.drawText(QPointF(at.x() + 20, std::round(at.y() + 7.5 + fm.capHeight() / 2)), name);
}

void HLine(QPainter& p, int x0, int x1, int y, const QColor& c)
{
    // x1 is exclusive: the line covers x0 to x1 - 1.
    p.fillRect(x0, y, x1 - x0, 1, c);
}

void WindowRim(QPainter& p, int w, int h, qreal radius)
{
    p.save();
    p.setPen(QPen(colour::rim, 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel offset puts the 1-pixel stroke on pixel centres, so it covers just the
    // outermost ring of the window.
    p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), radius, radius);
    p.restore();
}

void DrawMainBackground(QPainter& p, const SkinEntry& e)
{
    const bool open = e.face == Face::MainBackgroundPanel;
    // The layout whose closed or open window size equals the entry's size is used; the last match
    // wins. kMainLayouts[0] is the fallback when no size matches.
    const MainLayout* L = &kMainLayouts[0];
    for (const MainLayout& m : kMainLayouts)
        if ((open ? m.windowPanel : m.window).size() == QSize(e.width, e.height)) L = &m;
    const int w = e.width, h = e.height;
    p.fillRect(0, 0, w, h, colour::body);
    // Title bar carrying the program's name.
    DrawProgramName(p, QPoint(9, 6), QString::fromLatin1(e.label));
    HLine(p, 1, w - 1, kTitleBottom, colour::shadow);
    // Panel band behind the channel, power and toolbar buttons.
    p.fillRect(0, kBandTop, w, kBandBottom - kBandTop, colour::band);
    HLine(p, 0, w, kBandTop, colour::rim);
    HLine(p, 0, w, kBandBottom, colour::shadow);
    // Picture well; the painter draws the sunken frame on its edge.
    const QRect v = L->video;
    // QRect right() and bottom() are inclusive, so the well reaches 2 pixels past the picture on
    // each side. For N_VGA the video spans (8, 84) to (711, 563), so the well runs from (6, 82) to
    // (713, 565).
    p.fillRect(QRect(QPoint(v.left() - 2, v.top() - 2), QPoint(v.right() + 2, v.bottom() + 2)),
               QColor(0x08, 0x09, 0x0A));
    // Band below the picture: the key pad's, and the open button's while it is closed.
    const int bandTop = v.bottom() + 4;
    HLine(p, 0, w, bandTop - 1, colour::shadow);
    p.fillRect(0, bandTop, w, h - bandTop, colour::band);
    HLine(p, 0, w, bandTop, colour::rim);
    // The rim is drawn last so nothing covers it.
    WindowRim(p, w, h, 7);
}

// Frame pieces of the dialogs and the player: title, 5-pixel rim, light body inside.
void FramePiece(QPainter& p, const SkinEntry& e)
{
    const int w = e.width, h = e.height;
    const QColor inner(0xB4, 0xB9, 0xBE); // one darker line where the body meets the rim
    // The light body is laid first, so only the rim strips need drawing afterwards.
    p.fillRect(0, 0, w, h, colour::lightBody);
    switch (e.face) {
    case Face::FrameTitle:
    case Face::FrameTitleLeft:
    case Face::FrameTitleRight:
        p.fillRect(0, 0, w, h, colour::body);
        HLine(p, 0, w, 0, colour::rim);
        HLine(p, 0, w, h - 1, colour::shadow);
        // The end pieces of the title add the vertical rim line on their outer side only; it stops
        // above the bottom shadow row.
        if (e.face == Face::FrameTitleLeft) p.fillRect(0, 0, 1, h - 1, colour::rim);
        if (e.face == Face::FrameTitleRight) p.fillRect(w - 1, 0, 1, h - 1, colour::rim);
        break;
    case Face::FrameLeft:
        p.fillRect(0, 0, kFrameRim, h, colour::body);
        p.fillRect(0, 0, 1, h, colour::rim);
        // Column 5 is the first body column. The darker line there marks where the 5-pixel rim
        // ends.
        p.fillRect(kFrameRim, 0, 1, h, inner);
        break;
    case Face::FrameRight:
        p.fillRect(w - kFrameRim, 0, kFrameRim, h, colour::body);
        p.fillRect(w - 1, 0, 1, h, colour::rim);
        p.fillRect(w - kFrameRim - 1, 0, 1, h, inner);
        break;
    case Face::FrameBottom:
        p.fillRect(0, h - kFrameRim, w, kFrameRim, colour::body);
        HLine(p, 0, w, h - 1, colour::rim);
        HLine(p, 0, w, h - kFrameRim - 1, inner);
        break;
    case Face::FrameBottomLeft:
        p.fillRect(0, 0, kFrameRim, h, colour::body);
        p.fillRect(0, h - kFrameRim, w, kFrameRim, colour::body);
        // The corner pieces draw the inner lines before the outer rim lines, so the rim wins where
        // they cross.
        p.fillRect(kFrameRim, 0, 1, h - kFrameRim, inner);
        HLine(p, kFrameRim, w, h - kFrameRim - 1, inner);
        p.fillRect(0, 0, 1, h, colour::rim);
        HLine(p, 0, w, h - 1, colour::rim);
        break;
    case Face::FrameBottomRight:
        p.fillRect(w - kFrameRim, 0, kFrameRim, h, colour::body);
        p.fillRect(0, h - kFrameRim, w, kFrameRim, colour::body);
        p.fillRect(w - kFrameRim - 1, 0, 1, h - kFrameRim, inner);
        HLine(p, 0, w - kFrameRim, h - kFrameRim - 1, inner);
        p.fillRect(w - 1, 0, 1, h, colour::rim);
        HLine(p, 0, w, h - 1, colour::rim);
        break;
    default:
        break;
    }
}

void DrawLoginBackground(QPainter& p, const SkinEntry& e)
{
    const int w = e.width, h = e.height;
    p.fillRect(0, 0, w, h, colour::lightBody);
    // Title bar as in the other dialogs; the dialog writes its version at (200, 6).
    p.fillRect(0, 0, w, kFrameTitle, colour::body);
    // Row 31 is the last row of the 32-pixel title; the shadow there separates it from the body.
    HLine(p, 0, w, kFrameTitle - 1, colour::shadow);
    DrawProgramName(p, QPoint(10, 8), QString::fromLatin1(e.label));
    p.fillRect(0, kFrameTitle, kFrameRim, h, colour::body);
    p.fillRect(w - kFrameRim, kFrameTitle, kFrameRim, h, colour::body);
    p.fillRect(0, h - kFrameRim, w, kFrameRim, colour::body);
    const QColor inner(0xB4, 0xB9, 0xBE);
    p.fillRect(kFrameRim, kFrameTitle, 1, h - kFrameTitle - kFrameRim, inner);
    p.fillRect(w - kFrameRim - 1, kFrameTitle, 1, h - kFrameTitle - kFrameRim, inner);
    HLine(p, kFrameRim, w - kFrameRim, h - kFrameRim - 1, inner);
    // A groove above the row of dialog buttons.
    HLine(p, 14, w - 14, 193, QColor(0xA8, 0xAD, 0xB2));
    HLine(p, 14, w - 14, 194, QColor(0xF6, 0xF6, 0xF6));
    WindowRim(p, w, h, 5);
}

void DrawProgress(QPainter& p, const SkinEntry& e)
{
    const int w = e.width, h = e.height;
    p.fillRect(0, 0, w, h, colour::lightBody);
    if (e.face == Face::ProgressTick) {
        // The slider tick uses the Active blue look on a light ground, with its outline replaced
        // by a darker blue.
        Look look = LookOf(State::Active, colour::blue, true);
        look.outline = QColor(0x1C, 0x3E, 0x6E);
        FillFace(p, QRectF(0, 0, w, h), 1.5, look);
        return;
    }
    // A sunken trough: dark edge on top, fill, light edge at the bottom.
    const QColor edge(0x6E, 0x76, 0x7E), fill(0x34, 0x39, 0x3F), light(0xF6, 0xF6, 0xF6);
    p.fillRect(0, 0, w, 1, edge);
    p.fillRect(0, 1, w, h - 2, fill);
    p.fillRect(0, h - 1, w, 1, light);
    // The left end keeps column 0 and the top pixel of column 1 in the ground colour and fills
    // column 0 with a mid grey, so the trough's end looks rounded.
    if (e.face == Face::ProgressLeft) {
        p.fillRect(0, 0, 1, h, colour::lightBody);
        p.fillRect(1, 0, 1, h - 1, edge);
        p.fillRect(1, 0, 1, 1, colour::lightBody);
        p.fillRect(0, 1, 1, h - 2, QColor(0xA6, 0xAC, 0xB2));
    }
    // The right end mirrors the left, using the light edge colour because light falls on that
    // side.
    if (e.face == Face::ProgressRight) {
        p.fillRect(w - 1, 0, 1, h, colour::lightBody);
        p.fillRect(w - 2, 1, 1, h - 1, light);
        p.fillRect(w - 2, 0, 1, 1, colour::lightBody);
        p.fillRect(w - 1, 1, 1, h - 2, QColor(0xE8, 0xE8, 0xE8));
    }
}

} // namespace

QImage DrawSkin(const SkinEntry& e, bool* labelFits)
{
    // The flag is shared with FitLabel, so it must be cleared before this entry's labels are
    // measured.
    g_labelOverflow = false;
    // RGB32 has no transparency; each pixel is first filled with the ground colour.
    QImage img(e.width, e.height, QImage::Format_RGB32);
    img.fill(GroundOf(e.face));
    QPainter p(&img);
    // Antialiasing is on for all shapes; DrawGrid turns it off only inside its own save and
    // restore.
    p.setRenderHint(QPainter::Antialiasing, true);
    p.setRenderHint(QPainter::TextAntialiasing, true);
    switch (e.face) {
    case Face::MainBackground:
    case Face::MainBackgroundPanel:
        DrawMainBackground(p, e);
        break;
    case Face::StatusStrip:
        DrawStrip(p, e.width, e.height);
        break;
    case Face::StripIcon: {
        const QColor ink(0x2E, 0x34, 0x3A);
        // The glyph box is a square as wide as the entry, starting 1.5 pixels down, so any height
        // beyond the width stays plain strip colour.
        DrawGlyph(p, e.glyph, QRectF(0, 1.5, e.width, e.width), ink, AccentOf(e));
        break;
    }
    case Face::TitleButton:
        DrawTitleButton(p, e);
        break;
    case Face::ToolButton:
    case Face::ChannelButton:
    case Face::PanelToggle:
    case Face::KeyButton:
    case Face::DialogButton:
    case Face::PlayerButton:
        DrawButton(p, e);
        break;
    case Face::BodyIcon:
        // A 1-pixel margin and dark ink keep the icon legible on the light body.
        DrawGlyph(p, e.glyph, QRectF(1, 1, e.width - 2, e.height - 2), QColor(0x2C, 0x31, 0x37),
                  colour::blue);
        break;
    case Face::LoginBackground:
        DrawLoginBackground(p, e);
        break;
    case Face::FrameTitleLeft:
    case Face::FrameTitleRight:
    case Face::FrameTitle:
    case Face::FrameLeft:
    case Face::FrameRight:
    case Face::FrameBottomLeft:
    case Face::FrameBottomRight:
    case Face::FrameBottom:
        FramePiece(p, e);
        break;
    case Face::Logo:
        // The logo is a square as tall as the entry, placed 3 pixels from the left.
        DrawLogo(p, QRectF(3, 0, e.height, e.height));
        break;
    case Face::ProgressLeft:
    case Face::ProgressRight:
    case Face::ProgressMiddle:
    case Face::ProgressTick:
        DrawProgress(p, e);
        break;
    }
    // The painter must end before the image is returned so that all drawing is finished.
    p.end();
    // labelFits is optional; when it is null the overflow result is not reported.
    if (labelFits) *labelFits = !g_labelOverflow;
    return img;
}

} // namespace hxskin
