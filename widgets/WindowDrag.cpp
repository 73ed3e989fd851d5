/*
 * Drags a window by a left press on it: the press asks the platform for a system move, and only
 * when that is refused does the filter follow the mouse itself until the release.
 */
#include "widgets/WindowDrag.h"

#include <QMouseEvent>
#include <QWidget>
#include <QWindow>

CWindowDrag::CWindowDrag(QWidget* window) : QObject(window), m_pWindow(window)
{
    window->installEventFilter(this);
}

bool CWindowDrag::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != m_pWindow) return false;
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease)
        return false;
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    if (type == QEvent::MouseButtonPress && mouse->button() == Qt::LeftButton) {
        QWindow* handle = m_pWindow->windowHandle();
        m_bDragging = !(handle && handle->startSystemMove());
        // Cursor minus frame corner: a press at (300,200) on a frame at (100,50) keeps (200,150),
        // so each move puts the frame at the cursor minus that.
        m_offset = mouse->globalPosition().toPoint() - m_pWindow->frameGeometry().topLeft();
    } else if (type == QEvent::MouseMove && m_bDragging && (mouse->buttons() & Qt::LeftButton)) {
        m_pWindow->move(mouse->globalPosition().toPoint() - m_offset);
    } else if (type == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton) {
        m_bDragging = false;
    }
    return false; // the window's own handling follows
}
