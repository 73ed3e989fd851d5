#include "dialogs/config/NetworkConfigPage.h"

NetworkConfigPage::NetworkConfigPage(MySystemDialog* sheet)
    : CConfigPage(sheet, IDD, QStringLiteral("Network"))
{
}

NetworkConfigPage::~NetworkConfigPage() = default;

bool NetworkConfigPage::OnInitDialog()
{
    return true;
}

bool NetworkConfigPage::UpdateData(bool)
{
    return true;
}

bool NetworkConfigPage::OnKillActive()
{
    return UpdateData(true);
}

void NetworkConfigPage::OnChangeWebPort() {}
