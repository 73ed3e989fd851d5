#pragma once
// The Network page: the device's address, mask, gateway, DNS server and web
// port (devices of type 50 only).
#include "dialogs/config/ConfigPage.h"
#include "widgets/IPAddressCtrl.h"

#include <cstdint>

class QLineEdit;

class NetworkConfigPage : public CConfigPage
{
    Q_OBJECT

public:
    enum : int { IDD = 256 };
    enum : int { IDC_WEB_PORT = 1040, IDC_IP = 1248, IDC_GATEWAY = 1249, IDC_NETMASK = 1250, IDC_DNS = 1251 };
    enum : int { IDC_STATIC_IP = 1252, IDC_DHCP = 1253 };
    explicit NetworkConfigPage(MySystemDialog* sheet);
    ~NetworkConfigPage() override;

    bool OnInitDialog() override;
    bool UpdateData(bool save) override;
    void OnChangeWebPort();
    // APPLY's check of the addresses, top to bottom: the first one not wholly
    // typed (a blank number would go out as 0), or a Server IP or Net Mask
    // typed as 0.0.0.0, with its message in `messageId`; nullptr when all may
    // go out. A 0.0.0.0 the device itself holds (`heldIP`, `heldMask`) stays
    // allowed: the user never touched it, and it goes out only with a change.
    CIPAddressCtrl* BadAddress(uint32_t heldIP, uint32_t heldMask, uint32_t& messageId);
    // Shows that message and puts the focus in that field.
    void RefuseAddress(CIPAddressCtrl& bad, uint32_t messageId);

    // Read by APPLY (sections 2, 4 and 7).
    CIPAddressCtrl m_ctrlNetMask{this};
    CIPAddressCtrl m_ctrlIPAddress{this};
    CIPAddressCtrl m_ctrlGateway{this};
    CIPAddressCtrl m_ctrlDNS{this};
    int m_iWeb_Port = 80;

private:
    QLineEdit* m_pWebPort = nullptr;
};
