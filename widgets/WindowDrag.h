#pragma once
// The drag of a captionless skinned window: a left press anywhere on its body
// moves it as a press on a title bar would. The window manager moves it where
// it can; elsewhere the window follows the mouse itself.
#include <QObject>
#include <QPoint>

class QWidget;

class CWindowDrag : public QObject
{
public:
    // Watches the mouse events that reach `window` itself, children's unused ones included.
    explicit CWindowDrag(QWidget* window);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_pWindow;
    bool m_bDragging = false;
    QPoint m_offset;
};
