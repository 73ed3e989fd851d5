#include "dialogs/config/CAlarmTriggerPage.h"

CAlarmTriggerPage::CAlarmTriggerPage(MySystemDialog* sheet)
    : CConfigPage(sheet, IDD, QStringLiteral("Q.O.L.M."))
{
    // Placed over its template field when the page is built.
    m_ctrlCheckIP.hide();
}

CAlarmTriggerPage::~CAlarmTriggerPage() = default;

bool CAlarmTriggerPage::OnInitDialog()
{
    return true;
}

bool CAlarmTriggerPage::UpdateData(bool)
{
    return true;
}
