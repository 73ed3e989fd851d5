/*
 * Starts the player. The command-line arguments are joined into a path; when that path is blank, a
 * chooser set for tests or a file dialog supplies one instead. Names that are not recordings are
 * rejected, and otherwise the window is built, the optional start hook runs and the Qt event loop
 * runs until the window closes. The chooser and the hook are file-scope function pointers, set by
 * the static setters before InitInstance.
 */
#include "player/PlayerApp.h"

#include "platform/MessageBox.h"
#include "platform/Registry.h"
#include "player/PlayerDlg.h"
#include "viewer/RecordFile.h"

#include <QApplication>
#include <QFileDialog>

#include <memory>

namespace
{
std::string (*g_openDialog)() = nullptr;
void (*g_startHook)(CPlayerDlg&) = nullptr;
} // namespace

void CPlayerApp::SetOpenDialog(std::string (*chooser)())
{
    g_openDialog = chooser;
}

void CPlayerApp::SetStartHook(void (*hook)(CPlayerDlg&))
{
    g_startHook = hook;
}

// For example {"a", "b c"} gives "a b c"; no arguments give an empty text.
std::string CommandLineText(const std::vector<std::string>& arguments)
{
    std::string text;
    for (size_t i = 0; i < arguments.size(); ++i) {
        if (i) text += ' ';
        text += arguments[i];
    }
    return text;
}

int CPlayerApp::InitInstance(const std::vector<std::string>& arguments)
{
    hx::SetRegistryKey("Halvex web player");
    hx::SetMessageCaption("HalvexPlayer");
    std::string path = CommandLineText(arguments);
    // The launcher passes a blank for an empty program name.
    const bool blank = path.find_first_not_of(' ') == std::string::npos;
    if (blank) {
        if (g_openDialog) {
            path = g_openDialog();
        } else {
            QFileDialog dialog(nullptr, QString(), QString(), QStringLiteral("Halvex player files (*.hxr)"));
            dialog.setFileMode(QFileDialog::ExistingFile);
            dialog.setOption(QFileDialog::ReadOnly, false);
            path = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty()
                       ? dialog.selectedFiles().front().toStdString()
                       : std::string();
        }
        // A cancelled choice ends the program with 0 and no message.
        if (path.empty()) return 0;
    } else if (path.front() == ' ' && path.size() > 1) {
        path.erase(0, 1);
    }
    // OnInitDialog opens the file from this global.
    g_strPlayFile = path;
    if (!IsRecordFileName(path)) {
        hx::ShowMessageText("File Type is not correct.");
        return 1;
    }
    auto dialog = std::make_unique<CPlayerDlg>();
    // OnInitDialog has already shown its own message.
    if (!dialog->OnInitDialog()) return 1;
    if (g_startHook) g_startHook(*dialog);
    dialog->show();
    dialog->activateWindow();
    // Exit code 0 whatever exec returns.
    qApp->exec();
    return 0;
}
