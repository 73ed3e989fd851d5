/*
 * Declares the FTP page: the template and control ids it loads, the handlers the sheet and its
 * port field call, and the account fields the page fills from the image and the sheet's APPLY
 * compares with its snapshot.
 */
#pragma once
// The FTP page: the device's FTP account for alarm pictures.
#include "dialogs/config/ConfigPage.h"

#include <string>

class QLineEdit;

class FTPPropertyPage : public CConfigPage
{
    Q_OBJECT

public:
    enum : int { IDD = 271 };
    enum : int {
        IDC_SERVER = 1283,
        IDC_PASSWORD = 1043,
        IDC_PORT = 1042,
        IDC_USER = 1040,
        IDC_DIRECTORY = 1285
    };
    explicit FTPPropertyPage(MySystemDialog* sheet);
    ~FTPPropertyPage() override;

    bool OnInitDialog() override;
    bool UpdateData(bool save) override;
    void OnChangePort();

    // Read by APPLY (section 6).
    std::string m_strFtpServer;
    std::string m_strFtpPassword;
    // Stays 21 when there is no kernel to read the stored port from.
    int m_iFtpPort = 21;
    std::string m_strFtpUser;
    std::string m_strFtpDirectory;

private:
    QLineEdit *m_pServer = nullptr, *m_pPassword = nullptr, *m_pPort = nullptr, *m_pUser = nullptr,
              *m_pDirectory = nullptr;
};
