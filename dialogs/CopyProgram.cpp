/*
 * Copies the program's file table from the program folder into a chosen folder and writes the
 * copy's settings file so its paths point at that folder. It also finds and plays the newest
 * recording. RunCopyProgram checks the folders, then runs CCopyProgramDialog, whose one-shot start
 * timer calls CopyProgramTimerProc. That calls CopyProgramFiles with a callback that repaints the
 * progress, then WriteCopySettings, and then enables OK. PlayLastRecord starts the player with
 * what FindLastRecordFile gives for the kernel object's record folder.
 */
#include "dialogs/CopyProgram.h"

#include "core/AppKernelObject.h"
#include "core/MessageIds.h"
#include "core/Settings.h"
#include "platform/DialogTemplate.h"
#include "platform/MessageBox.h"
#include "platform/Process.h"
#include "platform/Profile.h"
#include "viewer/RecordFile.h"
#include "widgets/DlgGetPath.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimerEvent>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

constexpr int kTemplate = 295;
constexpr int kStartDelayMs = 500;
// Reported for a copy that did not reach its target.
constexpr const char* kPlayerProgram = "HalvexPlayer";

// Adds a '/' only when needed: "a" and "a/" both give "a/x" for name "x", and an empty folder
// gives "x" alone.
std::string Join(const std::string& folder, const std::string& name)
{
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + '/' + name;
}

std::string ProgramPath()
{
    // Empty when there is no kernel object, which Join then turns into a bare file name.
    return g_lpAppKernelObject ? g_lpAppKernelObject->m_strProgramPath : std::string();
}

} // namespace

int CopyProgramPercent(int index)
{
    // Integer division rounds down, so early entries may show 0 and only the last index,
    // kProgramFileCount - 1, gives exactly 100.
    return (index + 1) * 100 / kProgramFileCount;
}

bool IsSameFolder(const std::string& a, const std::string& b)
{
    std::error_code ec;
    // Any error, such as a missing folder, makes the answer false.
    return fs::is_directory(a, ec) && fs::is_directory(b, ec) && fs::equivalent(a, b, ec);
}

int CopyProgramFiles(const std::string& source, const std::string& target,
                     const std::function<void(int percent)>& progress)
{
    // Copied onto itself, every file would be emptied or left as it is, and the
    // keys would point the installation's own settings at its program folder.
    if (IsSameFolder(source, target)) return -1;
    int failures = 0;
    for (int i = 0; i < kProgramFileCount; ++i) {
        const std::string name = g_ProgramFileTable[i];
        // Empty table entries copy nothing but still report progress.
        if (!name.empty()) {
            const std::string from = Join(source, name);
            const std::string to = Join(target, name);
            std::error_code ec;
            // A missing target makes equivalent fail and set ec, so ec is cleared before the copy.
            // A source that is the same file as its target is left alone.
            if (fs::exists(from, ec) && !fs::equivalent(from, to, ec)) {
                ec.clear();
                fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
                if (ec) ++failures;
            }
        }
        // Progress comes after every entry, whether it was copied, skipped or failed.
        if (progress) progress(CopyProgramPercent(i));
    }
    return failures;
}

bool WriteCopySettings(const std::string& target)
{
    const std::string file = Join(target, g_szSettingFile);
    // Each write comes before "&& ok", so all three keys are attempted even after a failure. The
    // result is true only if all three succeeded.
    bool ok = hx::WritePrivateProfileString(g_szSettingSection, g_szKeyRecordPath, target, file);
    ok = hx::WritePrivateProfileString(g_szSettingSection, g_szKeySnapshotPath, target, file) && ok;
    ok = hx::WritePrivateProfileString(g_szSettingSection, g_szKeyAlarmAudioPath, Join(target, "alarm.wav"),
                                       file) &&
         ok;
    return ok;
}

CCopyProgramDialog::CCopyProgramDialog(QWidget* parent, const std::string& sourcePath,
                                       const std::string& targetPath)
    : QDialog(parent), m_strSourcePath(sourcePath), m_strTargetPath(targetPath)
{
    m_pTemplate = hx::LoadDialogTemplate(kTemplate, this);
    // Without the template the controls stay null; OnInitDialog still starts the timer, so the
    // copy runs with no progress shown.
    if (!m_pTemplate) return;
    m_pTemplate->move(0, 0);
    setWindowTitle(m_pTemplate->windowTitle());
    setFixedSize(m_pTemplate->size());
    m_pProgress = hx::DialogControl<QProgressBar>(m_pTemplate, 1354);
    m_pPercent = hx::DialogControl<QLabel>(m_pTemplate, 1355);
    m_pOk = hx::DialogControl<QPushButton>(m_pTemplate, 1);
    if (m_pOk) connect(m_pOk, &QPushButton::clicked, this, &QDialog::accept);
    if (m_pProgress) m_pProgress->setTextVisible(false);
}

CCopyProgramDialog::~CCopyProgramDialog() = default;

int CCopyProgramDialog::DoModal()
{
    OnInitDialog();
    return exec();
}

