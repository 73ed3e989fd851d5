/*
 * Runs a LAN device search and lets the user either pick a device or change its network settings.
 * OnInitDialog builds the list and buttons, starts a timer that animates the title, and starts a
 * worker running Search_Receive_Thread. Each reply becomes a SearchDeviceRecord through
 * AddSearchReply; records are numbered in arrival order while their rows go to the top of the
 * list. Selecting a row copies its record into the detail members and edits. APPLY and RESET
 * DEFAULT validate those details, ask for credentials and send a single request, waiting for the
 * answer synchronously. m_setIpPlaces remembers where a device should be after a set_ip, and OnOK
 * hands back the chosen place in the result members.
 */
#include "dialogs/SearchDeviceDialog.h"

#include "core/AppKernelObject.h"
#include "core/DeviceTypeCodes.h"
#include "core/MessageIds.h"
#include "devlink/SearchTransport.h"
#include "dialogs/ConfirmAuthorityDialog.h"
#include "platform/Clock.h"
#include "platform/DialogTemplate.h"
#include "platform/LocalAddress.h"
#include "platform/MessageBox.h"
#include "platform/Strings.h"
#include "platform/Text.h"
#include "widgets/ColumnFit.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QShowEvent>
#include <QTimer>
#include <QTreeWidget>

#include <algorithm>
#include <arpa/inet.h>
#include <cstring>

namespace
{

// The six detail edits, which SetControlsEnabled switches together.
constexpr int kDetailEdits[6] = {
    CSearchDeviceDialog::IDC_IP_ADDRESS, CSearchDeviceDialog::IDC_MAC_ADDRESS,
    CSearchDeviceDialog::IDC_WEB_PORT,   CSearchDeviceDialog::IDC_NET_MASK,
    CSearchDeviceDialog::IDC_GATEWAY,    CSearchDeviceDialog::IDC_DNS_SERVER,
};
// The buttons that SetControlsEnabled and EndSearch switch together. Only those the template holds
// enter m_buttons.
constexpr int kButtonIds[4] = {CSearchDeviceDialog::IDC_SEARCH_AGAIN, CSearchDeviceDialog::IDC_APPLY,
                               CSearchDeviceDialog::IDC_OK, CSearchDeviceDialog::IDC_RESET_DEFAULT};
constexpr int kColumnWidths[5] = {120, 130, 60, 100, 90};
// String ids 3022 through 3026 are the five column headers.
constexpr uint32_t kFirstColumnText = 3022;
constexpr uint32_t kSearchWords = 3028;
// Shown in the last column for a reply whose last two MAC bytes match the last connection.
constexpr char kPreviousText[] = "PREVIOUS";

// The widths above are the least: a column grows to its header and texts as far
// as the list shows every column, beside its scroll bar once the rows outgrow it.
void FitDeviceColumns(QTreeWidget* list)
{
    // The room inside the frame. For example, a 512-pixel list with a 1-pixel frame leaves 510,
    // less the scroll bar's width when the rows need one.
    int room = list->width() - 2 * list->frameWidth();
    const int rows = list->topLevelItemCount();
    // Every row is taken to be as tall as the first one.
    const int rowsHeight = rows > 0 ? rows * list->sizeHintForIndex(list->model()->index(0, 0)).height() : 0;
    if (rowsHeight > list->height() - 2 * list->frameWidth() - list->header()->sizeHint().height())
        room -= list->verticalScrollBar()->sizeHint().width();
    hx::FitTreeColumns(list, {std::begin(kColumnWidths), std::end(kColumnWidths)}, room);
}

// Word `n` (0 or 1) of "Search\nStop_Search".
std::string SearchWord(int n)
{
    const std::string words = hx::LoadString(kSearchWords);
    const size_t cut = words.find('\n');
    // Without a newline, the whole text is word 0 and word 1 is empty.
    if (cut == std::string::npos) return n == 0 ? words : std::string();
    return n == 0 ? words.substr(0, cut) : words.substr(cut + 1);
}

// Zero-fills the field and copies at most size - 1 bytes, so the field always ends in a null. For
// example, a 20-character text in a 16-byte field keeps its first 15 characters.
void CopyField(char* field, size_t size, const std::string& text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

// The network settings of the details as they go into a request.
struct DetailValues {
    // Binary forms of the details, zero until parsed. Address bytes keep the order they are
    // written in the dotted quad.
    uint8_t mac[6] = {};
    uint8_t address[4] = {};
    uint8_t gateway[4] = {};
    uint8_t dns[4] = {};
    uint8_t mask[4] = {};
};

} // namespace

// Kind text for the list from the raw type byte; any type not listed shows as a video server.
const char* SearchDeviceKind(uint8_t type)
{
    switch (type) {
    case DeviceType::Dvr4Basic:
    case DeviceType::Dvr4Search:
    case DeviceType::Dvr4:
        return "4CH NETWORK DVR";
    case DeviceType::Dmr9:
        return "9CH NETWORK DMR";
    case DeviceType::Dmr16:
        return "16CH NETWORK DMR";
    case DeviceType::Mpeg2DvrAlias:
    case DeviceType::Mpeg2Dvr:
    case DeviceType::Q615:
        return "4CH NETWORK MPEG2 DVR";
    default:
        return "Video Server";
    }
}

// Known types are kept, and any other becomes VideoServer. VideoServer is the only type that
// PrepareSetup lets APPLY and RESET change.
uint8_t SearchKeptType(uint8_t type)
{
    switch (type) {
    case DeviceType::Dvr4Basic:
    case DeviceType::Dvr4Search:
    case DeviceType::Dvr4:
    case DeviceType::Dmr9:
    case DeviceType::Dmr16:
    case DeviceType::Mpeg2DvrAlias:
    case DeviceType::Mpeg2Dvr:
    case DeviceType::Q615:
        return type;
    default:
        return DeviceType::VideoServer;
    }
}

// CustomizeWindowHint with only the title hint gives a title bar without a close button.
CSearchDeviceDialog::CSearchDeviceDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(QStringLiteral("SEARCH"));
}

