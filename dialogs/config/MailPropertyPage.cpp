#include "dialogs/config/MailPropertyPage.h"

MailPropertyPage::MailPropertyPage(MySystemDialog* sheet) : CConfigPage(sheet, IDD, QStringLiteral("Mail")) {}

MailPropertyPage::~MailPropertyPage() = default;

bool MailPropertyPage::OnInitDialog()
{
    return true;
}

bool MailPropertyPage::UpdateData(bool)
{
    return true;
}

void MailPropertyPage::OnAdd() {}
void MailPropertyPage::OnDelete() {}
void MailPropertyPage::OnEdit() {}
void MailPropertyPage::OnVerifyYes() {}
void MailPropertyPage::OnVerifyNo() {}

std::string MailPropertyPage::AddressText(int) const
{
    return {};
}
