#include "widgets/KdrButton.h"

#include "platform/DialogTemplate.h"
#include "platform/Registry.h"

#include <QEnterEvent>
#include <QFont>
#include <QFontMetrics>
#include <QLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>

#include <algorithm>
#include <atomic>

namespace
{

// A skin file as the callers name it, in the program folder; a null image when
// it cannot be read.
QImage LoadBitmapFile(const char* path)
{
    return path ? hx::LoadProgramBitmap(path) : QImage();
}

// The plain face's colours, after the skin's graphite look.
const QColor kFaceNormal(0x3a, 0x40, 0x48);
const QColor kFaceHover(0x4a, 0x52, 0x5c);
const QColor kFacePressed(0x1b, 0x1e, 0x22);
const QColor kFaceDisabled(0x2a, 0x2e, 0x33);
const QColor kEdge(0x5c, 0x64, 0x6e);
const QColor kEdgeHover(0x3d, 0x8f, 0xd6);
const QColor kLabel(0xe8, 0xea, 0xed);
const QColor kLabelDisabled(0x74, 0x7a, 0x82);

std::atomic<bool> g_bHeldLeaveShowsSelected{false};

} // namespace

void CKdrButton::SetHeldLeaveShowsSelected(bool selected)
{
    g_bHeldLeaveShowsSelected = selected;
}

CKdrButton::CKdrButton(QWidget* parent) : QAbstractButton(parent)
{
    // Hover starts on a move inside, as with the skin's other controls.
    setMouseTracking(true);
}

CKdrButton::~CKdrButton() = default;

bool CKdrButton::ReplaceControl(QWidget* control)
{
    if (!control || control == this) return false;
    QWidget* parent = control->parentWidget();
    setParent(parent);
    setGeometry(control->geometry());
    setObjectName(control->objectName());
    setToolTip(control->toolTip());
    if (auto* button = qobject_cast<QAbstractButton*>(control)) setText(button->text());
    setEnabled(!control->testAttribute(Qt::WA_ForceDisabled));
    setFocusPolicy(control->focusPolicy());
    if (parent) {
        stackUnder(control);
        QWidget::setTabOrder(control, this);
        if (parent->layout()) parent->layout()->replaceWidget(control, this);
    }
    setVisible(!control->isHidden());
    delete control;
    return true;
}

int CKdrButton::LoadButtonBitmap(const char* flatPath, const char* focusPath, const char* selectedPath,
                                 uint16_t style)
{
    const char* paths[3] = {flatPath, focusPath, selectedPath};
    QImage loaded[3];
    int ok = 1;
    for (int i = 0; i < 3 && ok; ++i) {
        loaded[i] = LoadBitmapFile(paths[i]);
        if (loaded[i].isNull()) ok = 0;
    }
    m_hFlatBitmap = loaded[0];
    m_hFocusBitmap = loaded[1];
    m_hSelectedBitmap = loaded[2];
    if (ok) m_wStyle = style;
    Redraw(false);
    return ok;
}

int CKdrButton::LoadButtonBitmap(const std::string& flatPath, const std::string& focusPath,
                                 const std::string& selectedPath, uint16_t style)
{
    return LoadButtonBitmap(flatPath.c_str(), focusPath.c_str(), selectedPath.c_str(), style);
}

int CKdrButton::LoadButtonBitmap(uint16_t count, const char* const* paths, uint16_t style)
{
    std::vector<QImage> normal(count);
    std::vector<QImage> hover(count);
    int ok = 1;
    for (uint16_t i = 0; i < count && ok; ++i) {
        normal[i] = LoadBitmapFile(paths ? paths[2 * i] : nullptr);
        if (normal[i].isNull()) {
            ok = 0;
            break;
        }
        hover[i] = LoadBitmapFile(paths[2 * i + 1]);
        if (hover[i].isNull()) ok = 0;
    }
    m_phStateBitmaps = std::move(normal);
    m_phStateHoverBitmaps = std::move(hover);
    m_wImageCount = count;
    // A reload with fewer states must not leave the current one past the end.
    if (m_wImageIndex >= count) m_wImageIndex = 0;
    if (ok) m_wStyle = style;
    Redraw(false);
    return ok;
}

