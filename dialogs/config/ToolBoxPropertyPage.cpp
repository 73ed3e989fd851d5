/*
 * Shows the firmware version and MAC address from the kernel, lets the user pick a firmware file
 * and turbo step, and drives a firmware upload on a worker thread. Pressing the upgrade button
 * while idle loads the file, asks for confirmation, disables the sheet's buttons and starts the
 * thread with a fresh ToolBoxUpgradeOwner. The thread reports the chunk count, progress and the
 * end through that owner, which posts each report to the user-interface thread. Pressing the
 * button while running cancels: the page goes idle at once and drops its owner, so the cancelled
 * upload's later reports are ignored. m_bUpgradeState is 2 when idle and 1 while an upload runs.
 */
#include "dialogs/config/ToolBoxPropertyPage.h"

#include "core/AppKernelObject.h"
#include "core/FirmwareFile.h"
#include "core/MessageIds.h"
#include "core/SystemConfig.h"
#include "core/UserLevelRights.h"
#include "core/Utility.h"
#include "devlink/SearchPacket.h"
#include "devlink/UpgradeFirmwareThread.h"
#include "dialogs/config/MySystemDialog.h"
#include "platform/MessageBox.h"
#include "platform/Strings.h"
#include "platform/Text.h"
#include "platform/UiBridge.h"

#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>

#include <atomic>

// What the upgrade thread tells the page: posted to the user-interface thread
// and dropped there when the page is gone or has moved on to another upload.
class ToolBoxUpgradeOwner : public UpgradeJobOwner, public std::enable_shared_from_this<ToolBoxUpgradeOwner>
{
public:
    ToolBoxUpgradeOwner(ToolBoxPropertyPage* page, MySystemDialog* sheet) : m_page(page), m_sheet(sheet) {}

    void SetChunkCount(uint16_t count) override
    {
        // The count is kept in the owner as well, so ChunkCount answers without going through the
        // page.
        m_count = count;
        Post([count](ToolBoxPropertyPage& p) { p.m_wChunkCount = count; });
    }
    uint16_t ChunkCount() const override { return m_count; }
    void SetProgress(uint32_t percent) override
    {
        Post([percent](ToolBoxPropertyPage& p) {
            if (p.m_pProgress) p.m_pProgress->setValue(int(percent));
        });
    }
    void UpgradeEnded(bool failed) override
    {
        // A failed upload gives the sheet's buttons back through SetIdle; after a success they
        // stay disabled.
        Post([failed](ToolBoxPropertyPage& p) { p.SetIdle(failed); });
    }
    void CloseSheet() override
    {
        QPointer<MySystemDialog> sheet = m_sheet;
        hx::PostToUi([sheet] {
            // The QPointer lets a sheet that has already closed be skipped.
            if (sheet) sheet->PressCancel();
        });
    }

private:
    template <class Fn> void Post(Fn fn)
    {
        QPointer<ToolBoxPropertyPage> page = m_page;
        std::shared_ptr<ToolBoxUpgradeOwner> self = shared_from_this();
        hx::PostToUi([page, self, fn] {
            // The report runs only while the page exists and this owner is still its current one,
            // so reports from a cancelled or replaced upload are dropped. `self` keeps the owner
            // alive until the post runs.
            if (page && page->m_pUpgradeOwner == self) fn(*page);
        });
    }

    // Set on the user-interface thread at construction, only copied afterwards.
    const QPointer<ToolBoxPropertyPage> m_page;
    const QPointer<MySystemDialog> m_sheet;
    std::atomic<uint16_t> m_count{0};
};

namespace
{

// A question left unanswered this long counts as refused.
constexpr uint32_t kConfirmMs = 120000;

} // namespace

ToolBoxPropertyPage::ToolBoxPropertyPage(MySystemDialog* sheet)
    : CConfigPage(sheet, IDD, QStringLiteral("ToolBox"))
{
}

ToolBoxPropertyPage::~ToolBoxPropertyPage() = default;

bool ToolBoxPropertyPage::OnInitDialog()
{
    LoadTemplate();
    m_pProgress = Control<QProgressBar>(IDC_PROGRESS);
    m_pUpgrade = Control<QPushButton>(IDC_UPGRADE);
    m_pPath = Control<QLineEdit>(IDC_PATH);
    m_pTurbo = Control<QComboBox>(IDC_TURBO);
    m_pVersion = Control<QLabel>(IDC_VERSION);
    m_pMac = Control<QLabel>(IDC_MAC);
    const std::string words = hx::LoadString(IDC_UPGRADE);
    // Word 0 is the button's idle text and word 1 its running text, picked by SetButtonWord.
    m_strUpgradeWords[0] = TwoWordTip(words, 0);
    m_strUpgradeWords[1] = TwoWordTip(words, 1);

    if (m_pTurbo) {
        m_pTurbo->clear();
        // Items 1 to 10 sit at indices 0 to 9, so the index is the turbo step minus 1; b_TurboStep
        // 4 selects index 3.
        for (int i = 1; i <= 10; ++i)
            m_pTurbo->addItem(QString::number(i));
    }
    if (m_pProgress) {
        m_pProgress->hide();
        m_pProgress->setRange(0, 100);
    }
    if (QPushButton* find = Control<QPushButton>(IDC_FIND))
        connect(find, &QPushButton::clicked, this, &ToolBoxPropertyPage::OnBrowseFirmwareFile);
    if (m_pUpgrade)
        connect(m_pUpgrade, &QPushButton::clicked, this, &ToolBoxPropertyPage::OnFindFirmwareFileButton);
    // The button shows the running word if the page is built while an upload is already marked as
    // running.
    SetButtonWord(m_bUpgradeState == 1 ? 1 : 0);

    CAppKernelObject* k = Kernel();
    if (k) {
        m_strFirmwareVersion = k->m_strDeviceVersion;
        m_strFirmwarePath = k->m_strUpgradePath;
        // A kernel step outside 1 to 10 leaves the preset choice unchanged.
        if (k->b_TurboStep >= 1 && k->b_TurboStep <= 10) m_iTurboStepChoice = k->b_TurboStep - 1;
        const SystemConfig& image = k->m_SystemConfig;
        m_strMacAddress = FormatMacText(image.bytes + SysCfg::kMac);
        // Only a supervisor may replace the device's firmware.
        if (m_pUpgrade && k->w_LoginLevel != 0) m_pUpgrade->setEnabled(false);
    }
    return UpdateData(false);
}

