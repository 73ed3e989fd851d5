#pragma once
// The Mail page: the device's alarm e-mail account and its five addresses.
#include "dialogs/config/ConfigPage.h"

#include <cstdint>
#include <string>

class QLineEdit;
class QRadioButton;
class QTreeWidget;

class MailPropertyPage : public CConfigPage
{
    Q_OBJECT

public:
    enum : int { IDD = 269 };
    enum : int { IDC_ADDRESS_LIST = 1267, IDC_MAIL_FROM = 1045, IDC_SERVER = 1044, IDC_PASSWORD = 1043 };
    enum : int { IDC_USER = 1042, IDC_YES = 1268, IDC_NO = 1269, IDC_ADD = 1118, IDC_DELETE = 1117 };
    enum : int { IDC_EDIT = 1119 };
    explicit MailPropertyPage(MySystemDialog* sheet);
    ~MailPropertyPage() override;

    bool OnInitDialog() override;
    bool UpdateData(bool save) override;
    void OnAdd();
    void OnDelete();
    void OnEdit();
    void OnVerifyYes();
    void OnVerifyNo();

    // Text of row i of the address list (empty past the last row).
    std::string AddressText(int i) const;

    // Read by APPLY (section 5).
    uint8_t m_nAddressCount = 0;
    QTreeWidget* m_ctrlAddressList = nullptr;
    std::string m_strMailFrom;
    std::string m_strMailServer;
    std::string m_strMailPassword;
    std::string m_strMailUser;
    uint8_t m_bVerify = 0;
    uint32_t m_bAddressListChanged = 0;

private:
    void ShowVerify();
    QLineEdit *m_pFrom = nullptr, *m_pServer = nullptr, *m_pPassword = nullptr, *m_pUser = nullptr;
    QRadioButton *m_pYes = nullptr, *m_pNo = nullptr;
};
