#include "dialogs/config/AccountPropertyPage.h"

AccountPropertyPage::AccountPropertyPage(MySystemDialog* sheet)
    : CConfigPage(sheet, IDD, QStringLiteral("Account "))
{
}

AccountPropertyPage::~AccountPropertyPage() = default;

bool AccountPropertyPage::OnInitDialog()
{
    return true;
}

bool AccountPropertyPage::UpdateData(bool)
{
    return true;
}

bool AccountPropertyPage::OnKillActive()
{
    return UpdateData(true);
}

void AccountPropertyPage::OnAdd() {}
void AccountPropertyPage::OnDelete() {}
void AccountPropertyPage::OnEdit() {}
void AccountPropertyPage::OnOK() {}
void AccountPropertyPage::OnExit() {}
void AccountPropertyPage::OnChangeMaxUsers() {}
