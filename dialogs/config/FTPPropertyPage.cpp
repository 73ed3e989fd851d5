/*
 * Fills the FTP page's fields from the kernel's system configuration image when the page is first
 * created, and moves their text back into the public members when the sheet validates. The port is
 * kept in m_iFtpPort by OnChangePort as the user types, not by UpdateData. The sheet's APPLY then
 * compares these members with its snapshot.
 */
#include "dialogs/config/FTPPropertyPage.h"

#include "core/AppKernelObject.h"
#include "core/MessageIds.h"

#include <QLineEdit>

FTPPropertyPage::FTPPropertyPage(MySystemDialog* sheet) : CConfigPage(sheet, IDD, QStringLiteral("FTP")) {}

FTPPropertyPage::~FTPPropertyPage() = default;

bool FTPPropertyPage::OnInitDialog()
{
    LoadTemplate();
    m_pServer = Control<QLineEdit>(IDC_SERVER);
    m_pPassword = Control<QLineEdit>(IDC_PASSWORD);
    m_pPort = Control<QLineEdit>(IDC_PORT);
    m_pUser = Control<QLineEdit>(IDC_USER);
    m_pDirectory = Control<QLineEdit>(IDC_DIRECTORY);
    // Each limit is one below the field size, so typed text always leaves room in the field; APPLY
    // skips any text of the full field size.
    LimitText(m_pServer, int(SysCfg::kFtpServerSize) - 1);
    LimitText(m_pPassword, int(SysCfg::kFtpPasswordSize) - 1);
    LimitText(m_pUser, int(SysCfg::kFtpUserSize) - 1);
    LimitText(m_pDirectory, int(SysCfg::kFtpDirectorySize) - 1);
    // Five digits are enough for the largest port, 65535.
    AcceptDigits(m_pPort, 5);
    if (m_pPassword) m_pPassword->setEchoMode(QLineEdit::Password);

    if (const CAppKernelObject* k = Kernel()) {
        // A text that fills its field shows as empty: the page could not store it back.
        const SystemConfig& image = k->m_SystemConfig;
        m_strFtpServer = image.FittingText(SysCfg::kFtpServer, SysCfg::kFtpServerSize);
        m_strFtpUser = image.FittingText(SysCfg::kFtpUser, SysCfg::kFtpUserSize);
        m_strFtpPassword = image.FittingText(SysCfg::kFtpPassword, SysCfg::kFtpPasswordSize);
        m_strFtpDirectory = image.FittingText(SysCfg::kFtpDirectory, SysCfg::kFtpDirectorySize);
        m_iFtpPort = image.U16(SysCfg::kFtpPort);
    }
    UpdateData(false);
    // Connected only after the fields are filled, so showing the stored port does not run the
    // filter.
    if (m_pPort) connect(m_pPort, &QLineEdit::textChanged, this, &FTPPropertyPage::OnChangePort);
    return true;
}

bool FTPPropertyPage::UpdateData(bool save)
{
    if (!save) {
        SetFieldText(m_pServer, m_strFtpServer);
        SetFieldText(m_pPassword, m_strFtpPassword);
        SetFieldText(m_pUser, m_strFtpUser);
        SetFieldText(m_pDirectory, m_strFtpDirectory);
        if (m_pPort) m_pPort->setText(QString::number(m_iFtpPort));
        return true;
    }
    // When the port check fails, the page is refused before any text is taken, and the members
    // keep their previous values.
    if (!RequireFieldText(m_pPort, Msg::TypePortNumber)) return false;
    TakeFieldText(m_pServer, m_strFtpServer);
    TakeFieldText(m_pPassword, m_strFtpPassword);
    TakeFieldText(m_pUser, m_strFtpUser);
    TakeFieldText(m_pDirectory, m_strFtpDirectory);
    return true;
}

void FTPPropertyPage::OnChangePort()
{
    // 21 is the same value the member starts with.
    FilterPortField(m_pPort, m_iFtpPort, 21);
}
