#pragma once
// The Peripheral page: serial rate, model and ID of the two channels' peripherals.
#include "dialogs/config/ConfigPage.h"

#include <cstdint>
#include <string>

class QComboBox;
class QLineEdit;

class CPeripheralPage : public CConfigPage
{
    Q_OBJECT

public:
    enum : int { IDD = 275 };
    enum : int {
        IDC_BAUD1 = 1301,
        IDC_MODEL1 = 1302,
        IDC_MODEL2 = 1303,
        IDC_BAUD2 = 1304,
        IDC_ID1 = 1040,
        IDC_ID2 = 1041,
    };
    explicit CPeripheralPage(MySystemDialog* sheet);
    ~CPeripheralPage() override;

    bool OnInitDialog() override;
    bool UpdateData(bool save) override;

    // The baud choice (0 to 6) of a stored rate; any other rate gives 0.
    static int BaudChoiceOfRate(uint32_t rate);
    // A stored model as a row of the device-type table: lowered below the
    // number of control-file devices, and always one of the table's rows, also
    // when the control file holds no devices or more than the table.
    static uint8_t ClampPeripheralModel(uint32_t model, uint32_t ctrlFileDeviceCount);

    // Read by APPLY: baud choices 0 to 6, models as device-type indexes, IDs 0 to 255.
    int m_iBaudChoice1 = -1;
    int m_iModelChoice1 = -1;
    int m_iPeripheralID2 = 0;
    int m_iPeripheralID1 = 0;
    int m_iModelChoice2 = -1;
    int m_iBaudChoice2 = -1;

private:
    QComboBox* m_pBaud[2] = {};
    QComboBox* m_pModel[2] = {};
    QLineEdit* m_pID[2] = {};
};
