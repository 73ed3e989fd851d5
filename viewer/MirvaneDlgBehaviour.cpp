// The window's reactions to mouse and keyboard: dragging the captionless window,
// the size guard while it moves, the events every control passes first, and the
// two ends, the close button and the close message.
#include "viewer/MirvaneDlg.h"

#include "core/AppKernelObject.h"
#include "core/ImmediateExit.h"
#include "core/MainDialogMessages.h"
#include "core/RecordWriterBase.h"
#include "core/Settings.h"
#include "platform/Clock.h"
#include "platform/Sync.h"
#include "platform/Thread.h"
#include "platform/UiBridge.h"
#include "viewer/RecordFileWriter.h"

#include <QChildEvent>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include <algorithm>
#include <mutex>

namespace
{

// How long the close button gives the show thread to finish its frame and end.
constexpr uint32_t kShowThreadGraceMs = 100;

bool IsLeftPress(const QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick)
        return false;
    return static_cast<const QMouseEvent*>(event)->button() == Qt::LeftButton;
}

// Waits until `thread` has ended, at most `ms` of program time, while the GUI
// thread keeps serving: the show thread may be waiting on a GUI call of its frame.
void WaitServingUiForEnd(const hx::ThreadHandle& thread, uint32_t ms)
{
    if (!thread) return;
    hx::Event never(true, false);
    const uint64_t start = hx::Clock::NowMs();
    while (!thread->Ended()) {
        const uint64_t elapsed = hx::Clock::NowMs() - start;
        if (elapsed >= ms) break;
        hx::WaitServingUi(never, uint32_t(std::min<uint64_t>(5, ms - elapsed)));
    }
}

} // namespace

bool CMirvaneDlg::HookBehaviour()
{
    // Mouse moves without a button feed the hot-point cursor.
    setMouseTracking(true);
    connect(&m_btnTitle[2], &QAbstractButton::clicked, this, [this] { DestroyWindow(); });
    // An immediate exit closes the manual recording too, also while the window
    // is being torn down: the destructor takes the call back under the writers'
    // lock only once it has deleted the writer itself.
    SetManualRecordingCloser([this] {
        std::lock_guard lock(CRecordFileWriterBase::Lock());
        delete m_pRecordWriter;
        m_pRecordWriter = nullptr;
    });
    return true;
}

// ---- mouse ----

void CMirvaneDlg::OnMouseMove(const QPoint& point)
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k || k->b_HotPointMode == 1) return;
    k->w_CursorX = static_cast<uint16_t>(point.x());
    k->w_CursorY = static_cast<uint16_t>(point.y());
}

void CMirvaneDlg::OnLButtonDown(const QPoint& point)
{
    if (m_bFullScreen != 1) {
        // As if the caption had been grabbed: the platform moves the window where
        // it can, else the window follows the mouse deltas itself.
        QWindow* window = windowHandle();
        m_bDragging = !(window && window->startSystemMove());
        m_ptDragStart = mapToGlobal(point);
        m_ptDragWindow = geometry().topLeft();
    }
    CAppKernelObject* k = g_lpAppKernelObject;
    if (k && k->b_HotPointMode == 2) PostMessage(Hot_Point_Message, 0, 0);
}

void CMirvaneDlg::OnMoving(QRect& proposed)
{
    const DialogLayoutRow& row = CurrentLayout();
    if (width() == row.rcWindow.Width()) return;
    const LayoutRect& field = m_bPanelOpen ? row.rcWindowPanel : row.rcWindow;
    proposed =
        QRect(geometry().topLeft() + QPoint(field.left, field.top), QSize(field.Width(), field.Height()));
}

void CMirvaneDlg::DragTo(const QPoint& global)
{
    // The proposal keeps the current size, so a drag never resizes by itself.
    QRect proposed(m_ptDragWindow + (global - m_ptDragStart), size());
    OnMoving(proposed);
    if (proposed != geometry()) setGeometry(proposed);
}

void CMirvaneDlg::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) OnLButtonDown(event->position().toPoint());
    event->accept();
}

void CMirvaneDlg::mouseMoveEvent(QMouseEvent* event)
{
    OnMouseMove(event->position().toPoint());
    if (m_bDragging) {
        if (event->buttons() & Qt::LeftButton)
            DragTo(event->globalPosition().toPoint());
        else
            m_bDragging = false;
    }
    QWidget::mouseMoveEvent(event);
}

void CMirvaneDlg::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) m_bDragging = false;
    QWidget::mouseReleaseEvent(event);
}

// ---- what every event passes first ----

bool CMirvaneDlg::PreTranslateMessage(QObject*, QEvent* event)
{
    if (OpenSystemMenuFor(event)) return true;
    // Tool tips need no relay: each control shows its own.
    if (IsLeftPress(event)) {
        CAppKernelObject* k = g_lpAppKernelObject;
        if (k && k->f_AlarmAudioPlaying) {
            k->StopAlarmSound();
            k->f_AlarmAudioPlaying = 0;
        }
        return false; // the click still acts
    }
    if (event->type() != QEvent::KeyPress) return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) return true; // Enter never presses a button
    // Esc goes on to the window's own handling afterwards, which does nothing more.
    if (key == Qt::Key_Escape && m_bFullScreen) LeaveFullScreen();
    return false;
}

bool CMirvaneDlg::event(QEvent* event)
{
    if (PreTranslateMessage(this, event)) return true;
    return QWidget::event(event);
}

bool CMirvaneDlg::eventFilter(QObject* watched, QEvent* event)
{
    // Controls only: a dialog or message box opened over the window keeps its own keys.
    auto* control = qobject_cast<QWidget*>(watched);
    if (control && control != this && !control->isWindow() && control->window() == this)
        return PreTranslateMessage(watched, event);
    return QWidget::eventFilter(watched, event);
}

void CMirvaneDlg::childEvent(QChildEvent* event)
{
    if (event->added() && event->child()->isWidgetType()) event->child()->installEventFilter(this);
    QWidget::childEvent(event);
}

// ---- the two ends ----

int CMirvaneDlg::DestroyWindow()
{
    if (m_bDestroyed) return 0;
    m_bDestroyed = true;
    if (CAppKernelObject* k = g_lpAppKernelObject) {
        // A key that cannot be written is not reported; the window goes all the same.
        WriteSettingFile();
        // No frame may be drawn once the window is gone: the show thread ends first.
        if (k->h_EndofShowImageEvent) k->h_EndofShowImageEvent->Set();
        WaitServingUiForEnd(k->h_ShowImageDataThread, kShowThreadGraceMs);
    }
    // The modal run ends as with a destroyed window; the start-up's clean-up follows.
    EndDialog(-1);
    return 1;
}

void CMirvaneDlg::OnClose()
{
    ExitProcessAtOnce(0);
}

void CMirvaneDlg::closeEvent(QCloseEvent* event)
{
    OnClose();
    // Reached only when the end was intercepted: the window stays.
    event->ignore();
}
