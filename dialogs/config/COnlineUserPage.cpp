/*
 * Lists the kernel's online-user table, one row for each record marked in use, and starts an
 * intercom call to the user whose row is double-clicked. BuildRows turns each 56-byte record into
 * six column texts. OnRefresh fetches the whole table from the device and rebuilds the rows.
 * FitColumns widens the columns and the list to fit their texts. Row numbers count in-use records
 * in table order, which is how OnDblclkUserList finds a row's record again.
 */
#include "dialogs/config/COnlineUserPage.h"

#include "core/AppKernelObject.h"
#include "core/MessageIds.h"
#include "devlink/DeviceProtocol.h"
#include "devlink/SearchPacket.h"
#include "dialogs/config/CCallUserDialog.h"
#include "platform/MessageBox.h"
#include "platform/Strings.h"
#include "widgets/ColumnFit.h"

#include <QAbstractButton>
#include <QHeaderView>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace
{

constexpr size_t kRecordCount = 10;
// Ten records of 56 bytes each; a refresh asks for exactly these 560 bytes.
constexpr size_t kTableSize = kRecordCount * sizeof(OnlineUserRecord);
static_assert(kTableSize == 560);

// Record fields.
constexpr size_t kResolution = 0, kQuality = 1, kChannel = 2, kInUse = 3, kAddress = 16, kKey = 20,
                 kName = 36, kLevel = 52;
// The session key and the name take 16 bytes each, and the name need not end in a zero byte within
// them.
constexpr size_t kKeySize = 16, kNameSize = 16;

struct Column {
    uint32_t title;
    int width;
};
// Header string ids and least widths in pixels, in the same order as the texts BuildRows sets in
// each row.
constexpr Column kColumns[] = {{3000, 60}, {3001, 90}, {3002, 50}, {3003, 50}, {3004, 50}, {3005, 50}};

std::string Text(uint32_t id)
{
    return hx::LoadString(id);
}

std::string NameOf(const OnlineUserRecord& r)
{
    const char* p = reinterpret_cast<const char*>(r.bytes + kName);
    // strnlen stops at 16, so a name that fills all its bytes still ends at the end of its field.
    return std::string(p, strnlen(p, kNameSize));
}

std::string AddressOf(const OnlineUserRecord& r)
{
    return FormatDottedQuad(r.bytes + kAddress);
}

std::string LevelText(const OnlineUserRecord& r)
{
    // A little-endian 16-bit value: bytes 0xF4 and 0x01 give 500. A level that none of the four
    // cases names shows as an empty cell.
    switch (r.bytes[kLevel] | r.bytes[kLevel + 1] << 8) {
    case 0:
        return Text(3011);
    case 500:
        return Text(8332);
    case 550:
        return Text(3012);
    case 600:
        return Text(3013);
    default:
        return {};
    }
}

std::string ResolutionText(const OnlineUserRecord& r, bool afterRefresh)
{
    // At the page's opening only values 1 and 2 get a text. After a refresh, 3 shows as QCIF and
    // any other value as CIF.
    switch (r.bytes[kResolution]) {
    case 1:
        return "D1";
    case 2:
        return "CIF";
    case 3:
        return afterRefresh ? "QCIF" : "";
    default:
        return afterRefresh ? "CIF" : "";
    }
}

std::string QualityText(const OnlineUserRecord& r)
{
    // Values 2 and 3 have their own texts; every other value, 1 included, shows text 3006.
    switch (r.bytes[kQuality]) {
    case 2:
        return Text(3007);
    case 3:
        return Text(3008);
    default:
        return Text(3006);
    }
}

} // namespace

COnlineUserPage::COnlineUserPage(MySystemDialog* sheet)
    : CConfigPage(sheet, IDD, QStringLiteral("Online User"))
{
}

COnlineUserPage::~COnlineUserPage() = default;

bool COnlineUserPage::OnInitDialog()
{
    // The template's own widths are kept before any resize, as the least widths FitColumns lets
    // the list and the form return to.
    m_pBody = LoadTemplate();
    m_ctrlUserList = Control<QTreeWidget>(IDC_USER_LIST);
    if (m_ctrlUserList && m_pBody) {
        m_iListWidth = m_ctrlUserList->width();
        m_iFormWidth = m_pBody->width();
    }
    if (m_ctrlUserList) {
        QStringList titles;
        for (const Column& c : kColumns)
            titles << QString::fromStdString(Text(c.title));
        m_ctrlUserList->setHeaderLabels(titles);
        m_ctrlUserList->header()->setStretchLastSection(false);
        m_ctrlUserList->setSelectionMode(QAbstractItemView::SingleSelection);
        connect(m_ctrlUserList, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
            // The item's top-level index is the row number that OnDblclkUserList matches against
            // in-use records.
            OnDblclkUserList(m_ctrlUserList->indexOfTopLevelItem(item));
        });
    }
    if (auto* refresh = Control<QAbstractButton>(IDC_REFRESH))
        connect(refresh, &QAbstractButton::clicked, this, &COnlineUserPage::OnRefresh);
    // The rows come from the table the kernel already holds; no fetch happens when the page opens.
    BuildRows(false);
    FitColumns();
    return true;
}

bool COnlineUserPage::UpdateData(bool)
{
    return true;
}

