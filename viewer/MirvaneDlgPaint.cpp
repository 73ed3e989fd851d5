// Painting the window: the skin of the layout, the status line with its
// indicators, the last frame from the back buffer and the sunken frame around it.
#include "viewer/MirvaneDlg.h"

#include "core/AppKernelObject.h"
#include "core/ConnectionSettings.h"
#include "platform/UiBridge.h"
#include "viewer/LineDoubling.h"

#include <QFont>
#include <QFontMetrics>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <mutex>

namespace
{

const QColor kBlack(0, 0, 0);
const QColor kDarkGrey(0x33, 0x33, 0x33);
const QColor kGrey(0x66, 0x66, 0x66);
const QColor kWhite(0xFF, 0xFF, 0xFF);
const QColor kRed(0xFF, 0, 0);
const QColor kBlue(0, 0, 0xFF);
const QColor kCyan(0, 0xFF, 0xFF);

// Arial, 12 pixels high, normal weight, proportional sans serif.
QFont StatusFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPixelSize(12);
    font.setWeight(QFont::Normal);
    font.setStyleHint(QFont::SansSerif, QFont::PreferQuality);
    return font;
}

// Below this a status text squeezed into a narrow strip is no longer readable.
constexpr int kSmallestStatusPixels = 9;
// Between texts of the strip that would otherwise run into each other.
constexpr int kTextGap = 4;

// The status text from `at` (its top-left corner): its lines one under the
// other where the strip holds them all; else joined by spaces on one line, in a
// smaller size where the strip is too narrow for it (the smallest layout is).
// Returns where its first line ends.
int DrawStatusText(QPainter& painter, const QRect& strip, QPoint at, const QString& status)
{
    const QFont font = StatusFont();
    const QFontMetrics metrics(font);
    const int baseline = at.y() + metrics.ascent();
    const int room = strip.right() - 4 - at.x();
    QStringList lines = status.split(QLatin1Char('\n'));
    // The strip's last row is the video frame's border.
    const bool stacked =
        lines.size() > 1 && at.y() + int(lines.size()) * metrics.lineSpacing() <= strip.bottom() &&
        std::all_of(lines.begin(), lines.end(),
                    [&](const QString& line) { return metrics.horizontalAdvance(line) <= room; });
    if (!stacked) lines = QStringList{lines.join(QLatin1Char(' '))};

    QFont used = font;
    while (!stacked && used.pixelSize() > kSmallestStatusPixels &&
           QFontMetrics(used).horizontalAdvance(lines.front()) > room)
        used.setPixelSize(used.pixelSize() - 1);
    painter.setFont(used);
    painter.setPen(kBlack);
    for (qsizetype i = 0; i < lines.size(); ++i)
        painter.drawText(QPoint(at.x(), baseline + int(i) * metrics.lineSpacing()), lines[i]);
    painter.setFont(font);
    return at.x() + QFontMetrics(used).horizontalAdvance(lines.front().trimmed());
}

// A horizontal or vertical line from `from` up to, not including, `to`.
void LineUpTo(QPainter& painter, const QColor& colour, QPoint from, QPoint to)
{
    if (from == to) return;
    const QPoint step((to.x() > from.x()) - (to.x() < from.x()), (to.y() > from.y()) - (to.y() < from.y()));
    painter.setPen(colour);
    painter.drawLine(from, to - step);
}

} // namespace

void CMirvaneDlg::ShowStatusText(const std::string& text)
{
    GateGuard in(m_gate);
    if (!in || m_bFullScreen) return;
    {
        std::lock_guard lock(m_csText);
        m_strStatus = text;
    }
    RunOnUi([this, strip = CurrentLayout().rcStatusBar.ToQRect()] { update(strip); });
}

QRect CMirvaneDlg::FrameTargetRect() const
{
    if (m_bFullScreen && !m_bFullScreenPending) return rect();
    return CurrentLayout().rcVideo.ToQRect();
}

QImage CMirvaneDlg::FrameImage() const
{
    auto* self = const_cast<CMirvaneDlg*>(this);
    std::lock_guard lock(self->m_csDraw);
    self->ResolveField();
    return m_imgFrame.copy();
}

