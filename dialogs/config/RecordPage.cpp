/*
 * Shows the record folder, snapshot folder and alarm sound file held in the page's members. The
 * user picks them through a folder chooser or a WAV file dialog, and edits of the two folder
 * fields go straight back into the members. The members are preset from outside, and OnInitDialog
 * overrides only the sound file from the kernel. The sound file's controls are hidden unless the
 * kernel's b_DeviceType is DeviceType::Mpeg2Dvr.
 */
#include "dialogs/config/RecordPage.h"

#include "core/AppKernelObject.h"
#include "core/DeviceTypeCodes.h"
#include "platform/Text.h"
#include "widgets/DlgGetPath.h"

#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

RecordPage::RecordPage(MySystemDialog* sheet) : CConfigPage(sheet, IDD, QStringLiteral("File Path")) {}

RecordPage::~RecordPage() = default;

bool RecordPage::OnInitDialog()
{
    LoadTemplate();
    m_pRecordDir = Control<QLineEdit>(IDC_RECORD_DIR);
    m_pSnapshotDir = Control<QLineEdit>(IDC_SNAPSHOT_DIR);
    m_pSoundFile = Control<QLineEdit>(IDC_SOUND_FILE);
    if (auto* b = Control<QPushButton>(IDC_MODIFY_RECORD))
        connect(b, &QPushButton::clicked, this, &RecordPage::OnModifyRecordFolder);
    if (auto* b = Control<QPushButton>(IDC_MODIFY_SNAPSHOT))
        connect(b, &QPushButton::clicked, this, &RecordPage::OnModifySnapshotFolder);
    if (auto* b = Control<QPushButton>(IDC_MODIFY_SOUND))
        connect(b, &QPushButton::clicked, this, &RecordPage::OnModifyAlarmSound);
    for (QLineEdit* e : {m_pRecordDir, m_pSnapshotDir})
        if (e)
            connect(e, &QLineEdit::textChanged, this, [this] {
                // Each folder edit saves all three fields at once. Without the guard,
                // UpdateData(false) setting the record folder would fire this and copy the
                // snapshot field's old text over m_strSnapshotDir before that field is written.
                if (!m_bWritingFields) UpdateData(true);
            });

    CAppKernelObject* k = Kernel();
    // With a kernel, the sound file shown is the kernel's m_strAlarmAudioPath, replacing any
    // preset value.
    if (k) m_strAlarmSoundFile = k->m_strAlarmAudioPath;
    // The sound file is chosen here only for the recorders that play it.
    if (!k || k->b_DeviceType != DeviceType::Mpeg2Dvr) {
        for (int id : {int(IDC_SOUND_LABEL), int(IDC_MODIFY_SOUND), int(IDC_SOUND_FILE)})
            if (QWidget* w = Control(id)) w->hide();
    }
    // The fields are filled from the members last, after the sound controls are hidden or kept.
    return UpdateData(false);
}

bool RecordPage::UpdateData(bool save)
{
    if (save) {
        // No field is refused: the save always returns true.
        TakeFieldText(m_pRecordDir, m_strRecordDir);
        TakeFieldText(m_pSnapshotDir, m_strSnapshotDir);
        TakeFieldText(m_pSoundFile, m_strAlarmSoundFile);
        return true;
    }
    m_bWritingFields = true;
    SetFieldText(m_pRecordDir, m_strRecordDir);
    SetFieldText(m_pSnapshotDir, m_strSnapshotDir);
    SetFieldText(m_pSoundFile, m_strAlarmSoundFile);
    m_bWritingFields = false;
    return true;
}

void RecordPage::ChooseFolder(std::string& folder)
{
    CDlgGetPath chooser(this);
    chooser.SetPath(folder);
    // Cancelling the chooser leaves the folder as it was.
    if (chooser.DoModal() != CDlgGetPath::IDOK) return;
    folder = chooser.GetPath();
    // Refreshes the fields so the new folder shows; the guard keeps that write from saving the
    // other fields over their members.
    UpdateData(false);
}

void RecordPage::OnModifyRecordFolder()
{
    ChooseFolder(m_strRecordDir);
}

void RecordPage::OnModifySnapshotFolder()
{
    ChooseFolder(m_strSnapshotDir);
}

void RecordPage::OnModifyAlarmSound()
{
    QFileDialog dialog(this, QString(), QString(), QStringLiteral("WAV files (*.wav)"));
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return;
    const std::string path = hx::FromQString(dialog.selectedFiles().front());
    // An empty converted path leaves the previous sound file in place.
    if (path.empty()) return;
    m_strAlarmSoundFile = path;
    UpdateData(false);
}
