/*
 * Lets the user keep an address book of entries (user name, address, port, comment) read from a
 * record file and pick one to return to the caller. The four parallel string vectors and the four
 * single-column lists hold the same entries at the same index, with m_iUserNumber as their shared
 * count. Every change goes through AppendEntry, RemoveEntry or OnConfirmRow so the vectors and the
 * lists stay aligned. DoModal must run OnInitDialog first: it opens and reads the file and keeps
 * its descriptor, and the destructor writes the vectors back through that same open book. An
 * editing row of line edits serves both adding (m_wRowMode 1) and editing (m_wRowMode 2).
 */
#include "dialogs/AddressBookDialog.h"

#include "core/MessageIds.h"
#include "platform/DialogTemplate.h"
#include "platform/MessageBox.h"
#include "platform/Text.h"
#include "widgets/ColumnFit.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <unistd.h>

namespace
{

constexpr int kTemplate = 247;
// Caps the user edit's length, set in LoadTemplate.
constexpr int kMaxUserName = 15;
// More rows than the lists show at once make the shared scroll bar usable.
constexpr int kRowsShown = 10;
// Used both as the scroll bar's page step and as OnVScroll's page jump, so the two move by the
// same number of rows.
constexpr int kPageRows = 5;

// The number in a text of digits, as the port field holds it: empty gives 0,
// a number too large for an int gives INT_MAX (out of range all the same).
int ParsePort(const std::string& text)
{
    int port = 0;
    hx::ReadDecimalPrefix(text, port);
    return port;
}

} // namespace

// A failed template load leaves m_pTemplate null, and OnInitDialog then ends the dialog with
// RESULT_FILE_ERROR.
CAddressBookDialog::CAddressBookDialog(QWidget* parent) : QDialog(parent)
{
    LoadTemplate();
}

CAddressBookDialog::~CAddressBookDialog()
{
    // The book is written back only when OnInitDialog opened and read it. Cancelling or closing
    // the dialog still saves the entries as they stand, because neither path closes the
    // descriptor.
    if (m_hRecordFile >= 0) {
        std::vector<IPRecordEntry> entries;
        entries.reserve(m_arrUser.size());
        for (size_t i = 0; i < m_arrUser.size(); ++i) {
            // Ports are stored as text and parsed again here. A value that fails hx::IsPortNumber
            // is written as 0.
            const int port = ParsePort(m_arrPort[i]);
            entries.push_back({m_arrUser[i], m_arrAddress[i], m_arrComment[i],
                               static_cast<uint16_t>(hx::IsPortNumber(port) ? port : 0)});
        }
        // The path is checked again at write time rather than trusting the check made when the
        // book was opened.
        const std::string path = IPRecordFilePath();
        // Whatever took the book's name meanwhile is left as it is.
        if (!IsIPRecordFileReplaceable(path))
            hx::ShowMessage(Msg::IPRecordNotPlainFile);
        else
            WriteIPRecordFile(path, entries);
    }
    m_arrUser.clear();
    m_arrAddress.clear();
    m_arrComment.clear();
    m_arrPort.clear();
    CloseRecordFile();
}

