#pragma once
// The login dialog's two services before any login: copying the programs and
// their files to a folder of the operator's choice (a removable disk, say) with
// the copy's recordings, snapshots and alarm sound pointed at that folder, and
// starting the recording player with the newest recording.
#include "dialogs/ProgramFileTable.h"

#include <QDialog>

#include <functional>
#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

// The progress shown after entry `index` of the table: (index + 1) * 100 / 573.
int CopyProgramPercent(int index);

// True when both name one existing folder (links and spellings resolved).
bool IsSameFolder(const std::string& a, const std::string& b);

// Copies each table file of `source` to the same name in `target`, replacing
// what is there; `progress` gets the percentage after every entry. A file the
// source folder does not have is skipped; one that it has but that can not be
// copied is a failure. The number of failures, or -1, with nothing copied,
// when both name the same folder.
int CopyProgramFiles(const std::string& source, const std::string& target,
                     const std::function<void(int percent)>& progress);

// Writes "Record Path" and "Snapshot Path" = `target` and "Alarm Audio New Path
// III" = its "alarm.wav" into the "Setting.ini" of `target` (made when missing).
bool WriteCopySettings(const std::string& target);

// "Copy Program": the progress of one copy, which starts 500 ms after the
// dialog opened and runs to its end on the GUI thread; OK is enabled after it.
class CCopyProgramDialog : public QDialog
{
    Q_OBJECT

public:
    // Folders with or without a trailing '/'.
    CCopyProgramDialog(QWidget* parent, const std::string& sourcePath, const std::string& targetPath);
    ~CCopyProgramDialog() override;

    int DoModal();
    // The start of a modal run (DoModal calls it): "  0%", OK disabled, the
    // start timer running.
    void OnInitDialog();
    void OnTimer(int nIDEvent);
    // The copy, the three keys, then OK. A folder copied onto itself and failed
    // copies are reported once, with message 4003.
    void CopyProgramTimerProc();

    // For tests and the owner: the copy has run (OK is enabled).
    bool CopyFinished() const { return m_bFinished; }
    int CopyFailures() const { return m_iFailures; }

    std::string m_strSourcePath;
    std::string m_strTargetPath;
    std::string m_strPercent;
    int m_nTimerID = 0;

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    void ShowPercent(int percent);

    QWidget* m_pTemplate = nullptr;
    QProgressBar* m_pProgress = nullptr;
    QLabel* m_pPercent = nullptr;
    QPushButton* m_pOk = nullptr;
    bool m_bFinished = false;
    int m_iFailures = 0;
};

// The newest recording (a regular file named ".hxr" in any letter case) of
// `recordFolder`: the folder, a '/' when it has none, and the file's true name;
// empty when there is none. Of several with the same last-write time the one
// whose name sorts first wins.
std::string FindLastRecordFile(const std::string& recordFolder);
// The same for the kernel object's m_strRecordPath.
std::string FindLastRecordFile();

// The login dialog's copy-program button: the folder chooser from the root
// folder, then the copy into the chosen folder (with its "BMP" subfolder).
// False when nothing was copied: chooser cancelled, or the program folder
// itself chosen (message 4003).
bool RunCopyProgram(QWidget* parent);

// The login dialog's play button: starts "HalvexPlayer" of the program folder
// with the newest recording's path as its one argument (none without one), as
// an independent process. False after message 4098 when it can not be started.
bool PlayLastRecord();
