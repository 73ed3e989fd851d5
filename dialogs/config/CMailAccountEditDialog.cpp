/*
 * Runs a modal edit of one address. OnInitDialog builds the template's controls from m_strLabel
 * and m_strAddress, which the caller sets before DoModal. OnOK copies the field back into
 * m_strAddress and closes with ID_OK. Cancel, Esc and a template that does not load give ID_CANCEL
 * and leave m_strAddress as it was.
 */
#include "dialogs/config/CMailAccountEditDialog.h"

#include "core/SystemConfig.h"
#include "dialogs/config/ConfigPage.h"
#include "platform/DialogTemplate.h"
#include "platform/Text.h"

#include <QAbstractButton>
#include <QLabel>
#include <QLineEdit>

CMailAccountEditDialog::CMailAccountEditDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QStringLiteral("Mail Account Edit"));
}

CMailAccountEditDialog::~CMailAccountEditDialog() = default;

int CMailAccountEditDialog::DoModal()
{
    if (!OnInitDialog()) return ID_CANCEL;
    return exec();
}

bool CMailAccountEditDialog::OnInitDialog()
{
    // A second DoModal reuses the built controls, so OK and Cancel are not connected twice.
    if (m_bInitialised) return true;
    if (!hx::LoadDialogBody(IDD, this)) return false;
    m_bInitialised = true;
    if (auto* label = hx::DialogControl<QLabel>(this, IDC_LABEL)) {
        label->setTextFormat(Qt::PlainText);
        label->setText(hx::ToQString(m_strLabel));
    }
    m_pAddress = hx::DialogControl<QLineEdit>(this, IDC_ADDRESS);
    if (m_pAddress) {
        // One character fewer than the stored mail field's size, and only printable ASCII can be
        // typed.
        CConfigPage::LimitText(m_pAddress, int(SysCfg::kMailTextSize) - 1);
        CConfigPage::SetFieldText(m_pAddress, m_strAddress);
    }
    if (auto* ok = hx::DialogControl<QAbstractButton>(this, IDC_OK))
        connect(ok, &QAbstractButton::clicked, this, &CMailAccountEditDialog::OnOK);
    if (auto* cancel = hx::DialogControl<QAbstractButton>(this, IDC_CANCEL))
        connect(cancel, &QAbstractButton::clicked, this, &CMailAccountEditDialog::reject);
    return true;
}

void CMailAccountEditDialog::OnOK()
{
    // The address is taken only here, so Cancel keeps the caller's text.
    if (m_pAddress) m_strAddress = hx::FromQString(m_pAddress->text());
    done(ID_OK);
}

void CMailAccountEditDialog::reject()
{
    done(ID_CANCEL);
}
