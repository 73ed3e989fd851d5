/*
 * Edits the device's alarm settings on a page whose members OnInitDialog loads from the kernel's
 * configuration image and flags. Clicks on the radios and boxes update the members and their check
 * marks at once, so saving only takes the post-image count, while loading sets every control from
 * the members. Device types other than the video server hide the post-image, duration and
 * recording rows.
 */
#include "dialogs/config/AlarmPropertyPage.h"

#include "core/AppKernelObject.h"
#include "core/DeviceTypeCodes.h"
#include "core/MainDialogMessages.h"
#include "core/SystemConfig.h"
#include "dialogs/config/AlarmChoices.h"

#include <QAbstractButton>
#include <QComboBox>

namespace
{

// Whether `seconds` is a duration of the table.
bool KnownDuration(uint16_t seconds)
{
    for (const AlarmDurationEntry& e : AlarmDurationTable)
        if (e.seconds == seconds) return true;
    return false;
}

} // namespace

AlarmPropertyPage::AlarmPropertyPage(MySystemDialog* sheet) : CConfigPage(sheet, IDD, QStringLiteral("Alarm"))
{
}

AlarmPropertyPage::~AlarmPropertyPage() = default;

// Sets only the check mark: setChecked does not emit clicked, so no handler runs.
void AlarmPropertyPage::SetChecked(int id, bool on)
{
    if (auto* b = Control<QAbstractButton>(id)) b->setChecked(on);
}

bool AlarmPropertyPage::OnInitDialog()
{
    LoadTemplate();
    m_pDuration = Control<QComboBox>(IDC_DURATION);
    m_pPostImage = Control<QComboBox>(IDC_POST_IMAGE);
    FillAlarmDurations(m_pDuration);
    // activated comes only from the user, so setting the index in UpdateData never sets
    // m_iDurationChoice.
    if (m_pDuration)
        connect(m_pDuration, &QComboBox::activated, this, [this](int index) { m_iDurationChoice = index; });
    if (m_pPostImage) {
        m_pPostImage->clear();
        // Item i-1 stands for i pictures, matching m_iPostImageChoice as the count minus one.
        for (int i = 1; i <= 10; ++i)
            m_pPostImage->addItem(QString::number(i));
    }
    const auto onClick = [this](int id, void (AlarmPropertyPage::*handler)()) {
        if (auto* b = Control<QAbstractButton>(id)) connect(b, &QAbstractButton::clicked, this, handler);
    };
    onClick(IDC_TRIGGER_ENABLE, &AlarmPropertyPage::OnTriggerEnable);
    onClick(IDC_TRIGGER_DISABLE, &AlarmPropertyPage::OnTriggerDisable);
    onClick(IDC_EMAIL, &AlarmPropertyPage::OnEmail);
    onClick(IDC_FTP, &AlarmPropertyPage::OnFtp);
    onClick(IDC_RECORD_ENABLE, &AlarmPropertyPage::OnRecordEnable);
    onClick(IDC_RECORD_DISABLE, &AlarmPropertyPage::OnRecordDisable);
    onClick(IDC_REFRESH, &AlarmPropertyPage::OnAlarmRefresh);
    for (int id : {int(IDC_SIZE_SMALL), int(IDC_SIZE_LARGE), int(IDC_SIZE_VGA)})
        if (auto* b = Control<QAbstractButton>(id))
            connect(b, &QAbstractButton::clicked, this, [this, id] { OnImageSize(id); });
    // The VGA size and the alarm sound row are never offered here.
    for (int id : {int(IDC_SIZE_VGA), int(IDC_SOUND_CHECK), int(IDC_SOUND_LOAD), int(IDC_SOUND_FILE)})
        if (QWidget* w = Control(id)) w->hide();
    if (QWidget* w = findChild<QWidget*>(QStringLiteral("labelSound"))) w->hide();

    CAppKernelObject* k = Kernel();
    if (!k) return UpdateData(false);
    const SystemConfig& image = k->m_SystemConfig;
    // A duration the table lacks shows as the first choice but is written
    // only when the user picks one.
    const uint16_t seconds = image.U16(SysCfg::kAlarmDuration);
    m_iShownDuration = AlarmDurationChoice(seconds);
    m_iDurationChoice = KnownDuration(seconds) ? m_iShownDuration : -1;
    const uint8_t count = image.U8(SysCfg::kPostImageCount);
    // A stored 4 selects item 3; 0 gives -1, which leaves the box unselected, and a count above 10
    // falls back to item 0.
    m_iPostImageChoice = count <= 10 ? int(count) - 1 : 0;
    m_bAlarmMethod = image.U8(SysCfg::kAlarmMethod);
    // Any non-zero trigger byte counts as on.
    m_iAlarmTrigger = image.U8(SysCfg::kAlarmTrigger) != 0 ? 1 : 0;
    // A size of no known kind stays as stored unless the user picks one.
    const uint8_t size = image.U8(SysCfg::kAlarmImageSize);
    m_bImageSize = size;
    m_bAlarmRecord = k->b_ServerAlarmTriggerRecord;

    if (k->b_DeviceType != DeviceType::VideoServer) {
        for (int id :
             {int(IDC_POST_IMAGE_LABEL), int(IDC_POST_IMAGE), int(IDC_PICS_UNIT), int(IDC_DURATION_LABEL),
              int(IDC_DURATION), int(IDC_RECORD_LABEL), int(IDC_RECORD_ENABLE), int(IDC_RECORD_DISABLE)})
            if (QWidget* w = Control(id)) w->hide();
    }
    // Size and method controls are usable only while the trigger is on.
    EnableAlarmControls(m_iAlarmTrigger != 0);

    static constexpr SizeLabels kSizes[3] = {
        {"160*120", "320*240"}, {"176*120", "352*240"}, {"176*144", "352*288"}};
    // Resolution code 4 picks the second family, so the radios read 176*120 and 352*240.
    LabelBySize(k->b_ResolutionCode.load(), kSizes, Control<QAbstractButton>(IDC_SIZE_SMALL),
                Control<QAbstractButton>(IDC_SIZE_LARGE));
    return UpdateData(false);
}

