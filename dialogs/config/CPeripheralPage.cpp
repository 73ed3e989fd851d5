#include "dialogs/config/CPeripheralPage.h"

CPeripheralPage::CPeripheralPage(MySystemDialog* sheet)
    : CConfigPage(sheet, IDD, QStringLiteral("Peripheral"))
{
}

CPeripheralPage::~CPeripheralPage() = default;

bool CPeripheralPage::OnInitDialog()
{
    return true;
}

bool CPeripheralPage::UpdateData(bool)
{
    return true;
}