CSearchDeviceDialog::~CSearchDeviceDialog()
{
    // The thread goes before the records and widgets it reaches.
    StopReceiveThread();
    m_records.clear();
    // The credentials are wiped before their strings are freed.
    WipeString(m_strAuthUser);
    WipeString(m_strAuthPassword);
}

QLineEdit* CSearchDeviceDialog::Edit(int id) const
{
    return hx::DialogControl<QLineEdit>(this, id);
}

QPushButton* CSearchDeviceDialog::Button(int id) const
{
    return hx::DialogControl<QPushButton>(this, id);
}

bool CSearchDeviceDialog::Searching() const
{
    // True from a started worker until it ends; false when none was started.
    return m_hReceiveThread && !m_hReceiveThread->Ended();
}

int CSearchDeviceDialog::DoModal()
{
    // Returns -1 when the template is missing or the first search worker could not start.
    if (!OnInitDialog()) return -1;
    return exec();
}

bool CSearchDeviceDialog::OnInitDialog()
{
    if (m_bInitialised) return true;
    if (!hx::LoadDialogBody(IDD, this)) return false;
    // Set before anything else, so a second call never connects twice.
    m_bInitialised = true;

    m_pList = hx::DialogControl<QTreeWidget>(this, IDC_DEVICE_LIST);
    for (int id : kButtonIds)
        if (QPushButton* b = Button(id)) m_buttons.push_back(b);
    const std::pair<int, void (CSearchDeviceDialog::*)()> handlers[] = {
        {IDC_SEARCH_AGAIN, &CSearchDeviceDialog::OnSearchAgain},
        {IDC_APPLY, &CSearchDeviceDialog::OnApplyNetwork},
        {IDC_RESET_DEFAULT, &CSearchDeviceDialog::OnResetDefault},
        {IDC_OK, &CSearchDeviceDialog::OnOK},
    };
    for (const auto& [id, handler] : handlers)
        if (QPushButton* b = Button(id)) {
            // With auto-default off, Enter does not press whichever button has focus.
            b->setAutoDefault(false);
            connect(b, &QPushButton::clicked, this, handler);
        }
    if (QLineEdit* port = Edit(IDC_WEB_PORT)) {
        port->setValidator(
            new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), port));
        // Room for any port an answer carries (32 bits), so the range check sees
        // the whole value, never its first digits.
        port->setMaxLength(10);
    }
    if (QLineEdit* mac = Edit(IDC_MAC_ADDRESS)) mac->setReadOnly(true);
    // Sixteen is one more than the longest dotted quad, 255.255.255.255.
    if (QLineEdit* ip = Edit(IDC_IP_ADDRESS)) ip->setMaxLength(16);

    // The local address is read into the global before the search starts.
    g_strLocalIPAddress = GetLocalIPAddress();
    if (m_pList) {
        QStringList columns;
        for (int i = 0; i < 5; ++i)
            columns << hx::ToQString(hx::LoadString(kFirstColumnText + uint32_t(i)));
        m_pList->setColumnCount(5);
        m_pList->setHeaderLabels(columns);
        m_pList->setRootIsDecorated(false);
        m_pList->setSelectionMode(QAbstractItemView::SingleSelection);
        m_pList->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_pList->setAllColumnsShowFocus(true);
        // Each selection change copies the chosen record into the details.
        connect(m_pList, &QTreeWidget::itemSelectionChanged, this,
                &CSearchDeviceDialog::OnItemChangedDeviceList);
        FitDeviceColumns(m_pList);
    }
    // Everything stays disabled while the search runs, until EndSearch enables the list and
    // buttons.
    SetControlsEnabled(false, false, false);

    m_pTitleTimer = new QTimer(this);
    m_pTitleTimer->setObjectName(QString::number(kTitleTimer));
    connect(m_pTitleTimer, &QTimer::timeout, this, &CSearchDeviceDialog::OnTimer);
    // One title step every kTitleMs until EndSearch stops the timer.
    m_pTitleTimer->start(kTitleMs);
    StartSearch();
    // A worker that failed to start fails the initialisation; StartSearch has already put the
    // controls into the end state.
    return m_hReceiveThread != nullptr;
}

