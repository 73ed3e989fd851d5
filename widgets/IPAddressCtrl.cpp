/*
 * An IPv4 address entry built from four line edits separated by three dot labels, each edit
 * limited to a value of 0 to 255. The first field is the address's highest byte. A third digit or
 * a "." moves focus to the next field, and Arrange lays the children out again on each resize.
 */
#include "widgets/IPAddressCtrl.h"

#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>

namespace
{

// 0 to 255 without leading zeros beyond one digit.
const QRegularExpression& OctetPattern()
{
    // The empty match lets a field be cleared; "256" and "05" are rejected while typing.
    static const QRegularExpression re(QStringLiteral("^(25[0-5]|2[0-4][0-9]|1[0-9][0-9]|[1-9]?[0-9])?$"));
    return re;
}

} // namespace

CIPAddressCtrl::CIPAddressCtrl(QWidget* parent) : QWidget(parent)
{
    for (int i = 0; i < 4; ++i) {
        auto* f = new QLineEdit(this);
        f->setObjectName(QStringLiteral("octet%1").arg(i));
        f->setAlignment(Qt::AlignCenter);
        f->setMaxLength(3);
        f->setValidator(new QRegularExpressionValidator(OctetPattern(), f));
        f->installEventFilter(this);
        m_fields[i] = f;
        if (i < 3) {
            // The last field has nowhere to move on to.
            connect(f, &QLineEdit::textEdited, this, [this, i](const QString& t) {
                // A full octet moves on, as typing an address expects.
                if (t.size() == 3) m_fields[i + 1]->setFocus(Qt::TabFocusReason);
            });
        }
    }
    for (int i = 0; i < 3; ++i) {
        auto* dot = new QLabel(QStringLiteral("."), this);
        dot->setObjectName(QStringLiteral("dot%1").arg(i));
        dot->setAlignment(Qt::AlignCenter);
    }
    setFocusProxy(m_fields[0]);
    Arrange();
}

void CIPAddressCtrl::SetAddress(uint32_t address)
{
    // 0xC0A80001 fills 192, 168, 0 and 1.
    for (int i = 0; i < 4; ++i)
        m_fields[i]->setText(QString::number((address >> (24 - 8 * i)) & 0xFF));
}

int CIPAddressCtrl::GetAddress(uint32_t& address) const
{
    address = 0;
    int filled = 0;
    for (int i = 0; i < 4; ++i) {
        const QString t = m_fields[i]->text();
        if (!t.isEmpty()) ++filled;
        // A blank field counts as 0: "10", "", "", "1" give 0x0A000001 with 2 filled.
        address |= (t.toUInt() & 0xFF) << (24 - 8 * i);
    }
    return filled;
}

uint32_t CIPAddressCtrl::Address() const
{
    uint32_t a = 0;
    GetAddress(a);
    return a;
}

bool CIPAddressCtrl::IsBlank() const
{
    uint32_t a = 0;
    // Blank means no field holds text, which differs from an address of 0.0.0.0.
    return GetAddress(a) == 0;
}

void CIPAddressCtrl::ClearAddress()
{
    for (QLineEdit* f : m_fields)
        f->clear();
}

void CIPAddressCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Arrange();
}

bool CIPAddressCtrl::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        for (int i = 0; i < 3; ++i) {
            // "." moves to the next octet.
            if (watched == m_fields[i] && key->text() == QStringLiteral(".")) {
                // A "." is always swallowed, and in an empty field it does not move the focus.
                if (!m_fields[i]->text().isEmpty()) m_fields[i + 1]->setFocus(Qt::TabFocusReason);
                return true;
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

void CIPAddressCtrl::Arrange()
{
    const int dotWidth = 6;
    const int w = width(), h = height();
    // A width of 100 gives fields of (100 - 18) / 4 = 20; the leftover pixels stay unused on the
    // right.
    const int fieldWidth = (w - 3 * dotWidth) / 4;
    int x = 0;
    for (int i = 0; i < 4; ++i) {
        m_fields[i]->setGeometry(x, 0, fieldWidth, h);
        x += fieldWidth;
        if (i < 3) {
            // The dots are found by the object names given in the constructor.
            if (auto* dot = findChild<QLabel*>(QStringLiteral("dot%1").arg(i)))
                dot->setGeometry(x, 0, dotWidth, h);
            x += dotWidth;
        }
    }
}
