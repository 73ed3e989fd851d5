#pragma once
// The Alarm page: the device's alarm duration, pictures, size, trigger and method, and this client's alarm
// recording.
#include "dialogs/config/ConfigPage.h"

#include <cstdint>
#include <string>

class AlarmPropertyPage : public CConfigPage
{
    Q_OBJECT

public:
    enum : int { IDD = 286 };
    explicit AlarmPropertyPage(MySystemDialog* sheet);
    ~AlarmPropertyPage() override;

    bool OnInitDialog() override;
    bool UpdateData(bool save) override;

    // Read by APPLY into the alarm section and b_ServerAlarmTriggerRecord.
    int m_iDurationChoice = -1;  // index of AlarmDurationTable
    int m_iPostImageChoice = -1; // pictures after an alarm, minus 1
    uint8_t m_bImageSize = 3;    // 3 smallest, 2 larger small size, 1 VGA class
    int m_iAlarmTrigger = 1;     // the device acts on its alarm inputs
    uint8_t m_bAlarmMethod = 0;  // 0 e-mail, 1 FTP, 2 both
    uint8_t m_bAlarmRecord = 0;  // an alarm starts a recording here
};
