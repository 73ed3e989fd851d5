/*
 * Runs a frameless modal dialog that animates a connecting label and polls the kernel object's
 * login-finished event. It closes itself once the login is over, and ends the whole process on
 * timeout or Cancel. Its two timers live in m_timers and count in program time. SetTimer and
 * KillTimer only mark them; RunDueTimers, driven by one QTimer pump, calls OnTimer for each due
 * timer and rearms the pump for the nearest next one. OnInitDialog must run first and start the
 * timers; DoModal calls it once.
 */
#include "dialogs/ConnectingDialog.h"

#include "core/AppKernelObject.h"
#include "core/ImmediateExit.h"
#include "core/MessageIds.h"
#include "platform/Clock.h"
#include "platform/DialogTemplate.h"
#include "platform/MessageBox.h"
#include "platform/Strings.h"
#include "platform/Sync.h"

#include <QAbstractButton>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace
{

// Shared by every connecting dialog of the run; the user-interface thread's only.
int g_iDotCounter = 1;
// The dot count runs 1 to 11 and then starts over, so with a tick every 100 ms a full cycle takes
// 1.1 s.
constexpr int kMaxDots = 11;

// The dialog's icon: a camera with the arcs of a link.
QPixmap ConnectingIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x20, 0x24, 0x28), 1.5));
    p.setBrush(QColor(0x3a, 0x40, 0x48));
    p.drawRoundedRect(QRectF(3, 12, 18, 13), 2.5, 2.5);
    p.setBrush(QColor(0x3d, 0x8f, 0xd6));
    p.drawEllipse(QPointF(12, 18.5), 4, 4);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(QColor(0x3d, 0x8f, 0xd6), 2, Qt::SolidLine, Qt::RoundCap));
    for (int r : {5, 9})
        p.drawArc(QRectF(22 - r, 10 - r, 2 * r, 2 * r), 0 * 16, 90 * 16);
    return pixmap;
}

} // namespace

CConnectingDialog::CConnectingDialog(QWidget* parent) : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint)
{
    setWindowTitle(QStringLiteral("Halvex"));
    // Both timers start inactive, so the pump does nothing until SetTimer arms one.
    m_timers[0] = {TIMER_ANIMATE, 0, 0, false};
    m_timers[1] = {TIMER_TIMEOUT, 0, 0, false};
    m_pPump = new QTimer(this);
    connect(m_pPump, &QTimer::timeout, this, &CConnectingDialog::RunDueTimers);
}

CConnectingDialog::~CConnectingDialog() = default;

int CConnectingDialog::DotCounter()
{
    return g_iDotCounter;
}

int CConnectingDialog::DoModal()
{
    // A failed template load ends with -1 and no window shown.
    if (!m_bInitialised && !OnInitDialog()) return -1;
    return exec();
}

bool CConnectingDialog::OnInitDialog()
{
    // Repeated calls keep the first controls and do not restart the timers.
    if (m_bInitialised) return true;
    QWidget* form = hx::LoadDialogTemplate(IDD, this);
    if (!form) return false;
    m_bInitialised = true;
    form->move(0, 0);
    setFixedSize(form->size());
    m_pLabel = hx::DialogControl<QLabel>(this, IDC_LABEL);
    const QPixmap icon = ConnectingIcon();
    for (const char* name : {"icon_left", "icon_right"})
        if (auto* label = findChild<QLabel*>(QLatin1String(name))) label->setPixmap(icon);
    if (auto* cancel = hx::DialogControl<QAbstractButton>(this, IDC_CANCEL))
        connect(cancel, &QAbstractButton::clicked, this, &CConnectingDialog::OnCancelButton);

    SetTimer(TIMER_ANIMATE, kAnimateMs);
    SetTimer(TIMER_TIMEOUT, kTimeoutMs);
    return true;
}

