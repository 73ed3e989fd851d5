#pragma once
// The user name and password that authorise a remote address set-up or a
// factory reset of a device on the LAN.
#include <QDialog>

#include <string>

class QLineEdit;

class CConfirmAuthorityDialog : public QDialog
{
    Q_OBJECT

public:
    enum : int { IDD = 285, IDC_USER_NAME = 1040, IDC_PASSWORD = 1043 };
    enum : int { ID_OK = 1, ID_CANCEL = 2 };
    static constexpr int kNameLimit = 15;

    explicit CConfirmAuthorityDialog(QWidget* parent = nullptr);
    // Wipes what was typed.
    ~CConfirmAuthorityDialog() override;

    // IDOK with the two members set, else IDCANCEL.
    int DoModal();
    void OnOK();
    void reject() override;

    // Overwrites the members and the edits.
    void Wipe();

    std::string m_strUserName;
    std::string m_strPassword;

    QLineEdit* Edit(int id) const;

private:
    QLineEdit* m_pUserEdit = nullptr;
    QLineEdit* m_pPasswordEdit = nullptr;
};

// Overwrites the characters of `text` before emptying it.
void WipeString(std::string& text);