void CAddressBookDialog::LoadTemplate()
{
    m_pTemplate = hx::LoadDialogTemplate(kTemplate, this);
    if (!m_pTemplate) return;
    // The dialog takes the template's size; FitColumns may widen it later, but never makes it
    // narrower than m_iTemplateWidth.
    m_pTemplate->move(0, 0);
    setWindowTitle(m_pTemplate->windowTitle());
    setFixedSize(m_pTemplate->size());

    // The numbers are control ids inside the template. The completeness check below treats a null
    // result as a missing control.
    m_pUserList = hx::DialogControl<QListWidget>(m_pTemplate, 1232);
    m_pAddressList = hx::DialogControl<QListWidget>(m_pTemplate, 1233);
    m_pPortList = hx::DialogControl<QListWidget>(m_pTemplate, 1242);
    m_pCommentList = hx::DialogControl<QListWidget>(m_pTemplate, 1235);
    m_pScrollBar = hx::DialogControl<QScrollBar>(m_pTemplate, 1234);
    m_pUserEdit = hx::DialogControl<QLineEdit>(m_pTemplate, 1238);
    m_pAddressEdit = hx::DialogControl<QLineEdit>(m_pTemplate, 1042);
    m_pPortEdit = hx::DialogControl<QLineEdit>(m_pTemplate, 1240);
    m_pCommentEdit = hx::DialogControl<QLineEdit>(m_pTemplate, 1239);
    m_pRowOk = hx::DialogControl<QPushButton>(m_pTemplate, 1244);
    auto* add = hx::DialogControl<QPushButton>(m_pTemplate, 1118);
    auto* del = hx::DialogControl<QPushButton>(m_pTemplate, 1117);
    auto* edit = hx::DialogControl<QPushButton>(m_pTemplate, 1119);
    auto* select = hx::DialogControl<QPushButton>(m_pTemplate, 1029);
    auto* cancel = hx::DialogControl<QPushButton>(m_pTemplate, 1);
    const bool complete = m_pUserList && m_pAddressList && m_pPortList && m_pCommentList && m_pScrollBar &&
                          m_pUserEdit && m_pAddressEdit && m_pPortEdit && m_pCommentEdit && m_pRowOk && add &&
                          del && edit && select && cancel;
    if (!complete) {
        // A template without every control can not run; OnInitDialog ends it.
        delete m_pTemplate;
        m_pTemplate = nullptr;
        return;
    }
    // Cancel must stay last, because ShowRow makes m_buttons.back() the default button whenever
    // the editing row is hidden.
    m_buttons = {add, del, edit, select, cancel};
    const std::pair<int, std::pair<QListWidget*, QLineEdit*>> columns[] = {
        {1250, {m_pUserList, m_pUserEdit}},
        {1251, {m_pAddressList, m_pAddressEdit}},
        {1252, {m_pPortList, m_pPortEdit}},
        {1253, {m_pCommentList, m_pCommentEdit}},
    };
    // The list's starting width becomes the column's least width, so FitColumns never makes a
    // column narrower than the template drew it.
    for (const auto& [header, widgets] : columns)
        m_columns.push_back({hx::DialogControl<QLabel>(m_pTemplate, header), widgets.first, widgets.second,
                             widgets.first->width()});
    m_iColumnsLeft = m_pUserList->x();
    // geometry().right() is x + width - 1, so the extra 1 leaves the pixels to the right of the
    // bar. For example, a template 400 wide with the bar ending at x 379 gives a margin of 20.
    m_iRightMargin = m_pTemplate->width() - m_pScrollBar->geometry().right() - 1;
    m_iTemplateWidth = m_pTemplate->width();

    // One row of the table is the same index in the four lists: they scroll
    // together and only through the shared scroll bar or their selection.
    void (CAddressBookDialog::*handlers[])() = {
        &CAddressBookDialog::OnSelchangeUserList, &CAddressBookDialog::OnSelchangeIpAddressList,
        &CAddressBookDialog::OnSelchangeMajorPortList, &CAddressBookDialog::OnSelchangeCommentList};
    QListWidget* lists[] = {m_pUserList, m_pAddressList, m_pPortList, m_pCommentList};
    for (int i = 0; i < 4; ++i) {
        QListWidget* list = lists[i];
        // The lists' own bars are hidden, but their value still changes when a selection scrolls a
        // list. The connection below copies that value to the other three lists.
        list->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        list->setSelectionMode(QAbstractItemView::SingleSelection);
        list->setUniformItemSizes(true);
        connect(list, &QListWidget::itemSelectionChanged, this, handlers[i]);
        // Setting another list's value fires that list's valueChanged in turn. The flag stops the
        // handler from calling itself again.
        connect(list->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, list](int value) {
            if (m_bSyncingLists) return;
            m_bSyncingLists = true;
            for (QListWidget* other : {m_pUserList, m_pAddressList, m_pPortList, m_pCommentList})
                if (other != list) other->verticalScrollBar()->setValue(value);
            m_bSyncingLists = false;
        });
    }

    m_pScrollBar->setSingleStep(1);
    m_pScrollBar->setPageStep(kPageRows);
    // Starts empty; UpdateScrollBar sets the range once entries exist.
    m_pScrollBar->setRange(0, 0);
    // Maps Qt slider actions to SB_ codes so OnVScroll handles every scroll. Unmapped actions pass
    // SB_ENDSCROLL, which keeps the position and only clamps it and reselects. sliderPosition is
    // passed so a thumb drag uses the dragged place.
    connect(m_pScrollBar, &QScrollBar::actionTriggered, this, [this](int action) {
        int code = SB_ENDSCROLL;
        switch (action) {
        case QAbstractSlider::SliderSingleStepSub:
            code = SB_LINEUP;
            break;
        case QAbstractSlider::SliderSingleStepAdd:
            code = SB_LINEDOWN;
            break;
        case QAbstractSlider::SliderPageStepSub:
            code = SB_PAGEUP;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            code = SB_PAGEDOWN;
            break;
        case QAbstractSlider::SliderMove:
            code = SB_THUMBTRACK;
            break;
        case QAbstractSlider::SliderToMinimum:
            code = SB_TOP;
            break;
        case QAbstractSlider::SliderToMaximum:
            code = SB_BOTTOM;
            break;
        default:
            break;
        }
        OnVScroll(code, m_pScrollBar->sliderPosition());
    });

    m_pUserEdit->setMaxLength(kMaxUserName);
    // Only digits, or nothing, can be typed. A digit string too long for a port still gets through
    // and is refused later by hx::IsPortNumber.
    m_pPortEdit->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]*")), m_pPortEdit));

    connect(m_pRowOk, &QPushButton::clicked, this, &CAddressBookDialog::OnConfirmRow);
    connect(add, &QPushButton::clicked, this, &CAddressBookDialog::OnAdd);
    connect(del, &QPushButton::clicked, this, &CAddressBookDialog::OnDelete);
    connect(edit, &QPushButton::clicked, this, &CAddressBookDialog::OnEditButton);
    connect(select, &QPushButton::clicked, this, &CAddressBookDialog::OnSelect);
    connect(cancel, &QPushButton::clicked, this, &CAddressBookDialog::OnCancelButton);
    cancel->setDefault(true);
}

