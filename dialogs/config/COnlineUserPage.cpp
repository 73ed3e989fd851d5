#include "dialogs/config/COnlineUserPage.h"

COnlineUserPage::COnlineUserPage(MySystemDialog* sheet)
    : CConfigPage(sheet, IDD, QStringLiteral("Online User"))
{
}

COnlineUserPage::~COnlineUserPage() = default;

bool COnlineUserPage::OnInitDialog()
{
    return true;
}

bool COnlineUserPage::UpdateData(bool)
{
    return true;
}