bool AlarmPropertyPage::UpdateData(bool save)
{
    if (save) {
        // The radios and boxes keep their members up to date as they are clicked;
        // the duration follows the user's pick only.
        if (m_pPostImage && m_pPostImage->currentIndex() >= 0)
            m_iPostImageChoice = m_pPostImage->currentIndex();
        return true;
    }
    if (m_pDuration)
        m_pDuration->setCurrentIndex(m_iDurationChoice >= 0 ? m_iDurationChoice : m_iShownDuration);
    if (m_pPostImage)
        m_pPostImage->setCurrentIndex(m_iPostImageChoice >= 0 && m_iPostImageChoice < 10 ? m_iPostImageChoice
                                                                                         : -1);
    // 3 checks the small radio, 2 the large one and 1 the hidden VGA one; other stored sizes leave
    // all three unchecked.
    SetChecked(IDC_SIZE_SMALL, m_bImageSize == 3);
    SetChecked(IDC_SIZE_LARGE, m_bImageSize == 2);
    SetChecked(IDC_SIZE_VGA, m_bImageSize == 1);
    SetChecked(IDC_TRIGGER_ENABLE, m_iAlarmTrigger != 0);
    SetChecked(IDC_TRIGGER_DISABLE, m_iAlarmTrigger == 0);
    ShowMethod();
    SetChecked(IDC_RECORD_ENABLE, m_bAlarmRecord != 0);
    SetChecked(IDC_RECORD_DISABLE, m_bAlarmRecord == 0);
    return true;
}

void AlarmPropertyPage::ShowMethod()
{
    // Method 2 checks both boxes; a value above 2 checks neither.
    SetChecked(IDC_EMAIL, m_bAlarmMethod == 0 || m_bAlarmMethod == 2);
    SetChecked(IDC_FTP, m_bAlarmMethod == 1 || m_bAlarmMethod == 2);
}

void AlarmPropertyPage::EnableAlarmControls(bool on)
{
    for (int id : {int(IDC_SIZE_SMALL), int(IDC_SIZE_LARGE), int(IDC_SIZE_VGA), int(IDC_EMAIL), int(IDC_FTP)})
        if (QWidget* w = Control(id)) w->setEnabled(on);
}

void AlarmPropertyPage::OnTriggerEnable()
{
    m_iAlarmTrigger = 1;
    SetChecked(IDC_TRIGGER_ENABLE, true);
    SetChecked(IDC_TRIGGER_DISABLE, false);
    EnableAlarmControls(true);
}

void AlarmPropertyPage::OnTriggerDisable()
{
    m_iAlarmTrigger = 0;
    SetChecked(IDC_TRIGGER_ENABLE, false);
    SetChecked(IDC_TRIGGER_DISABLE, true);
    EnableAlarmControls(false);
}

void AlarmPropertyPage::OnImageSize(int id)
{
    // Any id other than the two small sizes counts as VGA.
    m_bImageSize = id == IDC_SIZE_SMALL ? 3 : id == IDC_SIZE_LARGE ? 2 : 1;
    SetChecked(IDC_SIZE_SMALL, id == IDC_SIZE_SMALL);
    SetChecked(IDC_SIZE_LARGE, id == IDC_SIZE_LARGE);
    SetChecked(IDC_SIZE_VGA, id == IDC_SIZE_VGA);
}

// The boxes toggle their own method; the last one checked can not be unchecked.
void AlarmPropertyPage::OnEmail()
{
    // Clicking e-mail turns both into FTP only and FTP only into both; e-mail only stays, and
    // ShowMethod re-checks the box the click cleared.
    m_bAlarmMethod = m_bAlarmMethod == 1 ? 2 : m_bAlarmMethod == 2 ? 1 : 0;
    ShowMethod();
}

void AlarmPropertyPage::OnFtp()
{
    // The mirror of OnEmail: e-mail only becomes both, both becomes e-mail only, and FTP only
    // stays.
    m_bAlarmMethod = m_bAlarmMethod == 0 ? 2 : m_bAlarmMethod == 2 ? 0 : 1;
    ShowMethod();
}

void AlarmPropertyPage::OnRecordEnable()
{
    m_bAlarmRecord = 1;
    SetChecked(IDC_RECORD_ENABLE, true);
    SetChecked(IDC_RECORD_DISABLE, false);
}

void AlarmPropertyPage::OnRecordDisable()
{
    m_bAlarmRecord = 0;
    SetChecked(IDC_RECORD_ENABLE, false);
    SetChecked(IDC_RECORD_DISABLE, true);
}

void AlarmPropertyPage::OnAlarmRefresh()
{
    // The main window stops showing the alarm inputs; the device is not asked.
    if (CAppKernelObject* k = Kernel())
        if (CMainDialogLink* dlg = k->lp_MainDialog.load())
            dlg->PostMessage(Record_Stop_Message, 0, kRecordStopHideAlarmInputs);
}
