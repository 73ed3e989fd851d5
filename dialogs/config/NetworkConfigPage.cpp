/*
 * Loads the device's network addresses and web port from the kernel's configuration image into
 * four address controls and a port field. It keeps the port number current as the user types and
 * gives APPLY a top-to-bottom check of the addresses. OnInitDialog must run first: it places the
 * address controls over their template fields and fetches the port field that UpdateData and
 * OnChangeWebPort use. With no port field, UpdateData accepts everything.
 */
#include "dialogs/config/NetworkConfigPage.h"

#include "core/AppKernelObject.h"
#include "core/MessageIds.h"
#include "platform/MessageBox.h"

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
    // Only a fixed address is offered: the static choice is checked, and the DHCP choice is hidden
    // and disabled.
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
    // The field is filled before its change signal is connected, so loading the port is not taken
    // as a user edit.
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
    // Each edit goes through FilterPortField into m_iWeb_Port, with 80 passed as the fallback
    // number.
    FilterPortField(m_pWebPort, m_iWeb_Port, 80);
}

CIPAddressCtrl* NetworkConfigPage::BadAddress(uint32_t heldIP, uint32_t heldMask, uint32_t& messageId)
{
    struct Field {
        CIPAddressCtrl& ctrl;
        uint32_t partlyTyped, zero; // zero 0: 0.0.0.0 is a setting here
        uint32_t held;
    };
    const Field fields[] = {
        {m_ctrlIPAddress, Msg::TypeServerIP, Msg::ServerIPZero, heldIP},
        {m_ctrlNetMask, Msg::TypeNetMask, Msg::NetMaskZero, heldMask},
        {m_ctrlGateway, Msg::TypeGateway, 0, 0},
        {m_ctrlDNS, Msg::TypeDns, 0, 0},
    };
    for (const Field& f : fields) {
        uint32_t address = 0;
        const bool whole = f.ctrl.GetAddress(address) == 4;
        if (whole && (address != 0 || f.zero == 0 || f.held == 0)) continue;
        // A partly typed address reports the field's type message, and a whole zero address
        // reports its zero message.
        messageId = whole ? f.zero : f.partlyTyped;
        return &f.ctrl;
    }
    return nullptr;
}

void NetworkConfigPage::RefuseAddress(CIPAddressCtrl& bad, uint32_t messageId)
{
    hx::ShowMessage(messageId);
    // Where the user goes on typing: the first blank number, else the first.
    int box = 0;
    // Scanning down from the last box leaves `box` at the lowest blank index. With boxes 2 and 3
    // blank it ends at 2; with none blank it stays 0.
    for (int i = 3; i >= 0; --i)
        if (bad.Field(i)->text().isEmpty()) box = i;
    bad.Field(box)->setFocus();
}