void CCopyProgramDialog::OnInitDialog()
{
    if (m_pProgress) m_pProgress->setRange(0, 100);
    ShowPercent(0);
    if (m_pOk) m_pOk->setEnabled(false);
    // The guard keeps a second call from starting a second timer while the first is pending.
    if (m_nTimerID == 0) m_nTimerID = startTimer(kStartDelayMs);
}

void CCopyProgramDialog::timerEvent(QTimerEvent* event)
{
    OnTimer(event->timerId());
}

void CCopyProgramDialog::OnTimer(int nIDEvent)
{
    // Only the start timer counts, and it is killed before the copy so that it fires just once.
    if (nIDEvent != m_nTimerID || m_nTimerID == 0) return;
    killTimer(m_nTimerID);
    m_nTimerID = 0;
    CopyProgramTimerProc();
}

void CCopyProgramDialog::CopyProgramTimerProc()
{
    // The whole copy runs inside this timer event and blocks the GUI thread until it returns.
    const int failures =
        CopyProgramFiles(m_strSourcePath, m_strTargetPath, [this](int percent) { ShowPercent(percent); });
    // The same-folder answer counts as one failure and leaves the target's settings untouched.
    if (failures < 0) {
        m_iFailures = 1;
    } else {
        m_iFailures = failures;
        if (!WriteCopySettings(m_strTargetPath)) ++m_iFailures;
    }
    m_bFinished = true;
    if (m_pOk) m_pOk->setEnabled(true);
    if (m_iFailures > 0) hx::ShowMessage(Msg::CopyFailed);
}

void CCopyProgramDialog::ShowPercent(int percent)
{
    char text[16];
    // The number is right-aligned in three places: 5 gives "  5%" and 100 gives "100%".
    std::snprintf(text, sizeof text, "%3d%%", percent);
    m_strPercent = text;
    // The copy holds the GUI thread, so the controls are painted as they change.
    if (m_pPercent) {
        m_pPercent->setText(QString::fromStdString(m_strPercent));
        if (isVisible()) m_pPercent->repaint();
    }
    if (m_pProgress) {
        m_pProgress->setValue(percent);
        if (isVisible()) m_pProgress->repaint();
    }
}

std::string FindLastRecordFile(const std::string& recordFolder)
{
    if (recordFolder.empty()) return {};
    std::vector<std::string> names;
    std::error_code ec;
    // A read error ends the listing, but the files found before it still count.
    for (fs::directory_iterator it(recordFolder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (IsRecordFileName(name) && it->is_regular_file(ec)) names.push_back(std::move(name));
    }
    // A fixed search order, so that equal times always give the same answer.
    std::sort(names.begin(), names.end());

    std::string best;
    struct timespec bestTime {
    };
    for (const std::string& name : names) {
        const std::string path = Join(recordFolder, name);
        struct stat st {
        };
        // A file that can not be stat-ed is skipped.
        if (::stat(path.c_str(), &st) != 0) continue;
        // Seconds are compared first, then nanoseconds. The strict comparison keeps the
        // first-sorted name among equal times.
        const bool later = st.st_mtim.tv_sec > bestTime.tv_sec ||
                           (st.st_mtim.tv_sec == bestTime.tv_sec && st.st_mtim.tv_nsec > bestTime.tv_nsec);
        // The first readable file is taken whatever its time.
        if (best.empty() || later) {
            best = path;
            bestTime = st.st_mtim;
        }
    }
    return best;
}

std::string FindLastRecordFile()
{
    return g_lpAppKernelObject ? FindLastRecordFile(g_lpAppKernelObject->m_strRecordPath) : std::string();
}

bool RunCopyProgram(QWidget* parent)
{
    // Every folder here hangs below the root folder, the system folder's too.
    const std::string start = "/";
    CDlgGetPath chooser(parent);
    chooser.SetPath(start);
    if (chooser.DoModal() != CDlgGetPath::IDOK) return false;
    const std::string target = chooser.GetPath();
    const std::string source = ProgramPath();
    // This is checked before anything is made, so choosing the program folder creates no BMP
    // folder there.
    if (IsSameFolder(source, target)) {
        hx::ShowMessage(Msg::CopyFailed);
        return false;
    }
    std::error_code ec;
    fs::create_directory(Join(target, "BMP"), ec); // an existing folder or a failure is fine here

    CCopyProgramDialog dialog(parent, source, target);
    // The dialog reports the copy's own failures; true here only means the copy ran.
    dialog.DoModal();
    return true;
}

bool PlayLastRecord()
{
    const std::string program = Join(ProgramPath(), kPlayerProgram);
    std::vector<std::string> args;
    // The path is one argument whatever it holds; no shell reads it.
    const std::string record = FindLastRecordFile();
    if (!record.empty()) args.push_back(record);
    // The player lives on its own: a signal to this program's group must not end it.
    if (!hx::StartProcess(program, args, nullptr, hx::ProcessGroup::Own)) {
        hx::ShowMessage(Msg::PlayerStartFailed);
        return false;
    }
    return true;
}
