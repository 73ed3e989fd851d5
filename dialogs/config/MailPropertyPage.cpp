/*
 * Fills the Mail page from the kernel's system configuration image, keeps its address list in a
 * tree widget, and hands the sheet's APPLY the texts, the verify flag and the list. Stored
 * addresses are read once at init. Empty slots are dropped, so the rows pack the addresses
 * together and m_nAddressCount counts them. Add, delete and edit change only the rows and the
 * count, and set m_bAddressListChanged, which tells APPLY to rewrite every slot from AddressText.
 * The verify radios drive m_bVerify through ShowVerify, which also enables or disables the user
 * and password fields.
 */
#include "dialogs/config/MailPropertyPage.h"

#include "core/AppKernelObject.h"
#include "core/MessageIds.h"
#include "dialogs/config/CMailAccountEditDialog.h"
#include "platform/MessageBox.h"
#include "platform/Strings.h"
#include "platform/Text.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QLineEdit>
#include <QRadioButton>
#include <QTreeWidget>

namespace
{

// The row's stored bytes, which may not survive a round trip through shown text.
constexpr int kRawTextRole = Qt::UserRole;

// Shown text and stored bytes are set together, so AddressText returns exactly what was read or
// typed even when the conversion to shown text loses bytes.
void SetRowText(QTreeWidgetItem* item, const std::string& text)
{
    item->setText(0, hx::ToQString(text));
    item->setData(0, kRawTextRole, QByteArray(text.data(), qsizetype(text.size())));
}

// The new row has no parent; the list takes ownership of it when it is inserted.
QTreeWidgetItem* MakeRow(const std::string& text)
{
    auto* item = new QTreeWidgetItem;
    SetRowText(item, text);
    return item;
}

} // namespace

MailPropertyPage::MailPropertyPage(MySystemDialog* sheet) : CConfigPage(sheet, IDD, QStringLiteral("Mail")) {}

MailPropertyPage::~MailPropertyPage() = default;

bool MailPropertyPage::OnInitDialog()
{
    LoadTemplate();
    m_pFrom = Control<QLineEdit>(IDC_MAIL_FROM);
    m_pServer = Control<QLineEdit>(IDC_SERVER);
    m_pPassword = Control<QLineEdit>(IDC_PASSWORD);
    m_pUser = Control<QLineEdit>(IDC_USER);
    m_pYes = Control<QRadioButton>(IDC_YES);
    m_pNo = Control<QRadioButton>(IDC_NO);
    m_ctrlAddressList = Control<QTreeWidget>(IDC_ADDRESS_LIST);
    if (m_pPassword) m_pPassword->setEchoMode(QLineEdit::Password);
    // The two radios are one choice only through the handlers, as on the device's page.
    for (QRadioButton* r : {m_pYes, m_pNo})
        if (r) r->setAutoExclusive(false);

    // Without a kernel the text members stay empty, m_bVerify stays 0 and the address loop below
    // adds no rows.
    const CAppKernelObject* k = Kernel();
    if (k) {
        const SystemConfig& image = k->m_SystemConfig;
        m_strMailFrom = image.Text(SysCfg::kMailFrom, SysCfg::kMailTextSize);
        m_strMailServer = image.Text(SysCfg::kMailServer, SysCfg::kMailTextSize);
        m_strMailPassword = image.Text(SysCfg::kMailPassword, SysCfg::kMailAccountSize);
        m_strMailUser = image.Text(SysCfg::kMailUser, SysCfg::kMailAccountSize);
        m_bVerify = image.U8(SysCfg::kMailVerify);
    }
    ShowVerify();

    if (m_ctrlAddressList) {
        m_ctrlAddressList->setColumnCount(1);
        m_ctrlAddressList->setHeaderLabels({hx::ToQString(hx::LoadString(3014))});
        m_ctrlAddressList->setColumnWidth(0, 300);
        m_ctrlAddressList->setRootIsDecorated(false);
        m_ctrlAddressList->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_ctrlAddressList->setSelectionMode(QAbstractItemView::SingleSelection);
    }
    // Example: slots holding "a", "", "b" give rows "a" and "b" and a count of 2. The count grows
    // even with no list control, so it still matches the stored addresses.
    m_nAddressCount = 0;
    for (size_t i = 0; k && i < SysCfg::kMailAddressCount; ++i) {
        const std::string address = k->m_SystemConfig.Text(SysCfg::MailAddress(i), SysCfg::kMailTextSize);
        if (address.empty()) continue;
        if (m_ctrlAddressList) m_ctrlAddressList->insertTopLevelItem(m_nAddressCount, MakeRow(address));
        ++m_nAddressCount;
    }

    LimitText(m_pFrom, int(SysCfg::kMailTextSize) - 1);
    LimitText(m_pServer, int(SysCfg::kMailTextSize) - 1);
    LimitText(m_pPassword, int(SysCfg::kMailAccountSize) - 1);
    LimitText(m_pUser, int(SysCfg::kMailAccountSize) - 1);
    UpdateData(false);

    // Only buttons that the template actually has get a handler.
    auto button = [this](int id, void (MailPropertyPage::*handler)()) {
        if (auto* b = Control<QAbstractButton>(id)) connect(b, &QAbstractButton::clicked, this, handler);
    };
    button(IDC_ADD, &MailPropertyPage::OnAdd);
    button(IDC_DELETE, &MailPropertyPage::OnDelete);
    button(IDC_EDIT, &MailPropertyPage::OnEdit);
    button(IDC_YES, &MailPropertyPage::OnVerifyYes);
    button(IDC_NO, &MailPropertyPage::OnVerifyNo);
    return true;
}

