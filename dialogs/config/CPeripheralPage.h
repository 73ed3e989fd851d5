#pragma once
// The Peripheral page: serial rate, model and ID of the two channels' peripherals.
#include "dialogs/config/ConfigPage.h"

#include <cstdint>
#include <string>

class CPeripheralPage : public CConfigPage
{
    Q_OBJECT

public:
    enum : int { IDD = 275 };
    explicit CPeripheralPage(MySystemDialog* sheet);
    ~CPeripheralPage() override;

    bool OnInitDialog() override;
    bool UpdateData(bool save) override;

    // Read by APPLY: baud choices 0 to 6, models as device-type indexes, IDs 0 to 255.
    int m_iBaudChoice1 = -1;
    int m_iModelChoice1 = -1;
    int m_iPeripheralID2 = 0;
    int m_iPeripheralID1 = 0;
    int m_iModelChoice2 = -1;
    int m_iBaudChoice2 = -1;
};
