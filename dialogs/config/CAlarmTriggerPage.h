#pragma once
// The remote event-trigger page: this client's recording on a remote trigger, its time limit, quality and
// resolution, and the connection check address.
#include "dialogs/config/ConfigPage.h"
#include "widgets/IPAddressCtrl.h"

#include <cstdint>
#include <string>

class QComboBox;
class QLineEdit;

class CAlarmTriggerPage : public CConfigPage
{
    Q_OBJECT

public:
    enum : int { IDD = 291 };
    enum : int {
        IDC_CHECK_IP = 1055,
        IDC_DURATION = 1195,
        IDC_DAY = 1351,
        IDC_HOUR = 1040,
        IDC_MINUTE = 1041,
        IDC_HIGH = 1340,
        IDC_MIDDLE = 1341,
        IDC_LOW = 1342,
        IDC_VGA = 1343,
        IDC_QVGA = 1344,
        IDC_ON = 1346,
        IDC_OFF = 1347,
        IDC_RECORD_ENABLE = 1348,
        IDC_RECORD_DISABLE = 1349,
    };
    explicit CAlarmTriggerPage(MySystemDialog* sheet);
    ~CAlarmTriggerPage() override;

    bool OnInitDialog() override;
    bool UpdateData(bool save) override;

    void OnChangeHour();
    void OnChangeMinute();
    void OnQuality(int quality);
    void OnResolution(int resolution);
    void OnRemoteRecord(uint32_t on);

    // A field's digits as a number clamped to 0 to `high`; empty text stays empty.
    static std::string ClampedFieldText(const std::string& text, int high);

    // Read by APPLY into the kernel's remote event-trigger settings (and the
    // duration choice into the image).
    CIPAddressCtrl m_ctrlCheckIP{this};
    int m_iTriggerDurationChoice = -1; // index of AlarmDurationTable
    int m_iDayChoice = -1;             // 0 daily, 1 off, 2 to 8 Monday to Sunday
    int m_iCloseHour = 0;
    int m_iCloseMinute = 0;
    int m_iTriggerQuality = 1;    // 1, 2, 3
    int m_iTriggerResolution = 1; // 1 VGA class, 2 QVGA class
    uint32_t m_bRemoteRecord = 0;

private:
    void SetChecked(int id, bool on);
    void ClampField(QLineEdit* edit, int high);

    QComboBox* m_pDay = nullptr;
    QComboBox* m_pDuration = nullptr;
    QLineEdit* m_pHour = nullptr;
    QLineEdit* m_pMinute = nullptr;
};