void CSearchDeviceDialog::StartSearch()
{
    // The worker is given this dialog, which is why the destructor and OnSearchAgain stop it
    // before anything it reaches is cleared.
    m_hReceiveThread = hx::Worker::Start([this] { Search_Receive_Thread(this); }, "search receive");
    // With no worker, the search ends at once with the list and buttons enabled, so SEARCH AGAIN
    // can retry.
    if (!m_hReceiveThread) EndSearch(false);
}

void CSearchDeviceDialog::StopReceiveThread()
{
    // Joined, so its socket is closed and port 3332 free before anything else binds it.
    hx::StopThread(m_hReceiveThread, 30);
}

void CSearchDeviceDialog::SetControlsEnabled(bool list, bool buttons, bool edits)
{
    if (m_pList) m_pList->setEnabled(list);
    for (QPushButton* b : m_buttons)
        b->setEnabled(buttons);
    for (int id : kDetailEdits)
        if (QLineEdit* e = Edit(id)) e->setEnabled(edits);
}

void CSearchDeviceDialog::OnTimer()
{
    static const char* const kDots[4] = {" .", " ..", " ...", " ...."};
    // Four steps of dots in turn. For example, step 5 shows two dots because 5 % 4 is 1.
    setWindowTitle(QStringLiteral(" %1%2").arg(hx::ToQString(SearchWord(0)), kDots[m_nTitleStep % 4]));
    ++m_nTitleStep;
}

void CSearchDeviceDialog::EndSearch(bool onlyOk)
{
    if (m_pTitleTimer) m_pTitleTimer->stop();
    setWindowTitle(hx::ToQString(SearchWord(1)));
    // onlyOk leaves just OK usable, with the list and edits off. Otherwise the list and buttons
    // come on, and the edits wait for a selection.
    if (onlyOk) {
        SetControlsEnabled(false, false, false);
        if (QPushButton* ok = Button(IDC_OK)) ok->setEnabled(true);
        return;
    }
    if (m_pList) m_pList->setEnabled(true);
    for (QPushButton* b : m_buttons)
        b->setEnabled(true);
}

