/*
 * Edits the device's account list on the kernel's working table m_AccountTable and shows it in a
 * three-column list of name, level and life time. OnInitDialog copies each non-empty account slot
 * of the system configuration into the table, packing them from row 0, and fills the list so that
 * list row r and table row r describe the same account. Add and Edit open an edit row and disable
 * the sheet's buttons; OnOK writes the row back into table and list, OnExit drops it, and Delete
 * shifts the later rows up. m_bAccountsChanged and the own-account fields record what APPLY must
 * write.
 */
#include "dialogs/config/AccountPropertyPage.h"

#include "core/AppKernelObject.h"
#include "core/ConnectionSettings.h"
#include "core/MessageIds.h"
#include "core/Utility.h"
#include "dialogs/config/MySystemDialog.h"
#include "platform/MessageBox.h"
#include "platform/Strings.h"
#include "platform/Text.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QTreeWidget>

#include <cstdio>

namespace
{

// Table and list never hold more rows than the configuration has account slots; OnOK refuses an
// add at this count.
constexpr int kRows = int(SysCfg::kAccountSlots);
// Life times in minutes, in the order of the life choices 0 to 5; OpeningLifeText gives 60, 1440
// and -1 the same texts as choices 3 to 5.
constexpr int kLifeMinutes[6] = {1, 5, 10, 60, 1440, -1};
// Stored level values in the order of the level choices, with the string ids of their texts in the
// same order below.
constexpr uint16_t kLevels[4] = {0, 500, 550, 600};
constexpr uint32_t kLevelTextIds[4] = {3011, 8332, 3012, 3013};

// The edit row's level choice of a stored level; a level not in kLevels opens on the last choice,
// 3.
int LevelChoice(uint16_t level)
{
    for (int c = 0; c < 4; ++c)
        if (kLevels[c] == level) return c;
    return 3;
}

// The list's level text: an unknown level reads as the first one.
int LevelTextChoice(uint16_t level)
{
    for (int c = 0; c < 4; ++c)
        if (kLevels[c] == level) return c;
    return 0;
}

// The edit row's life choice of a stored life time; one not in kLifeMinutes opens on the last
// choice, so 30 minutes opens as choice 5 and, if kept, OnOK stores -1.
int LifeChoice(int32_t minutes)
{
    for (int c = 0; c < 6; ++c)
        if (kLifeMinutes[c] == minutes) return c;
    return 5;
}

// Case is ignored, so the logged-in account is matched however its letters are cased.
bool SameName(const std::string& a, const std::string& b)
{
    return hx::ToQString(a).compare(hx::ToQString(b), Qt::CaseInsensitive) == 0;
}

} // namespace

AccountPropertyPage::AccountPropertyPage(MySystemDialog* sheet)
    : CConfigPage(sheet, IDD, QStringLiteral("Account "))
{
}

AccountPropertyPage::~AccountPropertyPage() = default;

// A choice out of range, such as the -1 of an unselected box, gives an empty text instead of
// indexing past the array.
std::string AccountPropertyPage::LevelText(int choice) const
{
    return choice >= 0 && choice < 4 ? m_strLevelTexts[choice] : std::string();
}

std::string AccountPropertyPage::LifeText(int choice) const
{
    return choice >= 0 && choice < 6 ? m_strLifeTexts[choice] : std::string();
}

// Unlike LifeText this formats any stored minute count: 30 gives "30 " followed by the minute word
// of string 3021.
std::string AccountPropertyPage::OpeningLifeText(int32_t minutes) const
{
    const std::string min = hx::LoadString(3021);
    if (minutes == 60) return hx::LoadString(3020);
    if (minutes == 1440) return hx::LoadString(3019);
    if (minutes == -1) return hx::LoadString(3018);
    char text[48];
    std::snprintf(text, sizeof text, "%lu %s", static_cast<unsigned long>(static_cast<uint32_t>(minutes)),
                  min.c_str());
    return text;
}

// Once the own account was edited in this session, the pending name stands for the logged-in user,
// so Edit and Delete match against it instead of g_strUserName.
const std::string& AccountPropertyPage::OwnUserName() const
{
    return m_bOwnAccountChanged ? m_strOwnUserName : g_strUserName;
}