int CKdrButton::SetState(uint16_t n)
{
    if (m_wImageCount == 0) return 0;
    if (n < m_wImageCount) m_wImageIndex = n;
    Redraw(true);
    return 1;
}

int CKdrButton::NextState()
{
    const uint16_t next = m_wImageIndex + 1;
    m_wImageIndex = next < m_wImageCount ? next : 0;
    Redraw(true);
    return 1;
}

int CKdrButton::ToggleState()
{
    m_bFlat ^= 1;
    m_bLeftWhileHeld = false;
    Redraw(true);
    return 1;
}

int CKdrButton::SetPressed()
{
    SetState(1);
    return 1;
}

int CKdrButton::SetReleased()
{
    SetState(0);
    return 1;
}

bool CKdrButton::HasHoverFace(uint16_t style)
{
    return style == STYLE_HOVER || style == STYLE_CYCLE || style == STYLE_PUSH_HOVER || style == STYLE_MULTI;
}

void CKdrButton::Redraw(bool normalFace)
{
    if (normalFace) m_bShowingHover = false;
    update();
}

void CKdrButton::paintEvent(QPaintEvent*)
{
    QImage face;
    QImage fallback; // the normal face, for a hover or pressed face that did not load
    // The face last shown stays across a repaint, the hover face too: here the
    // platform repaints a button for many reasons of its own (exposure, a parent's
    // repaint), and a hover face that dropped at each of them would flicker.
    bool hover = m_bShowingHover;
    bool pressed = false;
    const uint16_t index = m_wImageIndex;
    if (m_wStyle == STYLE_CYCLE || m_wStyle == STYLE_MULTI) {
        if (index < m_wImageCount) {
            fallback = m_phStateBitmaps[index];
            face = hover ? m_phStateHoverBitmaps[index] : fallback;
        }
    } else {
        // Held wins over hover: a push button shows its selected face while held,
        // unless it was left meanwhile and the flat face stands in.
        pressed = m_bFlat == 0 && !m_bLeftWhileHeld;
        hover = hover && !pressed && (m_wStyle == STYLE_HOVER || m_wStyle == STYLE_PUSH_HOVER);
        fallback = m_hFlatBitmap;
        face = pressed ? m_hSelectedBitmap : hover ? m_hFocusBitmap : fallback;
    }
    if (face.isNull()) face = fallback;

    QPainter painter(this);
    if (face.isNull()) {
        DrawPlainFace(painter, hover, pressed);
        return;
    }
    // Straight copy from the top-left corner, no scaling: the skin is drawn to size.
    painter.drawImage(0, 0, face, 0, 0, std::min(width(), face.width()), std::min(height(), face.height()));
}

void CKdrButton::DrawPlainFace(QPainter& painter, bool hover, bool pressed)
{
    const bool enabled = isEnabled();
    QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    if (pressed) box.adjust(1, 1, 0, 0);
    const qreal radius = std::clamp(std::min(box.width(), box.height()) / 4.0, 1.0, 4.0);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(hover && enabled ? kEdgeHover : kEdge);
    painter.setBrush(!enabled ? kFaceDisabled : pressed ? kFacePressed : hover ? kFaceHover : kFaceNormal);
    painter.drawRoundedRect(box, radius, radius);

    QString label = text().isEmpty() ? toolTip() : text();
    label = label.section(QLatin1Char('\n'), 0, 0).trimmed();
    if (label.isEmpty()) return;
    const QRect area = box.toAlignedRect().adjusted(2, 0, -2, 0);
    QFont font(QStringLiteral("Liberation Sans"));
    font.setBold(true);
    // The whole label, else its first word, in the largest size that fits; on the
    // smallest faces as many letters as fit.
    static const QRegularExpression kWordEnd(QStringLiteral("[\\s/]"));
    const QString word = label.section(kWordEnd, 0, 0);
    QString shown;
    for (const QString& candidate : {label, word}) {
        for (int px = std::clamp(height() * 9 / 20, 7, 12); px >= 7 && shown.isEmpty(); --px) {
            font.setPixelSize(px);
            if (QFontMetrics(font).horizontalAdvance(candidate) <= area.width()) shown = candidate;
        }
        if (!shown.isEmpty()) break;
    }
    if (shown.isEmpty()) {
        const QFontMetrics metrics(font);
        for (qsizetype n = word.size(); n > 1 && shown.isEmpty(); --n)
            if (metrics.horizontalAdvance(word.left(n)) <= area.width()) shown = word.left(n);
        if (shown.isEmpty()) shown = word.left(1);
    }
    painter.setFont(font);
    painter.setPen(enabled ? kLabel : kLabelDisabled);
    painter.drawText(area, Qt::AlignCenter, shown);
}

