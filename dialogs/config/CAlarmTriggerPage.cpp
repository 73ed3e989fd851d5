/*
 * Edits the alarm trigger's recording quality, resolution, remote recording, connection-check
 * address and close day and time, loaded from kernel fields. The duration list and the on and off
 * radios stay hidden, though the duration choice is still loaded. Radio handlers keep the members
 * and check marks in step, and the hour and minute fields are clamped while typed and checked
 * again when saving.
 */
#include "dialogs/config/CAlarmTriggerPage.h"

#include "core/AppKernelObject.h"
#include "core/SystemConfig.h"
#include "core/Utility.h"
#include "dialogs/config/AlarmChoices.h"
#include "platform/Text.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>

#include <algorithm>

namespace
{

// Day choice i stands for a stored close date of i+1.
const char* const kDayTexts[] = {"DAILY", "OFF", "MON", "TUE", "WED", "THU", "FRI", "SAT", "SUN"};

// A whole field's number; false for an empty field.
bool FieldNumber(const QLineEdit* edit, int& value)
{
    if (!edit) return false;
    return hx::ReadDecimalPrefix(hx::FromQString(edit->text()), value);
}

} // namespace

CAlarmTriggerPage::CAlarmTriggerPage(MySystemDialog* sheet)
    : CConfigPage(sheet, IDD, QStringLiteral("Q.O.L.M."))
{
    // Placed over its template field when the page is built.
    m_ctrlCheckIP.hide();
}

CAlarmTriggerPage::~CAlarmTriggerPage() = default;

void CAlarmTriggerPage::SetChecked(int id, bool on)
{
    if (auto* b = Control<QAbstractButton>(id)) b->setChecked(on);
}

// Empty text stays empty, text without a leading number comes back filtered, and a number is
// clamped to 0 to high and rewritten, so "75" with high 59 gives "59" and "07" gives "7".
std::string CAlarmTriggerPage::ClampedFieldText(const std::string& text, int high)
{
    if (text.empty()) return text;
    std::string digits = text;
    FilterNumericText(digits, 1);
    int value = 0;
    if (!hx::ReadDecimalPrefix(digits, value)) return digits;
    return std::to_string(std::clamp(value, 0, high));
}

bool CAlarmTriggerPage::OnInitDialog()
{
    LoadTemplate();
    PlaceOver(&m_ctrlCheckIP, IDC_CHECK_IP);
    m_pDay = Control<QComboBox>(IDC_DAY);
    m_pDuration = Control<QComboBox>(IDC_DURATION);
    m_pHour = Control<QLineEdit>(IDC_HOUR);
    m_pMinute = Control<QLineEdit>(IDC_MINUTE);
    if (m_pDay) {
        m_pDay->clear();
        for (const char* t : kDayTexts)
            m_pDay->addItem(QString::fromLatin1(t));
    }
    FillAlarmDurations(m_pDuration);
    for (int id : {int(IDC_DURATION), int(IDC_ON), int(IDC_OFF)})
        if (QWidget* w = Control(id)) w->hide();
    AcceptDigits(m_pHour, 2);
    AcceptDigits(m_pMinute, 2);
    if (m_pHour) connect(m_pHour, &QLineEdit::textChanged, this, &CAlarmTriggerPage::OnChangeHour);
    if (m_pMinute) connect(m_pMinute, &QLineEdit::textChanged, this, &CAlarmTriggerPage::OnChangeMinute);
    // Takes any callable so each radio can pass its own value to one shared method.
    const auto onClick = [this](int id, auto handler) {
        if (auto* b = Control<QAbstractButton>(id)) connect(b, &QAbstractButton::clicked, this, handler);
    };
    onClick(IDC_HIGH, [this] { OnQuality(1); });
    onClick(IDC_MIDDLE, [this] { OnQuality(2); });
    onClick(IDC_LOW, [this] { OnQuality(3); });
    onClick(IDC_VGA, [this] { OnResolution(1); });
    onClick(IDC_QVGA, [this] { OnResolution(2); });
    onClick(IDC_RECORD_ENABLE, [this] { OnRemoteRecord(1); });
    onClick(IDC_RECORD_DISABLE, [this] { OnRemoteRecord(0); });

    CAppKernelObject* k = Kernel();
    if (!k) return UpdateData(false);
    // The list is never shown: a duration the table lacks is never written from here.
    const uint16_t seconds = k->m_SystemConfig.U16(SysCfg::kAlarmDuration);
    m_iTriggerDurationChoice = -1;
    // The last matching entry wins; with no match the choice stays -1.
    for (const AlarmDurationEntry& e : AlarmDurationTable)
        if (e.seconds == seconds) m_iTriggerDurationChoice = e.choice;
    m_iTriggerQuality = int(k->dw_AlarmTriggerQuality);
    m_iTriggerResolution = int(k->dw_AlarmTriggerResolution);
    if (k->dw_ConnectionCheckIP != 0)
        m_ctrlCheckIP.SetAddress(k->dw_ConnectionCheckIP);
    else
        m_ctrlCheckIP.ClearAddress();
    // Only a stored 1 counts as on.
    m_bRemoteRecord = k->b_AlarmTriggerRecord == 1 ? 1 : 0;
    m_iCloseHour = k->b_TriggerCloseHour;
    m_iCloseMinute = k->b_TriggerCloseMinute;
    // A stored date of 1 selects DAILY; 0 gives -1, which loading shows as no selection.
    m_iDayChoice = int(k->b_TriggerCloseDate) - 1;

    static constexpr SizeLabels kSizes[3] = {
        {"640*480", "320*240"}, {"704*480", "352*240"}, {"704*576", "352*288"}};
    // Resolution code 6 labels the radios 704*576 and 352*288.
    LabelBySize(k->b_ResolutionCode.load(), kSizes, Control<QAbstractButton>(IDC_VGA),
                Control<QAbstractButton>(IDC_QVGA));
    return UpdateData(false);
}