int CAddressBookDialog::DoModal()
{
    // Every failing path of OnInitDialog has already called done(), so result() returns that code
    // without running the event loop.
    if (!OnInitDialog()) return result();
    return exec();
}

bool CAddressBookDialog::OnInitDialog()
{
    if (!m_pTemplate) {
        done(RESULT_FILE_ERROR);
        return false;
    }
    // Stays disabled until there are more than kRowsShown entries (see UpdateScrollBar).
    m_pScrollBar->setEnabled(false);
    ShowRow(false);
    // The lists are single-column here, so the address column is as wide as its list.

    const std::string path = IPRecordFilePath();
    if (!IsIPRecordFileReplaceable(path)) {
        // A link, FIFO or device in the book's place is neither read nor replaced.
        hx::ShowMessage(Msg::IPRecordNotPlainFile);
        done(RESULT_FILE_ERROR);
        return false;
    }
    // The descriptor stays open for the dialog's life; the destructor writes back only while it is
    // valid.
    int fd = OpenIPRecordFile(path);
    if (fd < 0) {
        done(RESULT_FILE_ERROR);
        return false;
    }
    m_hRecordFile = fd;

    std::vector<IPRecordEntry> entries;
    if (!ReadIPRecords(fd, entries)) {
        // Nothing is written back, so the file stays as it was.
        CloseRecordFile();
        done(RESULT_FILE_ERROR);
        return false;
    }
    for (const IPRecordEntry& entry : entries)
        AppendEntry(entry.user, entry.address, entry.comment, std::to_string(entry.port));
    // After loading, the last entry is selected and scrolled to.
    if (m_iUserNumber > 0) {
        UpdateScrollBar(m_iUserNumber - 1);
        SelectRowInAllLists(m_iUserNumber - 1);
    }
    FitColumns();
    return true;
}

void CAddressBookDialog::OnAdd()
{
    // Add toggles. The first press opens the row, and the second confirms it. ConfirmNewEntry
    // hides the row before it validates, so m_fAddMode flips even when an entry is refused, and
    // the next Add reopens the row with its texts kept.
    m_wRowMode = 1;
    if (!m_fAddMode)
        ShowRow(true); // the row keeps the texts it showed last
    else
        ConfirmNewEntry();
    m_fAddMode = !m_fAddMode;
}

