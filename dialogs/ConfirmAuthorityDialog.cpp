/*
 * Asks for a user name and password in a dialog built from template 285. After OK it keeps both in
 * two public members, and it overwrites them on Wipe or on destruction. OnOK copies both edits and
 * empties the password edit before ending with ID_OK. The Cancel button and Esc end with
 * ID_CANCEL.
 */
#include "dialogs/ConfirmAuthorityDialog.h"

#include "platform/DialogTemplate.h"
#include "platform/Text.h"

#include <QLineEdit>
#include <QPushButton>

#include <cstring>

void WipeString(std::string& text)
{
    // volatile: the stores must happen although the text is dropped right after.
    volatile char* p = text.data();
    for (size_t i = 0; i < text.size(); ++i)
        p[i] = 0;
    text.clear();
}

CConfirmAuthorityDialog::CConfirmAuthorityDialog(QWidget* parent) : QDialog(parent)
{
    // Without the template both edit pointers stay null, so DoModal returns ID_CANCEL without
    // showing anything.
    if (!hx::LoadDialogBody(IDD, this)) return;
    m_pUserEdit = Edit(IDC_USER_NAME);
    m_pPasswordEdit = Edit(IDC_PASSWORD);
    for (QLineEdit* e : {m_pUserEdit, m_pPasswordEdit})
        if (e) e->setMaxLength(kNameLimit);
    if (m_pPasswordEdit) m_pPasswordEdit->setEchoMode(QLineEdit::Password);
    if (auto* ok = hx::DialogControl<QPushButton>(this, ID_OK)) {
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, this, &CConfirmAuthorityDialog::OnOK);
    }
    if (auto* cancel = hx::DialogControl<QPushButton>(this, ID_CANCEL))
        connect(cancel, &QPushButton::clicked, this, &CConfirmAuthorityDialog::reject);
}

CConfirmAuthorityDialog::~CConfirmAuthorityDialog()
{
    Wipe();
}

QLineEdit* CConfirmAuthorityDialog::Edit(int id) const
{
    return hx::DialogControl<QLineEdit>(this, id);
}

int CConfirmAuthorityDialog::DoModal()
{
    if (!m_pUserEdit || !m_pPasswordEdit) return ID_CANCEL;
    return exec();
}

void CConfirmAuthorityDialog::OnOK()
{
    m_strUserName = m_pUserEdit ? hx::FromQString(m_pUserEdit->text()) : std::string();
    m_strPassword = m_pPasswordEdit ? hx::FromQString(m_pPasswordEdit->text()) : std::string();
    // Clearing the password edit leaves the typed password only in m_strPassword, which Wipe later
    // overwrites.
    if (m_pPasswordEdit) m_pPasswordEdit->clear();
    done(ID_OK);
}

void CConfirmAuthorityDialog::reject()
{
    done(ID_CANCEL);
}

void CConfirmAuthorityDialog::Wipe()
{
    WipeString(m_strUserName);
    WipeString(m_strPassword);
    if (m_pPasswordEdit) m_pPasswordEdit->clear();
}
