#pragma once
// The ToolBox page: firmware version, MAC address, turbo step and the firmware upgrade.
#include "dialogs/config/ConfigPage.h"

#include <cstdint>
#include <memory>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class ToolBoxUpgradeOwner;

class ToolBoxPropertyPage : public CConfigPage
{
    Q_OBJECT

public:
    enum : int { IDD = 277 };
    enum : int {
        IDC_PROGRESS = 1302,
        IDC_UPGRADE = 1303,
        IDC_FIND = 1304,
        IDC_VERSION = 1305,
        IDC_MAC = 1316,
        IDC_TURBO = 1195,
        IDC_PATH = 1040,
    };
    explicit ToolBoxPropertyPage(MySystemDialog* sheet);
    ~ToolBoxPropertyPage() override;

    bool OnInitDialog() override;
    bool UpdateData(bool save) override;

    // "Find...": a firmware file chosen goes into the member and the field at once.
    void OnBrowseFirmwareFile();
    // The upgrade button: starts an upgrade when idle, cancels the running one.
    void OnFindFirmwareFileButton();

    // APPLY stores m_strFirmwarePath in m_strUpgradePath; the main window presets
    // m_iTurboStepChoice (turbo step - 1) and takes it back after a result of 3.
    std::string m_strFirmwarePath = "Unknown";
    std::string m_strFirmwareVersion = "0.8.0.0";
    int m_iTurboStepChoice = -1;
    std::string m_strMacAddress;
    uint8_t m_bUpgradeState = 2; // 2 idle, 1 upload running
    uint16_t m_wChunkCount = 0;

private:
    friend class ToolBoxUpgradeOwner;
    void SetIdle(bool enableSheetButtons);
    void SetButtonWord(int word);

    std::string m_strUpgradeWords[2];
    QProgressBar* m_pProgress = nullptr;
    QPushButton* m_pUpgrade = nullptr;
    QLineEdit* m_pPath = nullptr;
    QComboBox* m_pTurbo = nullptr;
    QLabel* m_pVersion = nullptr;
    QLabel* m_pMac = nullptr;
    // The running upload's link to this page; a new one for every upload, so
    // what an old upload still posts finds itself no longer current.
    std::shared_ptr<ToolBoxUpgradeOwner> m_pUpgradeOwner;
};
