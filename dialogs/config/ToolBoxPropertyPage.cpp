#include "dialogs/config/ToolBoxPropertyPage.h"

ToolBoxPropertyPage::ToolBoxPropertyPage(MySystemDialog* sheet)
    : CConfigPage(sheet, IDD, QStringLiteral("ToolBox"))
{
}

ToolBoxPropertyPage::~ToolBoxPropertyPage() = default;

bool ToolBoxPropertyPage::OnInitDialog()
{
    return true;
}

bool ToolBoxPropertyPage::UpdateData(bool)
{
    return true;
}
