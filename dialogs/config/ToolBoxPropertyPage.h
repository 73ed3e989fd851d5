#pragma once
// The ToolBox page: firmware version, MAC address, turbo step and the firmware upgrade.
#include "dialogs/config/ConfigPage.h"

#include <cstdint>
#include <string>

class ToolBoxPropertyPage : public CConfigPage
{
    Q_OBJECT

public:
    enum : int { IDD = 277 };
    explicit ToolBoxPropertyPage(MySystemDialog* sheet);
    ~ToolBoxPropertyPage() override;

    bool OnInitDialog() override;
    bool UpdateData(bool save) override;

    // APPLY stores m_strFirmwarePath in m_strUpgradePath; the main window presets
    // m_iTurboStepChoice (turbo step - 1) and takes it back after a result of 3.
    std::string m_strFirmwarePath = "Unknown";
    std::string m_strFirmwareVersion = "0.8.0.0";
    int m_iTurboStepChoice = -1;
    std::string m_strMacAddress;
    uint8_t m_bUpgradeState = 2; // 2 idle, 1 upload running
    uint16_t m_wChunkCount = 0;
};