void CConnectingDialog::OnTimer(uint32_t nIDEvent)
{
    if (nIDEvent == TIMER_ANIMATE) {
        // The text is string 3029 followed by the current dot count, e.g. three dots when the
        // counter is 3. The counter then advances, wrapping from 11 to 1.
        const QString text =
            QString::fromStdString(hx::LoadString(3029)) + QString(g_iDotCounter, QLatin1Char('.'));
        if (m_pLabel) m_pLabel->setText(text);
        g_iDotCounter = g_iDotCounter >= kMaxDots ? 1 : g_iDotCounter + 1;
        CAppKernelObject* k = g_lpAppKernelObject;
        const hx::EventHandle finished = k ? k->h_FinishLoginEvent : nullptr;
        // The wait blocks the GUI thread for up to 10 ms per tick. A null kernel object or event
        // simply skips the check.
        if (finished && hx::WaitFor(finished, kLoginPollMs) == hx::WAIT_SIGNALLED) m_bLoginFinished = 1;
    } else if (nIDEvent == TIMER_TIMEOUT) {
        // Neither timer may fire again behind the message box.
        KillTimer(TIMER_ANIMATE);
        KillTimer(TIMER_TIMEOUT);
        hx::ShowMessage(Msg::ServerNotDetected);
        ExitProcessAtOnce(0);
        done(0); // only when the end was intercepted
        return;
    }
    repaint();
    // This is checked only after animation ticks, so the dialog closes at most one tick after the
    // login event is seen.
    if (m_bLoginFinished) {
        KillTimer(TIMER_ANIMATE);
        KillTimer(TIMER_TIMEOUT);
        done(0);
    }
}

void CConnectingDialog::OnCancelButton()
{
    KillTimer(TIMER_ANIMATE);
    KillTimer(TIMER_TIMEOUT);
    ExitProcessAtOnce(0);
    done(0); // only when the end was intercepted
}

void CConnectingDialog::reject()
{
    KillTimer(TIMER_ANIMATE);
    KillTimer(TIMER_TIMEOUT);
    done(2);
}

bool CConnectingDialog::TimerActive(uint32_t nIDEvent) const
{
    // Unknown ids count as inactive.
    for (const ProgramTimer& t : m_timers)
        if (t.id == nIDEvent) return t.active;
    return false;
}

void CConnectingDialog::SetTimer(uint32_t id, uint32_t ms)
{
    for (ProgramTimer& t : m_timers) {
        if (t.id != id) continue;
        t.intervalMs = ms;
        t.dueMs = hx::Clock::NowMs() + ms;
        t.active = true;
    }
    // Running the due timers at once starts the pump. A zero interval would fire the timer here,
    // before SetTimer returns.
    RunDueTimers();
}

void CConnectingDialog::KillTimer(uint32_t id)
{
    for (ProgramTimer& t : m_timers)
        if (t.id == id) t.active = false;
}

void CConnectingDialog::RunDueTimers()
{
    const uint64_t now = hx::Clock::NowMs();
    for (ProgramTimer& t : m_timers) {
        if (!t.active || now < t.dueMs) continue;
        // Ticks missed while the thread was busy come as one, as with any window timer.
        t.dueMs = now + t.intervalMs;
        OnTimer(t.id);
    }
    // The next look comes when the nearest timer is due in real time, at most 10 ms away.
    uint64_t nearest = UINT64_MAX;
    for (const ProgramTimer& t : m_timers)
        if (t.active) nearest = std::min(nearest, t.dueMs);
    // With no active timer the pump stops, so nothing runs until SetTimer is called again.
    if (nearest == UINT64_MAX) {
        m_pPump->stop();
        return;
    }
    const uint64_t after = hx::Clock::NowMs();
    const double waitProgram = nearest > after ? double(nearest - after) : 0.0;
    // Program milliseconds become real ones by dividing by the clock's scale and rounding up, then
    // are held between 1 and 10 ms. With a scale of 1, 35 ms to go gives a 10 ms wait and 0.3 ms
    // gives 1 ms.
    const int waitReal = int(std::clamp(std::ceil(waitProgram / hx::Clock::Scale()), 1.0, 10.0));
    m_pPump->start(waitReal);
}

void CConnectingDialog::paintEvent(QPaintEvent* event)
{
    QDialog::paintEvent(event);
    // The modal frame, drawn since the window has no system frame.
    QPainter p(this);
    const QRect r = rect();
    // Light top and left, shadow bottom and right, then a second ring one pixel in with midlight
    // and dark, give a raised two-pixel border.
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(palette().color(QPalette::Shadow));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
    p.setPen(palette().color(QPalette::Midlight));
    p.drawLine(r.topLeft() + QPoint(1, 1), r.topRight() + QPoint(-1, 1));
    p.drawLine(r.topLeft() + QPoint(1, 1), r.bottomLeft() + QPoint(1, -1));
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(r.bottomLeft() + QPoint(1, -1), r.bottomRight() + QPoint(-1, -1));
    p.drawLine(r.topRight() + QPoint(-1, 1), r.bottomRight() + QPoint(-1, -1));
}
