#pragma once
// The confirmation before an intercom call: "Make a phone call to " the user
// named in the text member, OK or Cancel.
#include <QDialog>

#include <string>

class CCallUserDialog : public QDialog
{
    Q_OBJECT

public:
    enum : int { IDD = 296 };
    enum : int { IDC_USER = 1356, IDOK = 1, IDCANCEL = 2 };

    explicit CCallUserDialog(QWidget* parent = nullptr);
    ~CCallUserDialog() override;

    // IDOK or IDCANCEL; -1 when the template does not load.
    int DoModal();
    bool OnInitDialog();

    std::string m_strUserText; // shown in 1356

    // Esc and the close button are Cancel.
    void reject() override;

private:
    bool m_bInitialised = false;
};