void COnlineUserPage::BuildRows(bool afterRefresh)
{
    CAppKernelObject* k = Kernel();
    if (!k || !m_ctrlUserList) return;
    for (const OnlineUserRecord& r : k->m_OnlineUserTable) {
        // Records not marked 1 get no row, so row numbers skip them.
        if (r.bytes[kInUse] != 1) continue;
        auto* item = new QTreeWidgetItem;
        item->setText(0, QString::fromStdString(NameOf(r)));
        item->setText(1, QString::fromStdString(AddressOf(r)));
        item->setText(2, QString::fromStdString(LevelText(r)));
        item->setText(3, QString::fromStdString(Text(r.bytes[kChannel] == 2 ? 3010 : 3009)));
        item->setText(4, QString::fromStdString(ResolutionText(r, afterRefresh)));
        item->setText(5, QString::fromStdString(QualityText(r)));
        // Rows go in after the ones already there, in table order. This needs m_wUserRows at 0
        // before a rebuild.
        m_ctrlUserList->insertTopLevelItem(m_wUserRows, item);
        ++m_wUserRows;
    }
}

void COnlineUserPage::FitColumns()
{
    if (!m_ctrlUserList) return;
    // The widths above are the least: in this platform's font a column grows to
    // its header and its texts, as far as the page holds the list.
    const int margins = m_iFormWidth - m_iListWidth;
    const int listRoom = m_pBody ? std::max(m_iListWidth, width() - margins) : m_ctrlUserList->width();
    std::vector<int> leasts;
    for (const Column& c : kColumns)
        leasts.push_back(c.width);
    hx::FitTreeColumns(m_ctrlUserList, leasts, listRoom - 2 * m_ctrlUserList->frameWidth());
    // The list takes the page's room on the right for columns wider than it,
    // the refresh button keeping to its right edge.
    if (!m_pBody) return;
    // Example: headers 450 wide with a 1-pixel frame need 452, so a list of 380 grows by 72 and
    // the form grows to 472.
    const int need = m_ctrlUserList->header()->length() + 2 * m_ctrlUserList->frameWidth();
    const int grow = std::max(0, need - m_iListWidth);
    // The button moves by the list's change since the last fit. The move is to the left when the
    // page has narrowed.
    const int shift = m_iListWidth + grow - m_ctrlUserList->width();
    m_ctrlUserList->resize(m_iListWidth + grow, m_ctrlUserList->height());
    if (auto* refresh = Control<QWidget>(IDC_REFRESH)) refresh->move(refresh->x() + shift, refresh->y());
    m_pBody->resize(m_iFormWidth + grow, m_pBody->height());
    CentreForm();
}

void COnlineUserPage::resizeEvent(QResizeEvent* event)
{
    CConfigPage::resizeEvent(event);
    // The page's room is known once the sheet lays it out.
    FitColumns();
}

void COnlineUserPage::OnRefresh()
{
    CAppKernelObject* k = Kernel();
    if (!k) return;
    // Only a whole table replaces the old one: a failed fetch leaves it and its rows as they were.
    if (!FetchWholeReply(CMD_GET_ONLINE_USERS, reinterpret_cast<uint8_t*>(k->m_OnlineUserTable),
                         kTableSize)) {
        hx::ShowMessage(Msg::GetUserDatabaseError);
        return;
    }
    // Clearing the list and zeroing the row count together keep the row numbers in step with the
    // new table.
    if (m_ctrlUserList) m_ctrlUserList->clear();
    m_wUserRows = 0;
    BuildRows(true);
    FitColumns();
}

void COnlineUserPage::OnDblclkUserList(int row)
{
    CAppKernelObject* k = Kernel();
    // m_wUserRows bounds the row, so it can only name a row that BuildRows made.
    if (!k || row < 0 || row >= m_wUserRows) return;
    const OnlineUserRecord* record = nullptr;
    int seen = -1;
    for (const OnlineUserRecord& r : k->m_OnlineUserTable) {
        // seen counts only in-use records, so the row-th of them is the record shown in that row.
        if (r.bytes[kInUse] == 1 && ++seen == row) {
            record = &r;
            break;
        }
    }
    if (!record) return;
    // A record that holds this client's own session key is the operator's own login.
    if (std::strncmp(reinterpret_cast<const char*>(record->bytes + kKey),
                     reinterpret_cast<const char*>(k->b_SessionKey), kKeySize) == 0) {
        hx::ShowMessage(Msg::CannotCallYourself);
        return;
    }
    // One call at a time: a second would take over the records of the one under way.
    if (k->b_TelephoneState != 0) return;

    CCallUserDialog dialog(this);
    char text[64];
    // snprintf cuts the text at 63 characters, so it always fits the buffer.
    std::snprintf(text, sizeof text, "%s\n(IP : %s)", NameOf(*record).c_str(), AddressOf(*record).c_str());
    dialog.m_strUserText = text;
    if (dialog.DoModal() != CCallUserDialog::IDOK) return;
    // The call may have come in while the operator made up their mind.
    if (k->b_TelephoneState != 0) return;

    {
        // Both parties are reset and given their keys under the telephone lock, before the role
        // and the state are set.
        std::lock_guard parties(k->m_csTelephone);
        k->m_TelephoneLocal = TelephoneParty{};
        k->m_TelephonePeer = TelephoneParty{};
        std::memcpy(k->m_TelephoneLocal.key, k->b_SessionKey, kKeySize);
        std::memcpy(k->m_TelephonePeer.key, record->bytes + kKey, kKeySize);
    }
    // Role and state are written only after the parties are in place. The start event is then set
    // only when the pipeline provides one.
    k->b_TelephoneRole = 1;
    k->b_TelephoneState = 1;
    if (const hx::EventHandle start = k->PipelineEvent(&CAppKernelObject::h_StartTelephoneFunEvent))
        start->Set();
}