// Writes a reply straight into the edits and leaves the members as they are.
void CSearchDeviceDialog::ShowReplyDetails(const SearchPacket& p)
{
    const std::pair<int, std::string> texts[] = {
        {IDC_IP_ADDRESS, FormatDottedQuad(p.bAddress)},   {IDC_MAC_ADDRESS, FormatMacText(p.bMac)},
        {IDC_WEB_PORT, std::to_string(p.dwPort)},         {IDC_GATEWAY, FormatDottedQuad(p.bGateway)},
        {IDC_DNS_SERVER, FormatDottedQuad(p.bDnsServer)}, {IDC_NET_MASK, FormatDottedQuad(p.bNetMask)},
    };
    for (const auto& [id, text] : texts)
        if (QLineEdit* e = Edit(id)) e->setText(hx::ToQString(text));
}

// Records are numbered in arrival order while rows are inserted at the top, so row r holds number
// m_iDeviceCount - 1 - r. OnItemChangedDeviceList depends on this reversal; after three replies,
// the top row is number 2.
void CSearchDeviceDialog::AddSearchReply(const SearchPacket& p)
{
    SearchDeviceRecord r;
    r.strIPAddress = FormatDottedQuad(p.bAddress);
    r.strMACAddress = FormatMacText(p.bMac);
    r.dwWebPort = p.dwPort;
    // Only the low byte of dwType is the type.
    const uint8_t type = static_cast<uint8_t>(p.dwType & 0xFF);
    r.bType = SearchKeptType(type);
    r.strGateway = FormatDottedQuad(p.bGateway);
    r.strDNSServer = FormatDottedQuad(p.bDnsServer);
    r.strNetMask = FormatDottedQuad(p.bNetMask);
    r.iNumber = m_iDeviceCount;

    if (m_pList) {
        auto* item = new QTreeWidgetItem;
        item->setText(0, hx::ToQString(r.strIPAddress));
        item->setText(1, hx::ToQString(r.strMACAddress));
        item->setText(2, QString::number(r.dwWebPort));
        // The list text uses the raw byte and the record keeps the reduced type; both give the
        // same kind text.
        item->setText(3, QString::fromLatin1(SearchDeviceKind(type)));
        const CAppKernelObject* k = g_lpAppKernelObject;
        // Only the last two MAC bytes are compared with the kernel's stored values.
        if (k && p.bMac[4] == k->w_LastConnectionMAC1 && p.bMac[5] == k->w_LastConnectionMAC2)
            item->setText(4, QString::fromLatin1(kPreviousText));
        m_pList->insertTopLevelItem(0, item);
        FitDeviceColumns(m_pList);
    }
    m_records.push_back(std::move(r));
    ++m_iDeviceCount;
}

const SearchDeviceRecord* CSearchDeviceDialog::FindDeviceRecord(int number) const
{
    // Linear search by number. Numbers are unique within one search because the counter is reset
    // only together with the list and records.
    for (const SearchDeviceRecord& r : m_records)
        if (r.iNumber == number) return &r;
    return nullptr;
}

// Five text members plus the web port. Save takes the port's leading digits into m_dwWebPort, and
// load writes every member into its edit.
void CSearchDeviceDialog::UpdateData(bool saveAndValidate)
{
    const std::pair<int, std::string*> texts[] = {
        {IDC_IP_ADDRESS, &m_strIPAddress}, {IDC_MAC_ADDRESS, &m_strMACAddress}, {IDC_NET_MASK, &m_strNetMask},
        {IDC_GATEWAY, &m_strGateway},      {IDC_DNS_SERVER, &m_strDNSServer},
    };
    QLineEdit* port = Edit(IDC_WEB_PORT);
    if (saveAndValidate) {
        for (const auto& [id, member] : texts)
            if (QLineEdit* e = Edit(id)) *member = hx::FromQString(e->text());
        if (port) {
            int value = 0;
            hx::ReadDecimalPrefix(hx::FromQString(port->text()), value);
            m_dwWebPort = static_cast<uint32_t>(value);
        }
        return;
    }
    for (const auto& [id, member] : texts)
        if (QLineEdit* e = Edit(id)) e->setText(hx::ToQString(*member));
    if (port) port->setText(QString::number(m_dwWebPort));
}

