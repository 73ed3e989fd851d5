#include "dialogs/config/AlarmPropertyPage.h"

AlarmPropertyPage::AlarmPropertyPage(MySystemDialog* sheet) : CConfigPage(sheet, IDD, QStringLiteral("Alarm"))
{
}

AlarmPropertyPage::~AlarmPropertyPage() = default;

bool AlarmPropertyPage::OnInitDialog()
{
    return true;
}

bool AlarmPropertyPage::UpdateData(bool)
{
    return true;
}