bool MailPropertyPage::UpdateData(bool save)
{
    if (!save) {
        SetFieldText(m_pFrom, m_strMailFrom);
        SetFieldText(m_pServer, m_strMailServer);
        SetFieldText(m_pPassword, m_strMailPassword);
        SetFieldText(m_pUser, m_strMailUser);
        return true;
    }
    TakeFieldText(m_pFrom, m_strMailFrom);
    TakeFieldText(m_pServer, m_strMailServer);
    TakeFieldText(m_pPassword, m_strMailPassword);
    TakeFieldText(m_pUser, m_strMailUser);
    return true;
}

void MailPropertyPage::ShowVerify()
{
    // Only 1 counts as on. Any other stored value shows as No, but m_bVerify keeps that value
    // until a radio is clicked, so APPLY sends nothing for it.
    const bool on = m_bVerify == 1;
    if (m_pYes) m_pYes->setChecked(on);
    if (m_pNo) m_pNo->setChecked(!on);
    for (QLineEdit* e : {m_pUser, m_pPassword})
        if (e) e->setEnabled(on);
}

void MailPropertyPage::OnAdd()
{
    CMailAccountEditDialog dialog(this);
    dialog.m_strLabel = hx::LoadString(8329);
    // A full list is refused before the dialog is shown.
    if (m_nAddressCount >= SysCfg::kMailAddressCount) {
        hx::ShowMessage(Msg::MaxEmailAccounts);
        return;
    }
    // A cancelled dialog or an empty address adds nothing and leaves the count and change flag as
    // they were.
    if (dialog.DoModal() != CMailAccountEditDialog::ID_OK || dialog.m_strAddress.empty()) return;
    if (m_ctrlAddressList) m_ctrlAddressList->addTopLevelItem(MakeRow(dialog.m_strAddress));
    ++m_nAddressCount;
    m_bAddressListChanged = 1;
}

void MailPropertyPage::OnDelete()
{
    // A negative row means nothing is selected.
    const int row = FirstSelectedRow(m_ctrlAddressList);
    if (row < 0) {
        hx::ShowMessage(Msg::SelectMailToDelete);
        return;
    }
    --m_nAddressCount;
    // takeTopLevelItem hands the row back to the caller, so it is deleted here; the rows below
    // move up one place.
    delete m_ctrlAddressList->takeTopLevelItem(row);
    m_bAddressListChanged = 1;
}

void MailPropertyPage::OnEdit()
{
    const int row = FirstSelectedRow(m_ctrlAddressList);
    if (row < 0) {
        hx::ShowMessage(Msg::SelectMailToEdit);
        return;
    }
    CMailAccountEditDialog dialog(this);
    dialog.m_strLabel = hx::LoadString(8330);
    dialog.m_strAddress = AddressText(row);
    if (dialog.DoModal() != CMailAccountEditDialog::ID_OK) return;
    // Both the shown text and the raw bytes are replaced, and the row keeps its place in the list.
    SetRowText(m_ctrlAddressList->topLevelItem(row), dialog.m_strAddress);
    m_bAddressListChanged = 1;
}

void MailPropertyPage::OnVerifyYes()
{
    m_bVerify = 1;
    ShowVerify();
}

void MailPropertyPage::OnVerifyNo()
{
    m_bVerify = 0;
    ShowVerify();
}

std::string MailPropertyPage::AddressText(int i) const
{
    const QTreeWidgetItem* item = m_ctrlAddressList ? m_ctrlAddressList->topLevelItem(i) : nullptr;
    if (!item) return {};
    // The raw bytes, not the shown text, are what APPLY writes back into the image.
    const QByteArray raw = item->data(0, kRawTextRole).toByteArray();
    return std::string(raw.constData(), size_t(raw.size()));
}