void CMirvaneDlg::ResolveField()
{
    if (!m_field.pending) return;
    m_field.pending = false;
    if (m_imgFrame.size() != QSize(int(m_field.width), int(m_field.outRows))) return;
    InterpolateFieldLinesToRgb32(m_field.rows.data(), m_imgFrame.bits(), size_t(m_imgFrame.bytesPerLine()),
                                 m_field.width, m_field.srcRows, m_field.width, m_field.outRows,
                                 m_field.simd);
}

// The kept field doubled straight into the image the paint draws on, when that
// image is plain 32-bit memory and the whole target lies inside the region to
// paint; else false, and nothing is written.
bool CMirvaneDlg::PaintFieldInto(QPainter& painter, const QRect& target)
{
    QPaintEngine* engine = painter.paintEngine();
    QPaintDevice* device = engine ? engine->paintDevice() : nullptr;
    if (!device || device->devType() != QInternal::Image || painter.hasClipping()) return false;
    auto* image = static_cast<QImage*>(device);
    const QImage::Format format = image->format();
    // Opaque pixels are the same bytes in these three.
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32 &&
        format != QImage::Format_ARGB32_Premultiplied)
        return false;
    // A shared image would be copied by bits(), away from the painter's memory.
    if (!image->isDetached() || image->devicePixelRatio() != 1.0) return false;
    const QTransform& transform = painter.deviceTransform();
    if (transform.type() > QTransform::TxTranslate) return false;
    const QRect placed = transform.mapRect(target);
    if (placed.size() != QSize(int(m_field.width), int(m_field.outRows)) || !image->rect().contains(placed))
        return false;
    const QRegion clip = engine->systemClip();
    if (!clip.isEmpty() && !(QRegion(placed) - clip).isEmpty()) return false;
    const size_t pitch = size_t(image->bytesPerLine());
    uint8_t* to = image->bits() + size_t(placed.top()) * pitch + size_t(placed.left()) * 4;
    return InterpolateFieldLinesToRgb32(m_field.rows.data(), to, pitch, m_field.width, m_field.srcRows,
                                        m_field.width, m_field.outRows, m_field.simd) != 0;
}

void CMirvaneDlg::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    // Full screen shows the picture alone; until its first frame the window keeps its face.
    if (m_bFullScreen && !m_bFullScreenPending) {
        painter.fillRect(rect(), kBlack);
        PaintFrame(painter, rect());
        return;
    }
    const DialogLayoutRow& row = CurrentLayout();
    const LayoutRect& v = row.rcVideo;
    CAppKernelObject* k = g_lpAppKernelObject;
    const bool animation = k && k->f_LoginAnimation;
    bool frameCovers = false;
    if (!animation) {
        std::lock_guard lock(m_csDraw);
        frameCovers = !m_imgFrame.isNull();
    }
    // The frame is opaque and fills the video rectangle, whatever its size: the
    // background and the skin are not drawn under it, and a live frame's repaint,
    // which covers only the video, draws nothing else.
    if (frameCovers && v.ToQRect().contains(event->rect())) {
        PaintFrame(painter, v.ToQRect());
        return;
    }
    painter.save();
    if (frameCovers) painter.setClipRegion(QRegion(rect()).subtracted(v.ToQRect()));
    painter.fillRect(rect(), palette().brush(backgroundRole()));
    PaintSkin(painter, row);
    PaintStatusLine(painter, row);
    painter.restore();

    if (animation) {
        // Black until the first frame, one pixel beyond the video on every side.
        painter.fillRect(QRect(QPoint(v.left - 1, v.top - 1), QPoint(v.right + 1, v.bottom + 1)), kBlack);
    } else {
        PaintFrame(painter, v.ToQRect());
    }
    PaintSunkenFrame(painter, v);
}

void CMirvaneDlg::PaintSkin(QPainter& painter, const DialogLayoutRow& row)
{
    CAppKernelObject* k = g_lpAppKernelObject;
    const unsigned layout = k && k->w_LayoutIndex < kDialogLayoutCount ? k->w_LayoutIndex.load() : 0;
    // Each bitmap is stretched whole into its field; one that did not load is skipped.
    const QImage& background = m_bPanelOpen ? m_hBackgroundPanel[layout] : m_hBackground[layout];
    const QRect field = m_bPanelOpen ? row.rcWindowPanel.ToQRect() : row.rcBackground.ToQRect();
    if (!background.isNull()) painter.drawImage(field, background);
    if (!m_hStatusBar[layout].isNull()) painter.drawImage(row.rcStatusBar.ToQRect(), m_hStatusBar[layout]);
}

