#pragma once
// The File Path page: record and snapshot folders and the alarm sound file.
#include "dialogs/config/ConfigPage.h"

#include <cstdint>
#include <string>

class RecordPage : public CConfigPage
{
    Q_OBJECT

public:
    enum : int { IDD = 279 };
    explicit RecordPage(MySystemDialog* sheet);
    ~RecordPage() override;

    bool OnInitDialog() override;
    bool UpdateData(bool save) override;

    // Preset by the main window before the sheet runs and read back after a
    // result of 3; APPLY does not read this page.
    std::string m_strRecordDir;
    std::string m_strSnapshotDir;
    std::string m_strAlarmSoundFile;
};