void CSearchDeviceDialog::OnItemChangedDeviceList()
{
    if (!m_pList) return;
    const QList<QTreeWidgetItem*> selected = m_pList->selectedItems();
    if (selected.isEmpty()) return;
    const int row = m_pList->indexOfTopLevelItem(selected.first());
    // Row to number: with 5 devices, row 1 gives number 3.
    m_iSelectedKey = m_iDeviceCount - 1 - row;
    const SearchDeviceRecord* r = FindDeviceRecord(m_iSelectedKey);
    if (!r) {
        // Shown when no record carries the number that the row maps to.
        hx::ShowMessage(Msg::GetIndexItemFailed);
        return;
    }
    m_strIPAddress = r->strIPAddress;
    m_strMACAddress = r->strMACAddress;
    m_dwWebPort = r->dwWebPort;
    m_strGateway = r->strGateway;
    m_strDNSServer = r->strDNSServer;
    m_strNetMask = r->strNetMask;
    UpdateData(false);
    // Loading and then saving makes the members hold exactly what the edits now show.
    UpdateData(true);
    // The edits are enabled only once a device is selected.
    for (int id : kDetailEdits)
        if (QLineEdit* e = Edit(id)) e->setEnabled(true);
}

void CSearchDeviceDialog::OnSearchAgain()
{
    // The worker is joined before the list and records are cleared.
    StopReceiveThread();
    if (m_pList) {
        m_pList->clear();
        FitDeviceColumns(m_pList);
    }
    m_records.clear();
    // The set_ip places belong to the old numbering, so they are dropped too.
    m_setIpPlaces.clear();
    m_iDeviceCount = 0;
    // No selection remains, so APPLY and RESET refuse until a new row is chosen.
    m_iSelectedKey = -1;
    m_nTitleStep = 0;
    SetControlsEnabled(false, false, false);
    if (m_pTitleTimer) m_pTitleTimer->start(kTitleMs);
    StartSearch();
}

void CSearchDeviceDialog::OnOK()
{
    UpdateData(true);
    // Without a selection, the dialog ends with no device chosen.
    const SearchDeviceRecord* r = m_iSelectedKey >= 0 ? FindDeviceRecord(m_iSelectedKey) : nullptr;
    if (!r) {
        done(IDC_OK);
        return;
    }
    // Once a set_ip went to the device, the login goes where the device is,
    // not to details typed for a set_ip that did not take.
    const DevicePlace place = m_setIpPlaces.count(r->iNumber)
                                  ? PresentPlace(*r)
                                  : DevicePlace{m_strIPAddress, m_strMACAddress, m_dwWebPort};
    // An empty address ends the dialog with m_bDeviceChosen left as it was.
    if (!place.strIPAddress.empty()) {
        // A port the login could not use would come back as a wrong port there.
        if (!hx::IsPortNumber(place.dwWebPort)) {
            hx::ShowMessage(Msg::PortOutOfRange);
            return;
        }
        m_strResultIP = place.strIPAddress;
        m_strResultMAC = place.strMACAddress;
        m_dwResultPort = place.dwWebPort;
        m_bDeviceChosen = true;
    }
    done(IDC_OK);
}

// The place recorded by a set_ip attempt if there is one; otherwise the place the reply reported.
CSearchDeviceDialog::DevicePlace CSearchDeviceDialog::PresentPlace(const SearchDeviceRecord& record) const
{
    const auto moved = m_setIpPlaces.find(record.iNumber);
    if (moved != m_setIpPlaces.end()) return moved->second;
    return DevicePlace{record.strIPAddress, record.strMACAddress, record.dwWebPort};
}

