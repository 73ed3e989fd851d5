/*
 * Provides the shared base of the configuration sheet's pages: one-time creation, loading and
 * centring the template, and helpers that limit, fill, read and check text fields and lists.
 * CreatePage runs a page's OnInitDialog once. OnKillActive runs UpdateData(true) when the page is
 * left. Controls are found by their object name, the decimal control id, which PlaceOver hands
 * over to a replacement widget.
 */
#include "dialogs/config/ConfigPage.h"

#include "core/AppKernelObject.h"
#include "core/MessageIds.h"
#include "core/Utility.h"
#include "platform/DialogTemplate.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"

#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QResizeEvent>
#include <QTreeWidget>

#include <algorithm>
#include <string>

CConfigPage::CConfigPage(MySystemDialog* sheet, int templateId, const QString& tabText)
    : m_pSheet(sheet), m_iTemplateId(templateId), m_strTabText(tabText)
{
}

CConfigPage::~CConfigPage() = default;

bool CConfigPage::CreatePage()
{
    // A repeat call returns true without running OnInitDialog again, even after a failed first
    // run.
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

void CConfigPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    CentreForm();
}

// Example: a page 600 wide with a template 400 wide puts the template at x 100; a page narrower
// than the template keeps it at 0.
void CConfigPage::CentreForm()
{
    // A sheet wider than the template keeps the template in its middle.
    if (m_pForm) m_pForm->move(std::max(0, (width() - m_pForm->width()) / 2), 0);
}

CAppKernelObject* CConfigPage::Kernel()
{
    return g_lpAppKernelObject;
}

QWidget* CConfigPage::LoadTemplate()
{
    QWidget* form = hx::LoadDialogTemplate(m_iTemplateId, this);
    if (form) {
        // Only a template that loaded becomes the form that CentreForm moves.
        m_pForm = form;
        CentreForm();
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
    // Clearing the placeholder's name makes Control(id) find the new control instead of the
    // placeholder.
    holder->setObjectName(QString());
    holder->hide();
    control->setObjectName(QString::number(id));
    control->show();
}

bool CConfigPage::CheckIntRange(int value, int low, int high)
{
    if (value >= low && value <= high) return true;
    // Example: 300 checked against 0 and 255 shows the message with those bounds and returns
    // false.
    hx::ShowMessageText("Please enter an integer between " + std::to_string(low) + " and " +
                        std::to_string(high) + ".");
    return false;
}

void CConfigPage::LimitText(QLineEdit* edit, int maxChars)
{
    if (!edit) return;
    edit->setMaxLength(maxChars);
    // One pattern object serves every field. The validator is a child of the field, so Qt deletes
    // it along with the field.
    static const QRegularExpression printable(QStringLiteral("[\\x20-\\x7E]*"));
    edit->setValidator(new QRegularExpressionValidator(printable, edit));
}

void CConfigPage::AcceptDigits(QLineEdit* edit, int maxDigits)
{
    if (!edit) return;
    edit->setMaxLength(maxDigits);
    static const QRegularExpression digits(QStringLiteral("[0-9]*"));
    edit->setValidator(new QRegularExpressionValidator(digits, edit));
}

void CConfigPage::SetFieldText(QLineEdit* edit, const std::string& text)
{
    if (edit) edit->setText(hx::ToQString(text));
}

void CConfigPage::TakeFieldText(const QLineEdit* edit, std::string& member)
{
    // A field that still shows the member's text leaves the member's bytes untouched.
    if (!edit || edit->text() == hx::ToQString(member)) return;
    member = hx::FromQString(edit->text());
}

void CConfigPage::FilterPortField(QLineEdit* edit, int& member, int fallback)
{
    if (!edit) return;
    std::string text = hx::FromQString(edit->text());
    if (text.empty()) return;
    FilterNumericText(text, 1);
    int number = 0;
    // Text with no leading decimal number after filtering changes nothing.
    if (!hx::ReadDecimalPrefix(text, number)) return;
    // Example: 8080 goes into the member; 70000 shows the port message and puts `fallback` in the
    // member instead.
    if (hx::IsPortNumber(number)) {
        member = number;
    } else {
        hx::ShowMessage(Msg::PortWrong);
        member = fallback;
    }
    const QString shown = QString::number(member);
    // The field is rewritten only when its text differs, so a field that already shows the number
    // is not reset.
    if (edit->text() != shown) edit->setText(shown);
}

bool CConfigPage::RequireFieldText(QLineEdit* edit, uint32_t messageId)
{
    // A missing field passes the check.
    if (!edit || !edit->text().isEmpty()) return true;
    hx::ShowMessage(messageId);
    edit->setFocus();
    return false;
}

int CConfigPage::FirstSelectedRow(const QTreeWidget* list)
{
    if (!list) return -1;
    int first = -1;
    for (QTreeWidgetItem* item : list->selectedItems()) {
        const int row = list->indexOfTopLevelItem(item);
        // selectedItems need not come in row order, so the loop keeps the lowest index.
        if (first < 0 || row < first) first = row;
    }
    return first;
}
