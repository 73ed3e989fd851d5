#include "dialogs/config/FTPPropertyPage.h"

FTPPropertyPage::FTPPropertyPage(MySystemDialog* sheet) : CConfigPage(sheet, IDD, QStringLiteral("FTP")) {}

FTPPropertyPage::~FTPPropertyPage() = default;

bool FTPPropertyPage::OnInitDialog()
{
    return true;
}

bool FTPPropertyPage::UpdateData(bool)
{
    return true;
}

bool FTPPropertyPage::OnKillActive()
{
    return UpdateData(true);
}

void FTPPropertyPage::OnChangePort() {}