bool AccountPropertyPage::OnInitDialog()
{
    LoadTemplate();
    m_ctrlAccountList = Control<QTreeWidget>(IDC_LIST);
    m_pName = Control<QLineEdit>(IDC_NAME);
    m_pPassword = Control<QLineEdit>(IDC_PASSWORD);
    m_pMaxUsers = Control<QLineEdit>(IDC_MAX_USERS);
    m_pLevel = Control<QComboBox>(IDC_LEVEL);
    m_pLife = Control<QComboBox>(IDC_LIFE);
    LimitText(m_pName, int(SysCfg::kAccountTextSize) - 1);
    LimitText(m_pPassword, int(SysCfg::kAccountTextSize) - 1);
    if (m_pPassword) m_pPassword->setEchoMode(QLineEdit::Password);
    AcceptDigits(m_pMaxUsers, 5);
    // The page opens with the edit row hidden and Add, Delete and Edit enabled.
    ShowEditRow(false);

    CAppKernelObject* k = Kernel();
    // Without a kernel the maximum keeps its member default of 5.
    if (k) m_iMaxUsers = k->m_SystemConfig.U16(SysCfg::kMaxUsers);

    // Column widths scale with the kernel's DPI factor, e.g. 130 at 1.5 gives 195 pixels; without
    // a kernel the factor is 1.
    const float s = k ? k->fl_DpiScale : 1.0f;
    if (m_ctrlAccountList) {
        m_ctrlAccountList->setColumnCount(3);
        m_ctrlAccountList->setHeaderLabels({hx::ToQString(hx::LoadString(3015)),
                                            hx::ToQString(hx::LoadString(3016)),
                                            hx::ToQString(hx::LoadString(3017))});
        m_ctrlAccountList->setColumnWidth(0, int(80 * s));
        m_ctrlAccountList->setColumnWidth(1, int(130 * s));
        m_ctrlAccountList->setColumnWidth(2, int(130 * s));
        m_ctrlAccountList->setRootIsDecorated(false);
        m_ctrlAccountList->setSelectionMode(QAbstractItemView::SingleSelection);
        m_ctrlAccountList->setSelectionBehavior(QAbstractItemView::SelectRows);
    }

    m_wAccountRows = 0;
    const std::string min = hx::LoadString(3021);
    // The padding in the formats lines up the three minute texts.
    const char* lifeFormats[3] = {"1  %s", "5  %s", "10 %s"};
    for (int c = 0; c < 3; ++c) {
        char text[48];
        std::snprintf(text, sizeof text, lifeFormats[c], min.c_str());
        m_strLifeTexts[c] = text;
    }
    m_strLifeTexts[3] = hx::LoadString(3020);
    m_strLifeTexts[4] = hx::LoadString(3019);
    m_strLifeTexts[5] = hx::LoadString(3018);
    for (int c = 0; c < 4; ++c)
        m_strLevelTexts[c] = hx::LoadString(kLevelTextIds[c]);

    if (k) {
        // Every row is marked unused first so rows from an earlier opening do not count; OnDelete
        // relies on m_bUsed to find the end of the packed table.
        for (AccountEntry& row : k->m_AccountTable)
            row.m_bUsed = 0;
        const SystemConfig& image = k->m_SystemConfig;
        // Empty slots are skipped, so names in slots 0 and 3 fill table and list rows 0 and 1.
        for (size_t i = 0; i < SysCfg::kAccountSlots; ++i) {
            const std::string name = image.Text(SysCfg::AccountName(i), SysCfg::kAccountTextSize);
            if (name.empty()) continue;
            AccountEntry& row = k->m_AccountTable[m_wAccountRows];
            row.m_strEntryName = name;
            row.m_strEntryPassword = image.Text(SysCfg::AccountPassword(i), SysCfg::kAccountTextSize);
            row.m_wLevel = image.U16(SysCfg::AccountLevel(i));
            row.m_iLifeMinutes = image.I32(SysCfg::AccountLife(i));
            row.m_bUsed = 1;
            // The list falls back to the first level text for an unknown level, while Edit's
            // LevelChoice falls back to the last choice.
            SetRowTexts(AddListRow(m_wAccountRows), name, LevelText(LevelTextChoice(row.m_wLevel)),
                        OpeningLifeText(row.m_iLifeMinutes));
            ++m_wAccountRows;
        }
    }
    m_bEditingOwnAccount = 0;
    UpdateData(false);

    // Connects a template button's click to a handler; a button the template lacks is left
    // unconnected.
    auto button = [this](int id, void (AccountPropertyPage::*handler)()) {
        if (auto* b = Control<QAbstractButton>(id)) connect(b, &QAbstractButton::clicked, this, handler);
    };
    button(IDC_ADD, &AccountPropertyPage::OnAdd);
    button(IDC_DELETE, &AccountPropertyPage::OnDelete);
    button(IDC_EDIT, &AccountPropertyPage::OnEdit);
    button(IDC_OK, &AccountPropertyPage::OnOK);
    button(IDC_EXIT, &AccountPropertyPage::OnExit);
    if (m_pMaxUsers)
        connect(m_pMaxUsers, &QLineEdit::textChanged, this, &AccountPropertyPage::OnChangeMaxUsers);
    return true;
}