void CAddressBookDialog::OnConfirmRow()
{
    // In add mode the row's OK acts only while the row is open. Once it is hidden, m_fAddMode is
    // false and nothing happens.
    if (m_wRowMode == 1) {
        if (!m_fAddMode) return;
        ConfirmNewEntry();
        m_fAddMode = !m_fAddMode;
        return;
    }
    if (m_wRowMode != 2) return;

    RowToMembers();
    // The record keeps the port in 16 bits: a port that can not be stored is
    // refused as on the add path, and the row stays open to correct it.
    if (!hx::IsPortNumber(m_iMajorPort)) {
        hx::ShowMessage(Msg::PortOutOfRange);
        return;
    }
    m_strPort = std::to_string(m_iMajorPort);
    // The lists were disabled when editing began, so the selection is still the row that
    // OnEditButton copied.
    const int index = SelectedRow(m_pUserList);
    if (index >= 0 && index < m_iUserNumber) {
        m_arrUser[index] = m_strUser;
        m_arrAddress[index] = m_strAddress;
        m_arrComment[index] = m_strComment;
        m_arrPort[index] = m_strPort;
        // Blocks the lists' signals while the item texts change, so no selection handler runs
        // mid-update.
        QSignalBlocker b1(m_pUserList), b2(m_pAddressList), b3(m_pPortList), b4(m_pCommentList);
        m_pUserList->item(index)->setText(hx::ToQString(m_strUser));
        m_pAddressList->item(index)->setText(hx::ToQString(m_strAddress));
        m_pPortList->item(index)->setText(hx::ToQString(m_strPort));
        m_pCommentList->item(index)->setText(hx::ToQString(m_strComment));
        FitColumns();
    }
    ShowRow(false);
    SetListsEnabled(true);
    // Reselected after the lists are enabled again, keeping all four lists on the edited row.
    if (index >= 0 && index < m_iUserNumber) SelectRowInAllLists(index);
}

void CAddressBookDialog::ConfirmNewEntry()
{
    ShowRow(false);
    RowToMembers();
    // The name and address are required; the comment may be empty.
    if (m_strUser.empty() || m_strAddress.empty()) {
        hx::ShowMessage(Msg::NameAndAddressEmpty);
        return;
    }
    if (!hx::IsPortNumber(m_iMajorPort)) {
        hx::ShowMessage(Msg::PortOutOfRange);
        return;
    }
    m_strPort = std::to_string(m_iMajorPort);
    AppendEntry(m_strUser, m_strAddress, m_strComment, m_strPort);
    FitColumns();
    // A new entry goes at the end, so the scroll bar and the selection move to the last index.
    UpdateScrollBar(m_iUserNumber - 1);
    SelectRowInAllLists(m_iUserNumber - 1);
}

void CAddressBookDialog::OnEditButton()
{
    const int index = SelectedRow(m_pUserList);
    if (index < 0) {
        hx::ShowMessage(Msg::SelectASetting);
        return;
    }
    m_wRowMode = 2;
    m_strUser = m_arrUser[index];
    m_strAddress = m_arrAddress[index];
    m_strComment = m_arrComment[index];
    m_strPort = m_arrPort[index];
    // The port text is parsed so MembersToRow can show it with QString::number.
    m_iMajorPort = ParsePort(m_strPort);
    MembersToRow();
    ShowRow(true);
    // Disabled so the selection cannot move while the row is open; OnConfirmRow enables the lists
    // again. Cancel is hidden with the other buttons.
    SetListsEnabled(false);
}

void CAddressBookDialog::OnDelete()
{
    const int index = SelectedRow(m_pUserList);
    if (index < 0) {
        hx::ShowMessage(Msg::SelectASetting);
        return;
    }
    RemoveEntry(index);
    if (m_iUserNumber > 0) {
        UpdateScrollBar(m_iUserNumber - 1);
        // After a deletion the last entry is selected, not the neighbour of the removed one.
        SelectRowInAllLists(m_iUserNumber - 1);
    }
}

void CAddressBookDialog::OnSelect()
{
    m_iSelected = SelectedRow(m_pUserList);
    if (m_iSelected < 0) {
        hx::ShowMessage(Msg::SelectAnItem);
        return;
    }
    // These members are what the caller reads after RESULT_SELECTED.
    m_strUser = m_arrUser[m_iSelected];
    m_strComment = m_arrComment[m_iSelected];
    m_strAddress = m_arrAddress[m_iSelected];
    m_strPort = m_arrPort[m_iSelected];
    m_iMajorPort = ParsePort(m_strPort);
    done(RESULT_SELECTED);
}

void CAddressBookDialog::OnCancelButton()
{
    // The Cancel button keeps the row's texts in the members and ends with 1, while reject (Escape
    // or the window's close) ends with 2 without reading them. This lets the caller tell the two
    // apart.
    RowToMembers();
    done(1);
}

void CAddressBookDialog::reject()
{
    done(2);
}

void CAddressBookDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Its frame is known once it shows, and the screen's room is less by it.
    if (m_pTemplate) FitColumns();
}

void CAddressBookDialog::moveEvent(QMoveEvent* event)
{
    QDialog::moveEvent(event);
    // The window manager may frame it only after the show.
    if (m_pTemplate && isVisible() && frameGeometry().width() - width() != m_iFittedFrame) FitColumns();
}

void CAddressBookDialog::OnVScroll(int nSBCode, int nPos)
{
    if (!m_pScrollBar) return;
    int position = m_pScrollBar->value();
    switch (nSBCode) {
    case SB_LINEUP:
        position -= 1;
        break;
    case SB_LINEDOWN:
        position += 1;
        break;
    case SB_PAGEUP:
        position -= kPageRows;
        break;
    case SB_PAGEDOWN:
        position += kPageRows;
        break;
    case SB_THUMBPOSITION:
    case SB_THUMBTRACK:
        position = nPos;
        break;
    default:
        break;
    }
    // The position is clamped to 0..count-1. With 12 entries at 9, a page down gives 14 and is
    // clamped to 11. With no entries it becomes -1 and then 0, and the check below selects
    // nothing.
    if (position > m_iUserNumber - 1) position = m_iUserNumber - 1;
    if (position < 0) position = 0;
    m_pScrollBar->setValue(position);
    if (position < m_iUserNumber) SelectRowInAllLists(position);
}

void CAddressBookDialog::OnSelchangeUserList()
{
    SelectionChanged(m_pUserList);
}
void CAddressBookDialog::OnSelchangeIpAddressList()
{
    SelectionChanged(m_pAddressList);
}
void CAddressBookDialog::OnSelchangeMajorPortList()
{
    SelectionChanged(m_pPortList);
}
void CAddressBookDialog::OnSelchangeCommentList()
{
    SelectionChanged(m_pCommentList);
}

void CAddressBookDialog::SelectionChanged(QListWidget* list)
{
    m_iSelected = SelectedRow(list);
    // Rejects no selection and any index outside the entries.
    if (m_iSelected < 0 || m_iSelected >= m_iUserNumber) return;
    SelectRowInAllLists(m_iSelected);
    m_pScrollBar->setValue(m_iSelected);
    m_pScrollBar->setEnabled(m_iUserNumber > kRowsShown);
}

void CAddressBookDialog::AppendEntry(const std::string& user, const std::string& address,
                                     const std::string& comment, const std::string& port)
{
    m_arrUser.push_back(user);
    m_arrAddress.push_back(address);
    m_arrComment.push_back(comment);
    m_arrPort.push_back(port);
    // The vectors grow before the items, so index i names the same entry in both. Blocking signals
    // keeps addItem from starting selection handlers.
    QSignalBlocker b1(m_pUserList), b2(m_pAddressList), b3(m_pPortList), b4(m_pCommentList);
    m_pUserList->addItem(hx::ToQString(user));
    m_pAddressList->addItem(hx::ToQString(address));
    m_pPortList->addItem(hx::ToQString(port));
    m_pCommentList->addItem(hx::ToQString(comment));
    // Always equals the vectors' size and each list's item count.
    ++m_iUserNumber;
}

void CAddressBookDialog::RemoveEntry(int index)
{
    // index must be a valid row; callers pass the result of SelectedRow after checking it for -1.
    m_arrUser.erase(m_arrUser.begin() + index);
    m_arrAddress.erase(m_arrAddress.begin() + index);
    m_arrComment.erase(m_arrComment.begin() + index);
    m_arrPort.erase(m_arrPort.begin() + index);
    // The removal moves the lists' selection; no handler may see the lists half done.
    QSignalBlocker b1(m_pUserList), b2(m_pAddressList), b3(m_pPortList), b4(m_pCommentList);
    for (QListWidget* list : {m_pUserList, m_pAddressList, m_pPortList, m_pCommentList})
        delete list->takeItem(index);
    --m_iUserNumber;
    FitColumns();
}

void CAddressBookDialog::SelectRowInAllLists(int row)
{
    for (QListWidget* list : {m_pUserList, m_pAddressList, m_pPortList, m_pCommentList}) {
        // Blocked per list so setting the row does not re-enter SelectionChanged through the
        // list's handler.
        QSignalBlocker block(list);
        list->setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
    }
}