bool CSearchDeviceDialog::RecordForSetup(const SearchDeviceRecord*& record)
{
    // A negative key means nothing has been selected since the last search began.
    if (m_iSelectedKey < 0) {
        hx::ShowMessage(Msg::SelectItemFromList);
        return false;
    }
    record = FindDeviceRecord(m_iSelectedKey);
    if (!record) {
        hx::ShowMessage(Msg::CannotGetItemData);
        return false;
    }
    return true;
}

namespace
{

// The details as a request carries them: strict dotted quads, a MAC of six
// groups and a port of 1-65535; else the message and false.
bool ParseDetails(const CSearchDeviceDialog& d, uint32_t failure, DetailValues& v)
{
    // The port is checked first, so its own message comes before the general failure.
    if (!hx::IsPortNumber(d.m_dwWebPort)) {
        hx::ShowMessage(Msg::PortOutOfRange);
        return false;
    }
    if (!ParseMacText(d.m_strMACAddress, v.mac) || !ParseDottedQuad(d.m_strIPAddress, v.address) ||
        !ParseDottedQuad(d.m_strGateway, v.gateway) || !ParseDottedQuad(d.m_strDNSServer, v.dns) ||
        !ParseDottedQuad(d.m_strNetMask, v.mask)) {
        hx::ShowMessage(failure);
        return false;
    }
    return true;
}

bool AskAuthority(QWidget* parent, std::string& user, std::string& password)
{
    CConfirmAuthorityDialog confirm(parent);
    // Any result other than OK returns false before anything is taken.
    if (confirm.DoModal() != CConfirmAuthorityDialog::ID_OK) return false;
    user = confirm.m_strUserName;
    password = confirm.m_strPassword;
    // The confirmation dialog's copies are wiped once taken. An empty name or password, or one
    // longer than kNameLimit, is refused with its own message.
    confirm.Wipe();
    const size_t limit = CConfirmAuthorityDialog::kNameLimit;
    if (user.empty() || user.size() > limit) {
        hx::ShowMessage(Msg::UserNameWrong);
        return false;
    }
    if (password.empty() || password.size() > limit) {
        hx::ShowMessage(Msg::PasswordWrong);
        return false;
    }
    return true;
}

// How an exchange ended; only Result puts a code into result.
enum class SetupAnswer { Result, CreateFailed, BindFailed, SendFailed, WaitFailed, Timeout, ReceiveFailed };

// Sends `request` and waits the full time for a 76-byte answer: one from
// `old` or `now` (network order) ends the wait, any other is kept in case
// none of theirs comes.
SetupAnswer Exchange(SearchPacket& request, uint32_t old, uint32_t now, uint8_t& result)
{
    SearchReplySocket socket;
    switch (socket.Open()) {
    case SearchReplySocket::OpenResult::CreateFailed:
        return SetupAnswer::CreateFailed;
    case SearchReplySocket::OpenResult::BindFailed:
        return SetupAnswer::BindFailed;
    case SearchReplySocket::OpenResult::Open:
        break;
    }
    // Bound first, so a quick answer finds the port open.
    const bool sent = SendSearchPacket(request);
    // The credentials in the request are overwritten straight after the send, whether it worked or
    // not. The volatile writes keep the compiler from dropping the clearing.
    volatile uint8_t* secret = reinterpret_cast<volatile uint8_t*>(request.szUserName);
    for (size_t i = 0; i < sizeof request.szUserName + sizeof request.szPassword; ++i)
        secret[i] = 0;
    if (!sent) return SetupAnswer::SendFailed;

    bool haveOther = false;
    uint8_t other = 0;
    // The whole exchange gets kSetupAnswerMs, and each wait gets whatever time is left.
    const uint64_t deadline = hx::Clock::NowMs() + CSearchDeviceDialog::kSetupAnswerMs;
    for (;;) {
        const uint64_t at = hx::Clock::NowMs();
        // Past the deadline, left becomes 0 instead of wrapping around to a huge wait.
        const uint32_t left = deadline > at ? static_cast<uint32_t>(deadline - at) : 0;
        SearchPacket answer{};
        int length = 0;
        uint32_t from = 0;
        const SearchReplySocket::Wait w = socket.Receive(&answer, sizeof answer, left, length, from);
        if (w == SearchReplySocket::Wait::Timeout) break;
        // A stopped wait ends the exchange as a failure even if another answer was kept.
        if (w == SearchReplySocket::Wait::Stopped) return SetupAnswer::WaitFailed;
        if (w == SearchReplySocket::Wait::Failed)
            return haveOther ? (result = other, SetupAnswer::Result) : SetupAnswer::ReceiveFailed;
        // Datagrams shorter than a full packet are ignored.
        if (length < int(sizeof answer)) continue;
        const auto code = static_cast<uint8_t>(answer.dwType & 0xFF);
        // old and now are the device's addresses before and after the change, so an answer from
        // either ends the wait at once.
        if (from == old || from == now) {
            result = code;
            return SetupAnswer::Result;
        }
        // Only the first answer from another sender is kept.
        if (!haveOther) {
            haveOther = true;
            other = code;
        }
    }
    if (!haveOther) return SetupAnswer::Timeout;
    result = other;
    return SetupAnswer::Result;
}

// Copies the four bytes in written order, which matches the network-order sender address that
// Exchange compares against.
uint32_t AddressOf(const uint8_t quad[4])
{
    uint32_t a = 0;
    std::memcpy(&a, quad, 4);
    return a;
}

} // namespace

