#pragma once
// The login dialog: a skinned popup without title bar or border that collects
// the user name, password, server and web port of the device, with the LAN
// search, the address book, the program copy and the player launch beside.
#include "widgets/WindowDrag.h"

#include <QDialog>
#include <QImage>

#include <array>
#include <string>

class CKdrButton;
class QLineEdit;

class RDlgLgoin : public QDialog
{
    Q_OBJECT

public:
    enum : int { IDD = 142 };
    // Results of DoModal.
    enum : int { ID_OK = 1, ID_CANCEL = 2 };
    // Control ids of the template; the OK and Cancel buttons are 1 and 2.
    enum : int {
        IDC_USERNAME = 1037,
        IDC_PASSWORD = 1038,
        IDC_SERVER = 1039,
        IDC_PORT = 1027,
        IDC_COPY_PROGRAM = 1068,
        IDC_PLAY_LAST_RECORD = 1069,
        IDC_ADDRESS_BOOK = 1240,
        IDC_SEARCH = 1033,
    };
    static constexpr int kWidth = 304;
    static constexpr int kHeight = 238;
    static constexpr int kNameLimit = 15; // user name and password, as typed

    explicit RDlgLgoin(QWidget* parent = nullptr);
    ~RDlgLgoin() override;

    // Initialises the dialog on its first run and runs it modally: IDOK, or
    // IDCANCEL (Cancel, Esc).
    int DoModal();

    // Builds the controls from the template and fills them from the members.
    // Runs once; DoModal calls it. Tests may call it and show the dialog.
    bool OnInitDialog();
    // Text change of the port field: keeps only its digits, and puts 80 in
    // place of a port outside 1..65535 (message 4054).
    void OnChangePort();
    // An empty port stays with message 4055; user names and passwords that the
    // login text cannot carry stay with message 4081; else the fields go into
    // the members and the dialog ends with IDOK.
    void OnOK();
    void OnSearchButton();
    void OnAddressBookButton();
    void OnCopyProgramButton();
    void OnPlayLastRecordButton();

    // Fields exchanged with the controls.
    std::string m_strUserName;
    std::string m_strPassword;
    std::string m_strServerName;
    int m_iServerPort = 0;

    // The controls, once initialised (tests).
    QLineEdit* Edit(int id) const;
    CKdrButton* Button(int id) const;
    bool HasBackground() const { return !m_background.isNull(); }

    // Cancel and Esc.
    void reject() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // The members into the fields (password, user name, port, server) or back.
    void UpdateData(bool saveAndValidate);
    void SetFieldText(QLineEdit* edit, const std::string& text);
    static void AddToolTip(QWidget* control, const std::string& text);

    bool m_bInitialised = false;
    QImage m_background;
    QLineEdit* m_pUserEdit = nullptr;
    QLineEdit* m_pPasswordEdit = nullptr;
    QLineEdit* m_pServerEdit = nullptr;
    QLineEdit* m_pPortEdit = nullptr;
    // Copy program, play, address book, OK, Cancel, search.
    std::array<CKdrButton*, 6> m_buttons{};
    // The whole body drags the window, as a title bar would.
    CWindowDrag* m_pDrag = new CWindowDrag(this);
};

// True when the login text can carry this user name and password (it fits the
// request's payload and neither holds the field separator).
bool LoginNamesFit(const std::string& userName, const std::string& password);