void CAddressBookDialog::UpdateScrollBar(int position)
{
    // For 3 entries the range is 0..2; with none it stays 0..0.
    m_pScrollBar->setRange(0, m_iUserNumber > 0 ? m_iUserNumber - 1 : 0);
    m_pScrollBar->setValue(position);
    m_pScrollBar->setEnabled(m_iUserNumber > kRowsShown);
}

void CAddressBookDialog::ShowRow(bool show)
{
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_pUserEdit, m_pCommentEdit, m_pAddressEdit, m_pPortEdit, m_pRowOk})
        w->setVisible(show);
    for (QPushButton* b : m_buttons)
        b->setVisible(!show);
    // Enter presses the default button, and CANCEL is hidden with the row: the row's OK takes its place.
    m_pRowOk->setDefault(show);
    // Cancel is m_buttons.back(), given the order set in LoadTemplate.
    m_buttons.back()->setDefault(!show);
    if (show) m_pUserEdit->setFocus();
}

void CAddressBookDialog::SetListsEnabled(bool enabled)
{
    for (QListWidget* list : {m_pUserList, m_pAddressList, m_pPortList, m_pCommentList})
        list->setEnabled(enabled);
}

void CAddressBookDialog::RowToMembers()
{
    m_strUser = hx::FromQString(m_pUserEdit->text());
    m_strAddress = hx::FromQString(m_pAddressEdit->text());
    m_strComment = hx::FromQString(m_pCommentEdit->text());
    // m_strPort is not set here; the confirm paths build it only after the port passes
    // hx::IsPortNumber.
    m_iMajorPort = ParsePort(hx::FromQString(m_pPortEdit->text()));
}

void CAddressBookDialog::MembersToRow()
{
    m_pUserEdit->setText(hx::ToQString(m_strUser));
    m_pAddressEdit->setText(hx::ToQString(m_strAddress));
    m_pCommentEdit->setText(hx::ToQString(m_strComment));
    m_pPortEdit->setText(QString::number(m_iMajorPort));
}

int CAddressBookDialog::SelectedRow(const QListWidget* list) const
{
    // The selection, not the current row: focus alone makes a row current.
    if (!list) return -1;
    // With SingleSelection there is at most one item, so the first one is the row.
    const QList<QListWidgetItem*> items = list->selectedItems();
    return items.isEmpty() ? -1 : list->row(items.first());
}

void CAddressBookDialog::FitColumns()
{
    std::vector<int> needs, leasts;
    for (const Column& c : m_columns) {
        needs.push_back(hx::ListTextWidth(c.list));
        // A column needs its widest item text and is never narrower than its starting width or its
        // header's hint.
        leasts.push_back(c.header ? std::max(c.least, c.header->sizeHint().width()) : c.least);
    }
    // The dialog stays inside the screen: the columns share what its other parts leave.
    m_iFittedFrame = frameGeometry().width() - width();
    // The room left for the columns is the available screen width minus the space before them, the
    // scroll bar and the right margin.
    const int room = hx::AvailableWidth(this) - m_iColumnsLeft - m_pScrollBar->width() - m_iRightMargin;
    const std::vector<int> widths = hx::FitColumnWidths(needs, leasts, room);
    int x = m_iColumnsLeft;
    for (size_t i = 0; i < m_columns.size(); ++i) {
        const Column& c = m_columns[i];
        for (QWidget* w :
             {static_cast<QWidget*>(c.header), static_cast<QWidget*>(c.list), static_cast<QWidget*>(c.edit)})
            if (w) w->setGeometry(x, w->y(), widths[i], w->height());
        hx::TipCutItems(c.list);
        x += widths[i];
    }
    // The scroll bar and the row's OK button follow the last column.
    m_pScrollBar->move(x, m_pScrollBar->y());
    m_pRowOk->move(x, m_pRowOk->y());
    // For example, a template 400 wide, columns ending at 420, a bar 16 wide and a margin of 4
    // give a width of 440.
    const int width = std::max(m_iTemplateWidth, x + m_pScrollBar->width() + m_iRightMargin);
    m_pTemplate->resize(width, m_pTemplate->height());
    setFixedSize(width, m_pTemplate->height());
    hx::KeepInsideScreen(this);
}

void CAddressBookDialog::CloseRecordFile()
{
    // Only a valid descriptor is closed. The -1 after it makes later calls and the destructor's
    // write-back do nothing.
    if (m_hRecordFile >= 0) ::close(m_hRecordFile);
    m_hRecordFile = -1;
}