// Stops at the first failure: no selection, a type other than VideoServer, details that do not
// parse, or credentials that are refused or invalid. Only success leaves the credentials in the
// members, for RunSetup to use and wipe.
bool CSearchDeviceDialog::PrepareSetup(uint32_t failure, const SearchDeviceRecord*& record)
{
    if (!RecordForSetup(record)) return false;
    if (record->bType != DeviceType::VideoServer) {
        hx::ShowMessage(Msg::CannotModifyNetwork);
        return false;
    }
    // Parsed here only to validate; RunSetup parses the same members again.
    DetailValues values;
    if (!ParseDetails(*this, failure, values)) return false;
    if (AskAuthority(this, m_strAuthUser, m_strAuthPassword)) return true;
    WipeString(m_strAuthUser);
    WipeString(m_strAuthPassword);
    return false;
}

void CSearchDeviceDialog::OnApplyNetwork()
{
    UpdateData(true);
    const SearchDeviceRecord* record = nullptr;
    if (!PrepareSetup(Msg::ApplySettingFailed, record)) return;
    // Compared with the record as the reply gave it. When nothing differs, no request goes out and
    // the credentials just asked for are wiped.
    if (m_strIPAddress == record->strIPAddress && m_strMACAddress == record->strMACAddress &&
        m_strGateway == record->strGateway && m_strDNSServer == record->strDNSServer &&
        m_strNetMask == record->strNetMask && m_dwWebPort == record->dwWebPort) {
        WipeString(m_strAuthUser);
        WipeString(m_strAuthPassword);
        hx::ShowMessage(Msg::NetworkSettingUnchanged);
        return;
    }
    RunSetup(Setup::SetIp, *record);
}

void CSearchDeviceDialog::OnResetDefault()
{
    // The details as last taken (at the selection or an earlier APPLY), not as typed since.
    const SearchDeviceRecord* record = nullptr;
    if (PrepareSetup(Msg::ResetDefaultFailed, record)) RunSetup(Setup::Reset, *record);
}