// The tree takes ownership of the item it inserts at position at.
QTreeWidgetItem* AccountPropertyPage::AddListRow(int at)
{
    auto* item = new QTreeWidgetItem;
    if (m_ctrlAccountList) m_ctrlAccountList->insertTopLevelItem(at, item);
    return item;
}

void AccountPropertyPage::SetRowTexts(QTreeWidgetItem* item, const std::string& name,
                                      const std::string& level, const std::string& life)
{
    item->setText(0, hx::ToQString(name));
    item->setText(1, hx::ToQString(level));
    item->setText(2, hx::ToQString(life));
}

// Loading puts the edit-row members and the maximum into the fields; saving reads the edit row
// back and returns the result of the check on the maximum field.
bool AccountPropertyPage::UpdateData(bool save)
{
    if (!save) {
        SetFieldText(m_pName, m_strAccountName);
        SetFieldText(m_pPassword, m_strAccountPassword);
        if (m_pLevel) m_pLevel->setCurrentIndex(m_iLevelChoice);
        if (m_pLife) m_pLife->setCurrentIndex(m_iLifeTimeChoice);
        if (m_pMaxUsers) m_pMaxUsers->setText(QString::number(m_iMaxUsers));
        return true;
    }
    // The edit row comes before the maximum: an empty maximum refuses only itself.
    TakeFieldText(m_pName, m_strAccountName);
    TakeFieldText(m_pPassword, m_strAccountPassword);
    if (m_pLevel) m_iLevelChoice = m_pLevel->currentIndex();
    if (m_pLife) m_iLifeTimeChoice = m_pLife->currentIndex();
    return RequireFieldText(m_pMaxUsers, Msg::MaxUserEmpty);
}

// Opening the row shows and enables its labels, fields and OK and EXIT buttons while disabling
// Add, Delete and Edit, so only one add or edit runs at a time.
void AccountPropertyPage::ShowEditRow(bool open)
{
    const int row[] = {IDC_NAME_LABEL, IDC_PASSWORD_LABEL, IDC_LIFE_LABEL, IDC_LEVEL_LABEL, IDC_NAME,
                       IDC_PASSWORD,   IDC_LEVEL,          IDC_LIFE,       IDC_OK,          IDC_EXIT};
    for (int id : row) {
        if (QWidget* w = Control(id)) {
            w->setVisible(open);
            w->setEnabled(open);
        }
    }
    for (int id : {int(IDC_ADD), int(IDC_DELETE), int(IDC_EDIT)})
        if (QWidget* w = Control(id)) w->setEnabled(!open);
}

// -1 leaves both boxes unselected, which OnOK treats as an incomplete entry.
void AccountPropertyPage::ClearEditRow()
{
    m_strAccountName.clear();
    m_strAccountPassword.clear();
    m_iLevelChoice = -1;
    m_iLifeTimeChoice = -1;
}