bool ToolBoxPropertyPage::UpdateData(bool save)
{
    if (save) {
        TakeFieldText(m_pPath, m_strFirmwarePath);
        // With no selection (-1), the previous choice is kept.
        if (m_pTurbo && m_pTurbo->currentIndex() >= 0) m_iTurboStepChoice = m_pTurbo->currentIndex();
        return true;
    }
    SetFieldText(m_pPath, m_strFirmwarePath);
    if (m_pTurbo)
        m_pTurbo->setCurrentIndex(m_iTurboStepChoice >= 0 && m_iTurboStepChoice < 10 ? m_iTurboStepChoice
                                                                                     : -1);
    if (m_pVersion) m_pVersion->setText(hx::ToQString(m_strFirmwareVersion));
    if (m_pMac) m_pMac->setText(hx::ToQString(m_strMacAddress));
    return true;
}

void ToolBoxPropertyPage::OnBrowseFirmwareFile()
{
    CAppKernelObject* k = Kernel();
    QFileDialog dialog(this, QString(), QString(), QStringLiteral("Firmware files (*.bin)"));
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    // Only a non-empty path other than "UnKnown" decides where the dialog opens.
    if (k && k->m_strUpgradePath != "UnKnown" && !k->m_strUpgradePath.empty()) {
        // A folder (the desktop, by default) is where to look; a file's folder otherwise.
        const QFileInfo upgrade(hx::ToQString(k->m_strUpgradePath));
        dialog.setDirectory(upgrade.isDir() ? upgrade.absoluteFilePath() : upgrade.absolutePath());
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const std::string path = hx::FromQString(dialog.selectedFiles().front());
    if (path.empty()) return;
    m_strFirmwarePath = path;
    // The path is written into the kernel too, so the next browse opens in this file's folder.
    if (k) k->m_strUpgradePath = path;
    SetFieldText(m_pPath, m_strFirmwarePath);
}

void ToolBoxPropertyPage::SetButtonWord(int word)
{
    if (m_pUpgrade) m_pUpgrade->setText(hx::ToQString(m_strUpgradeWords[word]));
}

void ToolBoxPropertyPage::SetIdle(bool enableSheetButtons)
{
    // Marks the page idle before anything else, so the next button press starts an upload rather
    // than cancelling one.
    m_bUpgradeState = 2;
    SetButtonWord(0);
    if (m_pProgress) {
        m_pProgress->setValue(0);
        m_pProgress->hide();
    }
    if (enableSheetButtons && Sheet()) Sheet()->EnableButtons();
}

void ToolBoxPropertyPage::OnFindFirmwareFileButton()
{
    CAppKernelObject* k = Kernel();
    if (!k) return;
    if (m_bUpgradeState == 1) {
        // Cancel: the page is idle at once; the upload's later posts find it moved on.
        std::shared_ptr<ToolBoxUpgradeOwner> owner = std::move(m_pUpgradeOwner);
        SetIdle(true);
        if (owner) CancelFirmwareUpgrade(*owner);
        return;
    }
    // One upload at a time: one still running (its sheet gone) is left to finish.
    if (k->w_LoginLevel != 0 || FirmwareUpgradeRunning()) return;

    m_bUpgradeState = 1;
    SetButtonWord(1);
    FirmwareFile file;
    // A nonzero result from Load is a message id. The page goes idle without touching the sheet's
    // buttons, which were never disabled, and shows the message.
    if (const uint32_t message = file.Load(m_strFirmwarePath, k->m_strDeviceVersion); message != 0) {
        SetIdle(false);
        hx::ShowMessage(message);
        return;
    }
    // Nothing goes to the device before the user agrees.
    if (hx::AskMessageText(hx::LoadString(Msg::ConfirmFirmwareUpgrade), kConfirmMs) != hx::IDOK) {
        SetIdle(false);
        return;
    }
    if (m_pProgress) {
        m_pProgress->setValue(0);
        m_pProgress->show();
    }
    if (Sheet()) Sheet()->DisableButtons();

    auto job = std::make_unique<UpgradeJob>();
    job->total = file.Total();
    job->chunkSize = kFirmwareChunkSize;
    job->file = std::move(file);
    // A new owner is made for each upload and linked to this page and its sheet.
    m_pUpgradeOwner = std::make_shared<ToolBoxUpgradeOwner>(this, Sheet());
    job->owner = m_pUpgradeOwner;
    // If the thread does not start, the owner is dropped and the sheet's buttons come back.
    if (!StartUpgradeFirmwareThread(std::move(job))) {
        m_pUpgradeOwner.reset();
        SetIdle(true);
    }
}
