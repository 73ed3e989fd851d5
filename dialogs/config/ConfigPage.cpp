#include "dialogs/config/ConfigPage.h"

#include "core/AppKernelObject.h"
#include "platform/DialogTemplate.h"

CConfigPage::CConfigPage(MySystemDialog* sheet, int templateId, const QString& tabText)
    : m_pSheet(sheet), m_iTemplateId(templateId), m_strTabText(tabText)
{
}

CConfigPage::~CConfigPage() = default;

bool CConfigPage::CreatePage()
{
    if (m_bCreated) return true;
    // Counted as shown from here on, as a window that exists.
    m_bCreated = true;
    return OnInitDialog();
}

bool CConfigPage::OnInitDialog()
{
    return true;
}

bool CConfigPage::UpdateData(bool)
{
    return true;
}

bool CConfigPage::OnKillActive()
{
    return UpdateData(true);
}

CAppKernelObject* CConfigPage::Kernel()
{
    return g_lpAppKernelObject;
}

QWidget* CConfigPage::LoadTemplate()
{
    QWidget* form = hx::LoadDialogTemplate(m_iTemplateId, this);
    if (form) {
        form->move(0, 0);
        form->show();
    }
    return form;
}

void CConfigPage::PlaceOver(QWidget* control, int id)
{
    QWidget* holder = Control(id);
    if (!holder) return;
    control->setParent(holder->parentWidget());
    control->setGeometry(holder->geometry());
    holder->setObjectName(QString());
    holder->hide();
    control->setObjectName(QString::number(id));
    control->show();
}