bool CAlarmTriggerPage::UpdateData(bool save)
{
    if (save) {
        if (m_pDay && m_pDay->currentIndex() >= 0) m_iDayChoice = m_pDay->currentIndex();
        int hour = -1, minute = -1;
        // An empty field is no number: the range message says what it takes.
        if (m_pHour && !FieldNumber(m_pHour, hour)) hour = -1;
        if (m_pMinute && !FieldNumber(m_pMinute, minute)) minute = -1;
        // The hour is checked first, so a bad minute is reported only once the hour passes; a
        // refused field takes the focus and nothing is stored.
        if (m_pHour && !CheckIntRange(hour, 0, 23)) {
            m_pHour->setFocus();
            return false;
        }
        if (m_pMinute && !CheckIntRange(minute, 0, 59)) {
            m_pMinute->setFocus();
            return false;
        }
        // Both members change only after both fields pass.
        if (m_pHour) m_iCloseHour = hour;
        if (m_pMinute) m_iCloseMinute = minute;
        return true;
    }
    if (m_pDay)
        m_pDay->setCurrentIndex(m_iDayChoice >= 0 && m_iDayChoice < m_pDay->count() ? m_iDayChoice : -1);
    if (m_pDuration) m_pDuration->setCurrentIndex(m_iTriggerDurationChoice);
    if (m_pHour) m_pHour->setText(QString::number(m_iCloseHour));
    if (m_pMinute) m_pMinute->setText(QString::number(m_iCloseMinute));
    SetChecked(IDC_HIGH, m_iTriggerQuality == 1);
    SetChecked(IDC_MIDDLE, m_iTriggerQuality == 2);
    SetChecked(IDC_LOW, m_iTriggerQuality == 3);
    SetChecked(IDC_VGA, m_iTriggerResolution == 1);
    SetChecked(IDC_QVGA, m_iTriggerResolution == 2);
    SetChecked(IDC_RECORD_ENABLE, m_bRemoteRecord != 0);
    SetChecked(IDC_RECORD_DISABLE, m_bRemoteRecord == 0);
    return true;
}

void CAlarmTriggerPage::ClampField(QLineEdit* edit, int high)
{
    if (!edit) return;
    const std::string shown = ClampedFieldText(hx::FromQString(edit->text()), high);
    // The clamped text maps to itself, so the textChanged that setText raises comes back here
    // without another change.
    if (hx::ToQString(shown) != edit->text()) edit->setText(hx::ToQString(shown));
}

void CAlarmTriggerPage::OnChangeHour()
{
    ClampField(m_pHour, 23);
}

void CAlarmTriggerPage::OnChangeMinute()
{
    ClampField(m_pMinute, 59);
}

void CAlarmTriggerPage::OnQuality(int quality)
{
    m_iTriggerQuality = quality;
    SetChecked(IDC_HIGH, quality == 1);
    SetChecked(IDC_MIDDLE, quality == 2);
    SetChecked(IDC_LOW, quality == 3);
}

void CAlarmTriggerPage::OnResolution(int resolution)
{
    m_iTriggerResolution = resolution;
    SetChecked(IDC_VGA, resolution == 1);
    SetChecked(IDC_QVGA, resolution == 2);
}

void CAlarmTriggerPage::OnRemoteRecord(uint32_t on)
{
    m_bRemoteRecord = on;
    SetChecked(IDC_RECORD_ENABLE, on != 0);
    SetChecked(IDC_RECORD_DISABLE, on == 0);
}
