/*
 * Two small modal dialogs: a PTZ device-number picker and an about box. Each builds its body from
 * a dialog template on the first OnInitDialog, which DoModal runs before exec. The PTZ picker
 * takes its starting number and button layout from the global kernel's currently selected channel.
 * It ends with ID_OK, ID_CANCEL or ID_ESC, and gives its Esc button a tooltip through an event
 * filter.
 */
#include "dialogs/SmallDialogs.h"

#include "core/AppKernelObject.h"
#include "platform/DialogTemplate.h"
#include "platform/Strings.h"

#include <QAbstractButton>
#include <QEvent>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpressionValidator>
#include <QToolTip>

#include <string>

namespace
{

// The channel the kernel's settings select: index 0 for channel 1, else 1.
int CurrentChannelIndex(const CAppKernelObject& k)
{
    // A stored value of 1 gives index 0; any other value, 0 or 2 alike, gives index 1.
    return k.b_SelectedChannel.load() == 1 ? 0 : 1;
}

// The program's icon: a lens in a graphite body, the skin's blue for its glass.
QPixmap ProgramIcon()
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    // The shapes are painted in order, each over the last: the rounded body, the ring, the glass,
    // then an unoutlined highlight.
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x5c, 0x64, 0x6e), 1));
    p.setBrush(QColor(0x20, 0x24, 0x28));
    p.drawRoundedRect(QRectF(1.5, 1.5, 29, 29), 6, 6);
    p.setBrush(QColor(0x3a, 0x40, 0x48));
    p.drawEllipse(QPointF(16, 16), 10, 10);
    p.setBrush(QColor(0x3d, 0x8f, 0xd6));
    p.drawEllipse(QPointF(16, 16), 6, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0xe8, 0xea, 0xed));
    p.drawEllipse(QPointF(13.5, 13.5), 1.8, 1.8);
    return pixmap;
}

} // namespace

CSelectPTZDialog::CSelectPTZDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Select PTZ device"));
}

CSelectPTZDialog::~CSelectPTZDialog() = default;

int CSelectPTZDialog::DoModal()
{
    // Returns -1 without showing the dialog when the template cannot be loaded.
    if (!m_bInitialised && !OnInitDialog()) return -1;
    return exec();
}

bool CSelectPTZDialog::OnInitDialog()
{
    if (m_bInitialised) return true;
    // m_bInitialised is set only after the body loads, so a failed load leaves it false and the
    // next DoModal tries again.
    if (!hx::LoadDialogBody(IDD, this)) return false;
    m_bInitialised = true;
    m_pNumberEdit = hx::DialogControl<QLineEdit>(this, IDC_NUMBER);
    // The validator admits digits only, including empty text, which OnOK then rejects.
    if (m_pNumberEdit)
        m_pNumberEdit->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_pNumberEdit));
    auto* ok = hx::DialogControl<QAbstractButton>(this, IDC_OK);
    auto* cancel = hx::DialogControl<QAbstractButton>(this, IDC_CANCEL);
    auto* esc = hx::DialogControl<QAbstractButton>(this, IDC_ESC);
    if (ok) connect(ok, &QAbstractButton::clicked, this, &CSelectPTZDialog::OnOK);
    if (cancel) connect(cancel, &QAbstractButton::clicked, this, &CSelectPTZDialog::OnCancel);
    if (esc) connect(esc, &QAbstractButton::clicked, this, &CSelectPTZDialog::OnEscButton);

    const CAppKernelObject* k = g_lpAppKernelObject;
    const int channel = k ? CurrentChannelIndex(*k) : 0;
    // With PTZ control off for this channel, Esc is hidden and Cancel is repositioned by the DPI
    // scale; at 1.5 it lands at x 258, y 63, size 147 by 55.
    if (k && k->f_PtzControl[channel].load() == 0) {
        const float scale = k->fl_DpiScale;
        if (cancel) cancel->setGeometry(int(172 * scale), int(42 * scale), int(98 * scale), int(37 * scale));
        if (esc) esc->hide();
    }

    m_hEscButton = esc;
    // Without a kernel, channel 0 is used and the number starts at 1.
    m_nPtzNumber = k ? k->b_PtzNumber[channel] : 1;
    if (esc) esc->installEventFilter(this);
    if (m_pNumberEdit) m_pNumberEdit->setText(QString::number(m_nPtzNumber));
    return true;
}

void CSelectPTZDialog::OnOK()
{
    if (m_pNumberEdit) {
        bool number = false;
        // toInt fails on empty text or digits beyond int range; the dialog then stays open, focus
        // returns to the edit, and m_nPtzNumber keeps its earlier value.
        const int value = m_pNumberEdit->text().toInt(&number);
        if (!number) {
            m_pNumberEdit->setFocus(Qt::OtherFocusReason);
            return;
        }
        m_nPtzNumber = value;
    }
    done(ID_OK);
}

void CSelectPTZDialog::OnCancel()
{
    done(ID_CANCEL);
}

// Escape and the window's close end the dialog with ID_CANCEL, not ID_ESC.
void CSelectPTZDialog::reject()
{
    OnCancel();
}

void CSelectPTZDialog::OnEscButton()
{
    done(ID_ESC);
}

bool CSelectPTZDialog::OnToolTipNeedText(const QWidget* tool, std::string& text) const
{
    if (!tool || tool != m_hEscButton) return false;
    // The request's buffer holds 80 characters.
    text = hx::LoadString(3204).substr(0, 79);
    return true;
}

bool CSelectPTZDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        std::string text;
        // Returning true consumes the event, so Qt's own tooltip handling does not also run for
        // the Esc button.
        if (OnToolTipNeedText(qobject_cast<QWidget*>(watched), text)) {
            auto* help = static_cast<QHelpEvent*>(event);
            QToolTip::showText(help->globalPos(), QString::fromStdString(text),
                               qobject_cast<QWidget*>(watched));
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

CAboutDialog::CAboutDialog(QWidget* parent) : QDialog(parent) {}

CAboutDialog::~CAboutDialog() = default;

int CAboutDialog::DoModal()
{
    if (!m_bInitialised && !OnInitDialog()) return -1;
    return exec();
}

bool CAboutDialog::OnInitDialog()
{
    if (m_bInitialised) return true;
    if (!hx::LoadDialogBody(IDD, this)) return false;
    m_bInitialised = true;
    if (auto* icon = findChild<QLabel*>(QStringLiteral("icon"))) icon->setPixmap(ProgramIcon());
    if (auto* ok = hx::DialogControl<QAbstractButton>(this, 1))
        connect(ok, &QAbstractButton::clicked, this, [this] { done(1); });
    return true;
}
