#pragma once
// The Alarm page: the device's alarm duration, pictures, size, trigger and method, and this client's alarm
// recording.
#include "dialogs/config/ConfigPage.h"

#include <cstdint>
#include <string>

class QAbstractButton;
class QComboBox;

class AlarmPropertyPage : public CConfigPage
{
    Q_OBJECT

public:
    enum : int { IDD = 286 };
    enum : int {
        IDC_REFRESH = 1068,
        IDC_TRIGGER_ENABLE = 1292,
        IDC_TRIGGER_DISABLE = 1293,
        IDC_DURATION = 1294,
        IDC_POST_IMAGE = 1295,
        IDC_RECORD_ENABLE = 1296,
        IDC_RECORD_DISABLE = 1297,
        IDC_EMAIL = 1318,
        IDC_FTP = 1319,
        IDC_SIZE_SMALL = 1320,
        IDC_SIZE_LARGE = 1321,
        IDC_SIZE_VGA = 1322,
        IDC_PICS_UNIT = 1323,
        IDC_POST_IMAGE_LABEL = 1324,
        IDC_SOUND_CHECK = 1336,
        IDC_SOUND_LOAD = 1337,
        IDC_SOUND_FILE = 1040,
        IDC_RECORD_LABEL = 1352,
        IDC_DURATION_LABEL = 1353,
    };
    explicit AlarmPropertyPage(MySystemDialog* sheet);
    ~AlarmPropertyPage() override;

    bool OnInitDialog() override;
    bool UpdateData(bool save) override;

    void OnTriggerEnable();
    void OnTriggerDisable();
    void OnImageSize(int id);
    void OnEmail();
    void OnFtp();
    void OnRecordEnable();
    void OnRecordDisable();
    void OnAlarmRefresh();

    // Read by APPLY into the alarm section and b_ServerAlarmTriggerRecord.
    int m_iDurationChoice = -1;  // index of AlarmDurationTable
    int m_iPostImageChoice = -1; // pictures after an alarm, minus 1
    uint8_t m_bImageSize = 3;    // 3 smallest, 2 larger small size, 1 VGA class
    int m_iAlarmTrigger = 1;     // the device acts on its alarm inputs
    uint8_t m_bAlarmMethod = 0;  // 0 e-mail, 1 FTP, 2 both
    uint8_t m_bAlarmRecord = 0;  // an alarm starts a recording here

private:
    void SetChecked(int id, bool on);
    void EnableAlarmControls(bool on);
    void ShowMethod();

    QComboBox* m_pDuration = nullptr;
    QComboBox* m_pPostImage = nullptr;
    // The duration the list shows while m_iDurationChoice stays unchosen (-1).
    int m_iShownDuration = 0;
};
