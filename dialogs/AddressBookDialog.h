#pragma once
// The address book: the devices the operator logs in to often, kept in
// "IPRecord.dat" in the program folder. The dialog reads the whole file when it
// starts, works in memory and writes the whole file back when it is destroyed.
#include <QDialog>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollBar;

constexpr const char* kIPRecordFileName = "IPRecord.dat";
constexpr uint32_t kIPRecordSize = 400;
constexpr uint32_t kIPRecordTextSize = 128;
constexpr uint32_t kIPRecordUserMark = 0x12121212u;
constexpr uint32_t kIPRecordAddressMark = 0x4C4C4C4Cu;
constexpr uint32_t kIPRecordCommentMark = 0x8A8A8A8Au;

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "IPRecord.dat is read and written in host order");

#pragma pack(push, 1)
// One record of "IPRecord.dat"; the file is these records end to end, no header.
struct IPRecord {
    uint32_t dwCheckCodeForUser; // kIPRecordUserMark
    char szUser[kIPRecordTextSize];
    uint32_t dwCheckCodeForAddress; // kIPRecordAddressMark
    char szAddress[kIPRecordTextSize];
    uint32_t dwCheckCodeForComment; // kIPRecordCommentMark
    char szComment[kIPRecordTextSize];
    uint16_t wPort;
    uint16_t wReserved; // zero
};
#pragma pack(pop)

static_assert(sizeof(IPRecord) == kIPRecordSize);
static_assert(offsetof(IPRecord, szUser) == 4);
static_assert(offsetof(IPRecord, dwCheckCodeForAddress) == 132);
static_assert(offsetof(IPRecord, szAddress) == 136);
static_assert(offsetof(IPRecord, dwCheckCodeForComment) == 264);
static_assert(offsetof(IPRecord, szComment) == 268);
static_assert(offsetof(IPRecord, wPort) == 396);

// One entry of the book as text.
struct IPRecordEntry {
    std::string user;
    std::string address;
    std::string comment;
    uint16_t port = 0;
    bool operator==(const IPRecordEntry&) const = default;
};

// The record of an entry: the three markers, each text cut to at most 127 bytes
// (never inside a UTF-8 character) and NUL-terminated, every other byte zero.
IPRecord MakeIPRecord(const IPRecordEntry& entry);
// The entry a record holds; false when a marker is wrong. A text ends at its
// first NUL and at the latest after 127 bytes, so a field without one is still
// read within its bounds.
bool ParseIPRecord(const IPRecord& record, IPRecordEntry& entry);
// Writes the whole book to `path`: the records go to a temporary file in the
// same folder, which then replaces the file, so a failed write leaves the old
// file whole. A symbolic link is followed and the file keeps its permissions.
bool WriteIPRecordFile(const std::string& path, const std::vector<IPRecordEntry>& entries);

class CAddressBookDialog : public QDialog
{
    Q_OBJECT

public:
    // DoModal's results besides 1 (CANCEL button) and 2 (Escape, close box).
    static constexpr int RESULT_SELECTED = 100;
    static constexpr int RESULT_FILE_ERROR = -1;

    // Scroll codes of OnVScroll.
    enum ScrollCode {
        SB_LINEUP,
        SB_LINEDOWN,
        SB_PAGEUP,
        SB_PAGEDOWN,
        SB_THUMBPOSITION,
        SB_THUMBTRACK,
        SB_TOP,
        SB_BOTTOM,
        SB_ENDSCROLL
    };

    explicit CAddressBookDialog(QWidget* parent = nullptr);
    // Writes the book back while the file is held (see WriteIPRecordFile).
    ~CAddressBookDialog() override;

    // Starts the dialog and runs it modally: 100 with the chosen entry in the
    // m_str members and m_iMajorPort, 1, 2, or -1 when the file could not be
    // opened or read.
    int DoModal();
    // The start of a modal run (DoModal calls it): reads the book. False when the
    // dialog has ended already, with -1 as its result.
    bool OnInitDialog();

    void OnAdd();
    void OnConfirmRow();
    void OnEditButton();
    void OnDelete();
    void OnSelect();
    void OnCancelButton();
    void OnVScroll(int nSBCode, int nPos);
    void OnSelchangeUserList();
    void OnSelchangeIpAddressList();
    void OnSelchangeMajorPortList();
    void OnSelchangeCommentList();

    // One element per entry, in file order; the port as decimal text.
    std::vector<std::string> m_arrUser;
    std::vector<std::string> m_arrAddress;
    std::vector<std::string> m_arrComment;
    std::vector<std::string> m_arrPort;
    int m_iUserNumber = 0;

    // The edit row (controls 1238, 1042, 1239, 1240) and the chosen entry.
    std::string m_strUser;
    std::string m_strAddress;
    std::string m_strComment;
    int m_iMajorPort = 0;
    std::string m_strPort;

    int m_iSelected = -1;
    bool m_fAddMode = false;
    uint16_t m_wRowMode = 0; // 1 add, 2 replace the edited entry
    int m_hRecordFile = -1;  // held from the start to the destruction; -1 once given up

protected:
    void reject() override;

private:
    void LoadTemplate();
    void AppendEntry(const std::string& user, const std::string& address, const std::string& comment,
                     const std::string& port);
    void RemoveEntry(int index);
    void SelectRowInAllLists(int row);
    void UpdateScrollBar(int position);
    void SelectionChanged(QListWidget* list);
    void ShowRow(bool show);
    void SetListsEnabled(bool enabled);
    void RowToMembers();
    void MembersToRow();
    void ConfirmNewEntry();
    void CloseRecordFile();
    int SelectedRow(const QListWidget* list) const;
    std::string RecordFilePath() const;

    QWidget* m_pTemplate = nullptr;
    QListWidget* m_pUserList = nullptr;
    QListWidget* m_pAddressList = nullptr;
    QListWidget* m_pPortList = nullptr;
    QListWidget* m_pCommentList = nullptr;
    QScrollBar* m_pScrollBar = nullptr;
    QLineEdit* m_pUserEdit = nullptr;
    QLineEdit* m_pAddressEdit = nullptr;
    QLineEdit* m_pPortEdit = nullptr;
    QLineEdit* m_pCommentEdit = nullptr;
    QPushButton* m_pRowOk = nullptr;
    std::vector<QPushButton*> m_buttons; // ADD, DELETE, EDIT, SELECT, CANCEL
    bool m_bSyncingLists = false;
};
