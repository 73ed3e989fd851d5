#include "dialogs/config/RecordPage.h"

RecordPage::RecordPage(MySystemDialog* sheet) : CConfigPage(sheet, IDD, QStringLiteral("File Path")) {}

RecordPage::~RecordPage() = default;

bool RecordPage::OnInitDialog()
{
    return true;
}

bool RecordPage::UpdateData(bool)
{
    return true;
}
