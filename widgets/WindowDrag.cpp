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
    const auto* mouse = static_cast<const QMouseEvent*>(event);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (mouse->button() == Qt::LeftButton) {
            QWindow* handle = m_pWindow->windowHandle();
            m_bDragging = !(handle && handle->startSystemMove());
            m_offset = mouse->globalPosition().toPoint() - m_pWindow->frameGeometry().topLeft();
        }
        break;
    case QEvent::MouseMove:
        if (m_bDragging && (mouse->buttons() & Qt::LeftButton))
            m_pWindow->move(mouse->globalPosition().toPoint() - m_offset);
        break;
    case QEvent::MouseButtonRelease:
        if (mouse->button() == Qt::LeftButton) m_bDragging = false;
        break;
    default:
        break;
    }
    return false; // the window's own handling follows
}