void CMirvaneDlg::PaintStatusLine(QPainter& painter, const DialogLayoutRow& row)
{
    CAppKernelObject* k = g_lpAppKernelObject;
    const QFont font = StatusFont();
    const QFontMetrics metrics(font);
    painter.setFont(font);
    // (x, y) is the top-left corner of the text, as the skin's positions are given.
    auto text = [&](int x, int y, const QString& s, const QColor& colour) {
        painter.setPen(colour);
        painter.drawText(QPoint(x, y + metrics.ascent()), s);
    };

    const QRect strip = row.rcStatusBar.ToQRect();
    const int x0 = strip.left();
    const int y0 = strip.top();
    const std::string status = StatusText();
    const std::string stream = StreamText();
    int free =
        DrawStatusText(painter, strip, QPoint(x0 + 5, y0 + 2), QString::fromStdString(status)) + kTextGap;
    // Each text after it stands at its place, or past the one before it where
    // that one reaches further; moved off the strip, it is left out.
    auto next = [&](int place, const QString& s, const QColor& colour) {
        const int x = std::max(place, free);
        const int end = x + metrics.horizontalAdvance(s);
        if (x > place && end > strip.right()) return;
        text(x, y0 + 2, s, colour);
        free = end + kTextGap;
    };
    if (!stream.empty()) next(x0 + 160, QString::fromStdString(stream), kBlack);
    if (k && k->f_ShowGatewayState) {
        if (k->f_GatewayReachable)
            next(x0 + 235, QStringLiteral("GATEWAY OK"), kBlue);
        else
            next(x0 + 230, QStringLiteral("GATEWAY FAIL"), kRed);
    }

    // The indicators belong to the frame-rate text.
    if (status.rfind("FR", 0) == 0) {
        const LayoutRect& icon = row.rcOnlineUserIcon;
        if (!m_hOnlineUserIcon.isNull()) painter.drawImage(icon.ToQRect(), m_hOnlineUserIcon);
        text(icon.right + 4, icon.top + 2, QString::number(k ? k->w_OnlineUserCount.load() : 0), kBlack);
        const uint16_t alarms = m_wAlarmInputs;
        if (alarms != 0) {
            if (!m_hAlarmIcon.isNull()) painter.drawImage(icon.ToQRect().translated(-34, 0), m_hAlarmIcon);
            text(icon.right - 30, icon.top + 2, QString::number(alarms), kRed);
        }
    }

    // The server's last address number, near the top edge.
    int a = 0, b = 0, c = 0, d = 0;
    if (std::sscanf(ServerIPAddress().c_str(), "%d.%d.%d.%d", &a, &b, &c, &d) == 4)
        text(row.wIpTextX, row.wIpTextY, QStringLiteral("IP:%1").arg(d), kCyan);
}

void CMirvaneDlg::PaintFrame(QPainter& painter, const QRect& target)
{
    std::lock_guard lock(m_csDraw);
    if (m_imgFrame.isNull()) return;
    if (m_field.pending && m_imgFrame.size() == target.size() && PaintFieldInto(painter, target)) return;
    ResolveField();
    if (m_imgFrame.size() == target.size())
        painter.drawImage(target.topLeft(), m_imgFrame);
    else
        painter.drawImage(target, m_imgFrame);
}

void CMirvaneDlg::PaintSunkenFrame(QPainter& painter, const LayoutRect& v)
{
    const int l = v.left, t = v.top, r = v.right, b = v.bottom;
    LineUpTo(painter, kBlack, {l - 2, t - 2}, {r + 2, t - 2});
    LineUpTo(painter, kBlack, {l - 2, t - 2}, {l - 2, b + 2});
    LineUpTo(painter, kDarkGrey, {l - 1, t - 1}, {r + 1, t - 1});
    LineUpTo(painter, kDarkGrey, {l - 1, t - 1}, {l - 1, b + 1});
    LineUpTo(painter, kGrey, {r, b}, {r, t - 1});
    LineUpTo(painter, kGrey, {r, b}, {l - 1, b});
    LineUpTo(painter, kWhite, {r + 1, b + 1}, {r + 1, t - 2});
    LineUpTo(painter, kWhite, {r + 1, b + 1}, {l - 2, b + 1});
}
