#pragma once
// The File Path page: record and snapshot folders and the alarm sound file.
#include "dialogs/config/ConfigPage.h"

#include <cstdint>
#include <string>

class QLineEdit;

class RecordPage : public CConfigPage
{
    Q_OBJECT

public:
    enum : int { IDD = 279 };
    enum : int {
        IDC_RECORD_DIR = 1040,
        IDC_SNAPSHOT_DIR = 1041,
        IDC_SOUND_FILE = 1042,
        IDC_MODIFY_RECORD = 1314,
        IDC_MODIFY_SNAPSHOT = 1315,
        IDC_MODIFY_SOUND = 1316,
        IDC_SOUND_LABEL = 1350,
    };
    explicit RecordPage(MySystemDialog* sheet);
    ~RecordPage() override;

    bool OnInitDialog() override;
    bool UpdateData(bool save) override;

    void OnModifyRecordFolder();
    void OnModifySnapshotFolder();
    void OnModifyAlarmSound();

    // Preset by the main window before the sheet runs and read back after a
    // result of 3; APPLY does not read this page.
    std::string m_strRecordDir;
    std::string m_strSnapshotDir;
    std::string m_strAlarmSoundFile;

private:
    void ChooseFolder(std::string& folder);

    QLineEdit* m_pRecordDir = nullptr;
    QLineEdit* m_pSnapshotDir = nullptr;
    QLineEdit* m_pSoundFile = nullptr;
    // Writing the fields changes their texts: those changes are not the user's.
    bool m_bWritingFields = false;
};