void CSearchDeviceDialog::RunSetup(Setup kind, const SearchDeviceRecord& recordRef)
{
    // The record stays while the dialog runs; a copy keeps this independent of that.
    const SearchDeviceRecord record = recordRef;
    DetailValues v;
    // These parses cannot fail, because PrepareSetup just checked the same members.
    ParseMacText(m_strMACAddress, v.mac);
    ParseDottedQuad(m_strIPAddress, v.address);
    ParseDottedQuad(m_strGateway, v.gateway);
    ParseDottedQuad(m_strDNSServer, v.dns);
    ParseDottedQuad(m_strNetMask, v.mask);

    SearchPacket request{};
    CopyField(request.szCommand, sizeof request.szCommand,
              kind == Setup::SetIp ? kSetIpCommand : kResetCommand);
    std::memcpy(request.bMac, v.mac, 6);
    std::memcpy(request.bAddress, v.address, 4);
    request.dwPort = m_dwWebPort;
    CopyField(request.szUserName, sizeof request.szUserName, m_strAuthUser);
    CopyField(request.szPassword, sizeof request.szPassword, m_strAuthPassword);
    std::memcpy(request.bGateway, v.gateway, 4);
    std::memcpy(request.bDnsServer, v.dns, 4);
    std::memcpy(request.bNetMask, v.mask, 4);
    // From here on, the credentials exist only in the request, and Exchange clears them after
    // sending.
    WipeString(m_strAuthUser);
    WipeString(m_strAuthPassword);

    const DevicePlace present = PresentPlace(record);
    uint8_t old[4] = {};
    ParseDottedQuad(present.strIPAddress, old);
    uint8_t result = 0;
    const SetupAnswer answer = Exchange(request, AddressOf(old), AddressOf(v.address), result);
    // The device counts as moved only when a set_ip answer reports success.
    const bool moved = kind == Setup::SetIp && answer == SetupAnswer::Result && result == kSetupResultDone;
    // Every set_ip attempt records a place, failed ones included: the new details on success,
    // otherwise the present place. This way OnOK never hands back details that did not take.
    if (kind == Setup::SetIp)
        m_setIpPlaces[record.iNumber] =
            moved ? DevicePlace{m_strIPAddress, m_strMACAddress, m_dwWebPort} : present;
    // Only a socket that could not be created leaves the hand-back untouched.
    if (answer == SetupAnswer::CreateFailed) {
        hx::ShowMessage(Msg::ConnectError);
        return;
    }

    // The hand-back: where the device is to be found now.
    if (kind == Setup::SetIp) {
        const DevicePlace& now = m_setIpPlaces[record.iNumber];
        m_strResultIP = now.strIPAddress;
        m_strResultMAC = now.strMACAddress;
        m_dwResultPort = now.dwWebPort;
    } else {
        // After a reset, the device is handed back at the details as sent.
        m_strResultIP = m_strIPAddress;
        m_strResultMAC = m_strMACAddress;
        m_dwResultPort = m_dwWebPort;
    }
    // The hand-back stays set even when the answer below reports a failure.
    m_bDeviceChosen = true;

    switch (answer) {
    case SetupAnswer::BindFailed:
    case SetupAnswer::SendFailed:
    case SetupAnswer::WaitFailed:
        hx::ShowMessage(Msg::ConnectError);
        return;
    case SetupAnswer::Timeout:
        hx::ShowMessage(Msg::SendCommandTimeout);
        return;
    case SetupAnswer::ReceiveFailed:
        hx::ShowMessage(Msg::ReceiveDataError);
        return;
    default:
        break;
    }
    // The reply code chooses the message: done, wrong account, or a general failure for any other
    // code.
    if (result == kSetupResultDone)
        hx::ShowMessage(kind == Setup::SetIp ? Msg::ApplySettingDone : Msg::ResetDefaultDone);
    else if (result == kSetupResultWrongAccount)
        hx::ShowMessage(Msg::UserOrPasswordWrong);
    else
        hx::ShowMessage(kind == Setup::SetIp ? Msg::ApplySettingFailed : Msg::ResetDefaultFailed);
}

void CSearchDeviceDialog::keyPressEvent(QKeyEvent* event)
{
    // Escape does not close the search; OK does.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CSearchDeviceDialog::reject()
{
    // No close box and no Escape: only OK ends the dialog.
}
