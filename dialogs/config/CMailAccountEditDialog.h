#pragma once
// The small modal dialog that adds or edits one alarm e-mail address.
#include <QDialog>

#include <string>

class QLineEdit;

class CMailAccountEditDialog : public QDialog
{
    Q_OBJECT

public:
    enum : int { IDD = 270 };
    enum : int { IDC_LABEL = 1274, IDC_ADDRESS = 1040, IDC_OK = 1, IDC_CANCEL = 2 };
    enum : int { ID_OK = 1, ID_CANCEL = 2 };

    explicit CMailAccountEditDialog(QWidget* parent = nullptr);
    ~CMailAccountEditDialog() override;

    // Builds the controls with the two texts; then the modal run: ID_OK or ID_CANCEL.
    int DoModal();
    bool OnInitDialog();
    void OnOK();

    std::string m_strLabel;
    std::string m_strAddress;

protected:
    void reject() override;

private:
    QLineEdit* m_pAddress = nullptr;
    bool m_bInitialised = false;
};
