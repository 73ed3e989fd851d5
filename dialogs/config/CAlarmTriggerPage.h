#pragma once
// The remote event-trigger page: this client's recording on a remote trigger, its time limit, quality and
// resolution, and the connection check address.
#include "dialogs/config/ConfigPage.h"
#include "widgets/IPAddressCtrl.h"

#include <cstdint>
#include <string>

class CAlarmTriggerPage : public CConfigPage
{
    Q_OBJECT

public:
    enum : int { IDD = 291 };
    explicit CAlarmTriggerPage(MySystemDialog* sheet);
    ~CAlarmTriggerPage() override;

    bool OnInitDialog() override;
    bool UpdateData(bool save) override;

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
};
