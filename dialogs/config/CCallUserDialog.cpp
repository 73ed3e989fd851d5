/*
 * Shows a modal confirmation with the text in m_strUserText, builds its controls from the dialog
 * template on the first run, and returns the id of the button that closed it.
 */
#include "dialogs/config/CCallUserDialog.h"

#include "platform/DialogTemplate.h"

#include <QAbstractButton>
#include <QLabel>

CCallUserDialog::CCallUserDialog(QWidget* parent) : QDialog(parent) {}

CCallUserDialog::~CCallUserDialog() = default;

int CCallUserDialog::DoModal()
{
    if (!OnInitDialog()) return -1;
    return exec();
}

bool CCallUserDialog::OnInitDialog()
{
    // A second DoModal reuses the controls already built, so the buttons are not connected twice.
    if (m_bInitialised) return true;
    if (!hx::LoadDialogBody(IDD, this)) return false;
    m_bInitialised = true;
    if (auto* user = hx::DialogControl<QLabel>(this, IDC_USER)) {
        // Plain text, so a user name is shown exactly as it reads and never taken as rich text.
        user->setTextFormat(Qt::PlainText);
        user->setText(QString::fromStdString(m_strUserText));
    }
    if (auto* ok = hx::DialogControl<QAbstractButton>(this, IDOK))
        connect(ok, &QAbstractButton::clicked, this, [this] { done(IDOK); });
    if (auto* cancel = hx::DialogControl<QAbstractButton>(this, IDCANCEL))
        connect(cancel, &QAbstractButton::clicked, this, [this] { done(IDCANCEL); });
    return true;
}

// QDialog's own reject would end exec with 0, which is neither IDOK (1) nor IDCANCEL (2).
void CCallUserDialog::reject()
{
    done(IDCANCEL);
}
