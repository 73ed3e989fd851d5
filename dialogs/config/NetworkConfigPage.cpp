#include "dialogs/config/NetworkConfigPage.h"

#include "core/AppKernelObject.h"
#include "core/MessageIds.h"

#include <QLineEdit>
#include <QRadioButton>

NetworkConfigPage::NetworkConfigPage(MySystemDialog* sheet)
    : CConfigPage(sheet, IDD, QStringLiteral("Network"))
{
    // Each takes its template field's place when the page is built.
    for (CIPAddressCtrl* c : {&m_ctrlNetMask, &m_ctrlIPAddress, &m_ctrlGateway, &m_ctrlDNS})
        c->hide();
}

NetworkConfigPage::~NetworkConfigPage() = default;

bool NetworkConfigPage::OnInitDialog()
{
    LoadTemplate();
    PlaceOver(&m_ctrlNetMask, IDC_NETMASK);
    PlaceOver(&m_ctrlIPAddress, IDC_IP);
    PlaceOver(&m_ctrlGateway, IDC_GATEWAY);
    PlaceOver(&m_ctrlDNS, IDC_DNS);
    if (auto* fixed = Control<QRadioButton>(IDC_STATIC_IP)) fixed->setChecked(true);
    if (auto* dhcp = Control<QRadioButton>(IDC_DHCP)) {
        dhcp->hide();
        dhcp->setEnabled(false);
    }
    m_pWebPort = Control<QLineEdit>(IDC_WEB_PORT);
    AcceptDigits(m_pWebPort, 5);

    if (const CAppKernelObject* k = Kernel()) {
        const SystemConfig& image = k->m_SystemConfig;
        m_ctrlNetMask.SetAddress(image.IPv4(SysCfg::kSubnetMask));
        m_ctrlIPAddress.SetAddress(image.IPv4(SysCfg::kDeviceIP));
        m_ctrlGateway.SetAddress(image.IPv4(SysCfg::kGateway));
        m_ctrlDNS.SetAddress(image.IPv4(SysCfg::kDns));
        m_iWeb_Port = image.U16(SysCfg::kWebPort);
    }
    UpdateData(false);
    if (m_pWebPort) connect(m_pWebPort, &QLineEdit::textChanged, this, &NetworkConfigPage::OnChangeWebPort);
    return true;
}

bool NetworkConfigPage::UpdateData(bool save)
{
    if (!m_pWebPort) return true;
    if (!save) {
        m_pWebPort->setText(QString::number(m_iWeb_Port));
        return true;
    }
    // Every change of the text has already gone into the member; an emptied
    // field would leave the old number behind unseen.
    return RequireFieldText(m_pWebPort, Msg::TypePortNumber);
}

void NetworkConfigPage::OnChangeWebPort()
{
    FilterPortField(m_pWebPort, m_iWeb_Port, 80);
}
