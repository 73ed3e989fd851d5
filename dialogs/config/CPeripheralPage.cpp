/*
 * Edits the serial rate, model and ID of the peripherals on the two channels. OnInitDialog fills
 * the rate and model lists and reads the stored values from the kernel's configuration image. It
 * clamps the models to the device-type table and writes the IDs and models into the kernel's
 * channel settings at once. UpdateData(false) then shows them. UpdateData(true) takes the list
 * choices back and checks each ID against 0 to 255.
 */
#include "dialogs/config/CPeripheralPage.h"

#include "core/AppKernelObject.h"
#include "core/DeviceTypeTable.h"
#include "core/SystemConfig.h"

#include <QComboBox>
#include <QLineEdit>

#include <algorithm>

namespace
{

constexpr uint32_t kBaudRates[] = {2400, 4800, 9600, 19200, 38400, 57600, 115200};

// A missing field gives `fallback`. Text that is not a number gives -1, which the range check in
// UpdateData then refuses.
int ReadNumber(const QLineEdit* edit, int fallback)
{
    if (!edit) return fallback;
    bool ok = false;
    const int v = edit->text().toInt(&ok);
    return ok ? v : -1;
}

} // namespace

CPeripheralPage::CPeripheralPage(MySystemDialog* sheet)
    : CConfigPage(sheet, IDD, QStringLiteral("Peripheral"))
{
}

CPeripheralPage::~CPeripheralPage() = default;

int CPeripheralPage::BaudChoiceOfRate(uint32_t rate)
{
    // Example: 9600 is at position 2; 1200 is not in the table and gives 0, the position of 2400.
    for (int i = 0; i < int(std::size(kBaudRates)); ++i)
        if (kBaudRates[i] == rate) return i;
    return 0;
}

uint8_t CPeripheralPage::ClampPeripheralModel(uint32_t model, uint32_t ctrlFileDeviceCount)
{
    // Example: 5 control-file devices and a larger table give a limit of 5, so model 7 becomes 4.
    // With 0 devices the table's own count is the limit.
    uint32_t limit = std::min<uint32_t>(ctrlFileDeviceCount, kDeviceTypeCount);
    if (limit == 0) limit = kDeviceTypeCount;
    return static_cast<uint8_t>(std::min(model, limit - 1));
}

bool CPeripheralPage::OnInitDialog()
{
    LoadTemplate();
    m_pBaud[0] = Control<QComboBox>(IDC_BAUD1);
    m_pBaud[1] = Control<QComboBox>(IDC_BAUD2);
    m_pModel[0] = Control<QComboBox>(IDC_MODEL1);
    m_pModel[1] = Control<QComboBox>(IDC_MODEL2);
    m_pID[0] = Control<QLineEdit>(IDC_ID1);
    m_pID[1] = Control<QLineEdit>(IDC_ID2);

    for (QComboBox* baud : m_pBaud) {
        if (!baud) continue;
        baud->clear();
        for (uint32_t rate : kBaudRates)
            baud->addItem(QString::number(rate));
    }
    // Position i is device type i: a type whose position lies past the list's
    // end is not added, so the list stops at the first gap.
    for (QComboBox* model : m_pModel) {
        if (!model) continue;
        model->clear();
        for (int i = 0; i < kDeviceTypeCount; ++i) {
            const DeviceTypeRecord& r = g_DeviceTypeTable[i];
            if (!(r.dw_Flags & DeviceTypeRecord::InModelList) || !r.lp_Name || i > model->count()) continue;
            model->insertItem(i, QString::fromLatin1(r.lp_Name));
        }
    }
    for (QLineEdit* id : m_pID)
        AcceptDigits(id, 3);

    CAppKernelObject* k = Kernel();
    if (!k) return true;
    const SystemConfig& image = k->m_SystemConfig;
    m_iBaudChoice1 = BaudChoiceOfRate(image.U32(SysCfg::kBaudRate1));
    m_iBaudChoice2 = BaudChoiceOfRate(image.U32(SysCfg::kBaudRate2));
    m_iPeripheralID1 = image.U8(SysCfg::kPeripheralID1);
    m_iPeripheralID2 = image.U8(SysCfg::kPeripheralID2);
    const uint8_t model1 =
        ClampPeripheralModel(image.U16(SysCfg::kPeripheralModel1) & 0xFF, k->dw_CtrlFileDeviceCount);
    const uint8_t model2 =
        ClampPeripheralModel(image.U16(SysCfg::kPeripheralModel2) & 0xFF, k->dw_CtrlFileDeviceCount);
    // The key pad follows the device's models from the moment the page is shown.
    k->b_ChannelDeviceID[0] = static_cast<uint8_t>(m_iPeripheralID1);
    k->b_ChannelDeviceID[1] = static_cast<uint8_t>(m_iPeripheralID2);
    k->b_ChannelDevice[0] = model1;
    k->b_ChannelDevice[1] = model2;
    m_iModelChoice1 = model1;
    m_iModelChoice2 = model2;
    // The members are set before this call, so the controls show the stored values.
    return UpdateData(false);
}

bool CPeripheralPage::UpdateData(bool save)
{
    int* baud[2] = {&m_iBaudChoice1, &m_iBaudChoice2};
    int* model[2] = {&m_iModelChoice1, &m_iModelChoice2};
    int* id[2] = {&m_iPeripheralID1, &m_iPeripheralID2};
    if (!save) {
        for (int c = 0; c < 2; ++c) {
            // A member of -1, or one past the end of the list, clears the selection.
            if (m_pBaud[c]) m_pBaud[c]->setCurrentIndex(*baud[c] < m_pBaud[c]->count() ? *baud[c] : -1);
            // A model the list does not hold shows no selection.
            if (m_pModel[c]) m_pModel[c]->setCurrentIndex(*model[c] < m_pModel[c]->count() ? *model[c] : -1);
            if (m_pID[c]) m_pID[c]->setText(QString::number(*id[c]));
        }
        return true;
    }
    for (int c = 0; c < 2; ++c) {
        if (m_pBaud[c] && m_pBaud[c]->currentIndex() >= 0) *baud[c] = m_pBaud[c]->currentIndex();
        // No selection leaves the model as it is.
        if (m_pModel[c] && m_pModel[c]->currentIndex() >= 0) *model[c] = m_pModel[c]->currentIndex();
    }
    // IDs are checked only after both list choices are taken. The first bad ID stops the save with
    // the focus on it. When channel 1's ID is bad, channel 2's ID is left unread.
    for (int c = 0; c < 2; ++c) {
        *id[c] = ReadNumber(m_pID[c], *id[c]);
        if (!CheckIntRange(*id[c], 0, 255)) {
            if (m_pID[c]) m_pID[c]->setFocus();
            return false;
        }
    }
    return true;
}