// m_bEditMode 0 marks an add for OnOK; the sheet's buttons stay disabled until OnOK or OnExit.
void AccountPropertyPage::OnAdd()
{
    ShowEditRow(true);
    ClearEditRow();
    UpdateData(false);
    m_bEditMode = 0;
    if (Sheet()) Sheet()->DisableButtons();
}

// The list's selected row indexes m_AccountTable directly, which holds because both are filled,
// appended to and shifted in the same order.
void AccountPropertyPage::OnEdit()
{
    CAppKernelObject* k = Kernel();
    if (m_wAccountRows == 0) hx::ShowMessage(Msg::NothingToEdit);
    const int r = FirstSelectedRow(m_ctrlAccountList);
    if (r < 0 || !k) {
        hx::ShowMessage(Msg::SelectAccountToEdit);
        return;
    }
    const AccountEntry& row = k->m_AccountTable[r];
    // Editing the logged-in account makes OnOK keep its stored level and treat its new name and
    // password as pending.
    m_bEditingOwnAccount = SameName(row.m_strEntryName, OwnUserName()) ? 1 : 0;
    ShowEditRow(true);
    m_iLevelChoice = LevelChoice(row.m_wLevel);
    m_iLifeTimeChoice = LifeChoice(row.m_iLifeMinutes);
    m_strAccountName = row.m_strEntryName;
    m_strAccountPassword = row.m_strEntryPassword;
    UpdateData(false);
    m_bEditMode = 1;
    // With the list disabled the selection, and with it the row OnOK writes back, stays fixed
    // during the edit.
    if (m_ctrlAccountList) m_ctrlAccountList->setEnabled(false);
    if (Sheet()) Sheet()->DisableButtons();
}

// m_bEditMode 1 replaces the selected row and 0 appends a new one; the sheet's buttons are enabled
// again before any refusal, so a refused entry is dropped.
void AccountPropertyPage::OnOK()
{
    CAppKernelObject* k = Kernel();
    ShowEditRow(false);
    UpdateData(true);
    // An entry needs a name, a password and both choices; -1 comes from ClearEditRow or an
    // unselected box.
    const bool incomplete = m_strAccountPassword.empty() || m_strAccountName.empty() || m_iLevelChoice < 0 ||
                            m_iLifeTimeChoice < 0;

    if (m_bEditMode == 1) {
        const int r = FirstSelectedRow(m_ctrlAccountList);
        if (m_ctrlAccountList) m_ctrlAccountList->setEnabled(true);
        if (Sheet()) Sheet()->EnableButtons();
        if (incomplete || r < 0 || !k) {
            hx::ShowMessage(Msg::EditAccountFailed);
            return;
        }
        AccountEntry& row = k->m_AccountTable[r];
        int levelTextChoice = m_iLevelChoice;
        // The logged-in account's stored level is left as it was, and its list row shows the first
        // level text.
        if (m_bEditingOwnAccount)
            levelTextChoice = 0;
        else
            row.m_wLevel = kLevels[m_iLevelChoice];
        row.m_iLifeMinutes = kLifeMinutes[m_iLifeTimeChoice];
        if (m_bEditingOwnAccount) {
            // The login uses them only once the device has taken the account section.
            m_bOwnAccountChanged = 1;
            m_strOwnUserName = m_strAccountName;
            m_strOwnPassword = m_strAccountPassword;
        }
        row.m_strEntryName = m_strAccountName;
        row.m_strEntryPassword = m_strAccountPassword;
        SetRowTexts(m_ctrlAccountList->topLevelItem(r), m_strAccountName, LevelText(levelTextChoice),
                    LifeText(m_iLifeTimeChoice));
        m_bAccountsChanged = 1;
        m_bEditingOwnAccount = 0;
        return;
    }

    if (Sheet()) Sheet()->EnableButtons();
    if (incomplete || !k) {
        hx::ShowMessage(Msg::AddAccountFailed);
        return;
    }
    if (m_wAccountRows >= kRows) {
        hx::ShowMessage(Msg::AccountMemoryLow);
        return;
    }
    // The first free row is the end of both the packed table and the list.
    const int at = m_wAccountRows;
    SetRowTexts(AddListRow(at), m_strAccountName, LevelText(m_iLevelChoice), LifeText(m_iLifeTimeChoice));
    AccountEntry& row = k->m_AccountTable[at];
    row.m_wLevel = kLevels[m_iLevelChoice];
    row.m_iLifeMinutes = kLifeMinutes[m_iLifeTimeChoice];
    row.m_strEntryName = m_strAccountName;
    row.m_strEntryPassword = m_strAccountPassword;
    row.m_bUsed = 1;
    ++m_wAccountRows;
    m_bAccountsChanged = 1;
}