void CKdrButton::MouseAt(const QPoint& pos)
{
    if (m_bMouseInside || !isEnabled() || !HasHoverFace(m_wStyle)) return;
    if (pos.x() < 0 || pos.y() < 0 || pos.x() > width() - 1 || pos.y() > height() - 1) return;
    m_bMouseInside = 1;
    m_bShowingHover = true;
    m_bLeftWhileHeld = false;
    update();
}

void CKdrButton::MouseLeft()
{
    if (!m_bMouseInside || !HasHoverFace(m_wStyle)) return;
    m_bMouseInside = 0;
    // Left while held: the flat face, or in the player the selected one, as m_bFlat says.
    if (m_wStyle == STYLE_PUSH_HOVER && m_bFlat == 0 && !g_bHeldLeaveShowsSelected) m_bLeftWhileHeld = true;
    Redraw(true);
}

void CKdrButton::mouseMoveEvent(QMouseEvent* event)
{
    QAbstractButton::mouseMoveEvent(event);
    const QPoint pos = event->position().toPoint();
    // While held the moves stay the button's and no leave comes until the
    // release: a move outside is the mouse leaving.
    if (!rect().contains(pos))
        MouseLeft();
    else
        MouseAt(pos);
    // The button's moves are its own, as a child window's would be.
    event->accept();
}

void CKdrButton::enterEvent(QEnterEvent* event)
{
    QAbstractButton::enterEvent(event);
    MouseAt(event->position().toPoint());
}

void CKdrButton::leaveEvent(QEvent* event)
{
    MouseLeft();
    QAbstractButton::leaveEvent(event);
}

void CKdrButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const uint16_t style = m_wStyle;
        if (style == STYLE_PUSH || style == STYLE_PUSH_HOVER) {
            if (m_bFlat == 1) ToggleState();
        } else if (style == STYLE_CYCLE) {
            // Before the click reaches the owner, so its handler sees the new state.
            NextState();
        }
    }
    QAbstractButton::mousePressEvent(event);
}

void CKdrButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        const uint16_t style = m_wStyle;
        if ((style == STYLE_PUSH || style == STYLE_PUSH_HOVER) && m_bFlat == 0) ToggleState();
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void CKdrButton::hideEvent(QHideEvent* event)
{
    // No leave may follow once hidden: do not keep a hover face for the next show.
    MouseLeft();
    QAbstractButton::hideEvent(event);
}

void CKdrButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::EnabledChange && !isEnabled()) MouseLeft();
    QAbstractButton::changeEvent(event);
}

CKdrButton* ReplaceWithButton(QWidget* dialog, int id)
{
    QWidget* control = hx::DialogControl(dialog, id);
    if (!control) return nullptr;
    auto* button = new CKdrButton;
    button->ReplaceControl(control);
    return button;
}

CKdrButton* ButtonWithId(std::span<CKdrButton* const> buttons, int id)
{
    const QString name = QString::number(id);
    for (CKdrButton* b : buttons)
        if (b && b->objectName() == name) return b;
    return nullptr;
}
