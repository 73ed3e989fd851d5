#pragma once
// The address book: the devices the operator logs in to often, kept in
// "IPRecord.dat" in the program folder. The dialog reads the whole file when it
// starts, works in memory and writes the whole file back when it is destroyed.
#include "core/IPRecordFile.h"

#include <QDialog>

#include <cstdint>
#include <string>
#include <vector>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollBar;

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
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;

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
    // Each column (header, list, the row's edit) as wide as its header and its
    // texts need, the template's width at least, as far as the screen holds the
    // dialog; the columns after it, the scroll bar, the row's OK and the dialog follow.
    void FitColumns();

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
    struct Column {
        QLabel* header;
        QListWidget* list;
        QLineEdit* edit;
        int least; // the template's width
    };
    std::vector<Column> m_columns; // left to right
    int m_iColumnsLeft = 0;
    int m_iRightMargin = 0; // right of the scroll bar
    int m_iTemplateWidth = 0;
    int m_iFittedFrame = 0; // the window frame's width the columns were last fitted with
    bool m_bSyncingLists = false;
};