// Discards the edit row without writing anything and reopens the list and the sheet's buttons.
void AccountPropertyPage::OnExit()
{
    ShowEditRow(false);
    ClearEditRow();
    UpdateData(false);
    if (m_ctrlAccountList) m_ctrlAccountList->setEnabled(true);
    if (Sheet()) Sheet()->EnableButtons();
}

// The logged-in account, matched through OwnUserName, cannot be removed.
void AccountPropertyPage::OnDelete()
{
    CAppKernelObject* k = Kernel();
    if (m_wAccountRows == 0) hx::ShowMessage(Msg::NothingToDelete);
    const int r = FirstSelectedRow(m_ctrlAccountList);
    if (r < 0 || !k) {
        hx::ShowMessage(Msg::SelectAccountToDelete);
        return;
    }
    if (SameName(k->m_AccountTable[r].m_strEntryName, OwnUserName())) {
        hx::ShowMessage(Msg::CannotDeleteOwnAccount);
        return;
    }
    delete m_ctrlAccountList->takeTopLevelItem(r);
    // Each row from r on takes the next row's content while that row is used, and the rest are
    // marked unused: with rows 0 to 3 used and r = 1, rows 2 and 3 move up to 1 and 2 and row 3
    // becomes unused.
    for (int i = r; i < kRows; ++i) {
        AccountEntry& row = k->m_AccountTable[i];
        if (i < kRows - 1 && k->m_AccountTable[i + 1].m_bUsed) {
            const AccountEntry& next = k->m_AccountTable[i + 1];
            row.m_wLevel = next.m_wLevel;
            row.m_iLifeMinutes = next.m_iLifeMinutes;
            row.m_strEntryName = next.m_strEntryName;
            row.m_strEntryPassword = next.m_strEntryPassword;
            row.m_bUsed = 1;
        } else {
            row.m_bUsed = 0;
        }
    }
    --m_wAccountRows;
    m_bAccountsChanged = 1;
}

// Keeps the maximum number of users in 1 to 5 as it is typed: 0 becomes 3 and anything above 5
// becomes 5, each with the range message, so typing 9 leaves the field reading 5.
void AccountPropertyPage::OnChangeMaxUsers()
{
    if (!m_pMaxUsers) return;
    std::string text = hx::FromQString(m_pMaxUsers->text());
    // An empty field is let through while typing; leaving the page refuses it.
    if (text.empty()) return;
    FilterNumericText(text, 1);
    int number = 0;
    if (!hx::ReadDecimalPrefix(text, number)) return;
    if (number > 5) {
        hx::ShowMessage(Msg::MaxUserRange);
        number = 5;
    } else if (number == 0) {
        hx::ShowMessage(Msg::MaxUserRange);
        number = 3;
    }
    m_iMaxUsers = number;
    const QString shown = QString::number(number);
    // Setting the text only when it differs ends the cycle, since the textChanged it raises brings
    // an in-range number back here.
    if (m_pMaxUsers->text() != shown) m_pMaxUsers->setText(shown);
}

bool AccountPropertyPage::OnKillActive()
{
    if (m_pMaxUsers && m_pMaxUsers->text().isEmpty()) {
        hx::ShowMessage(Msg::MaxUserEmpty);
        return false;
    }
    // An unfinished add or edit is dropped.
    OnExit();
    // OnExit has emptied the edit row, so the result depends only on the maximum field.
    return UpdateData(true);
}
