#pragma once
// The application object of Halvex: start-up in a fixed order, the login loop
// and the main window's run, then the clean-up.
#include <functional>

class CMirvaneApp
{
public:
    // Always FALSE: either start-up failed or the main dialog returned.
    int InitInstance();
    // Runs once at the end of every run; its result is the exit code.
    int ExitInstance();

    // The login loop and the main dialog's run (steps 17 to 22) live with the
    // dialogs; the program installs them before InitInstance. Without one,
    // start-up ends after the local files.
    void SetSessionRunner(std::function<int(CMirvaneApp&)> runner) { m_runSession = std::move(runner); }

private:
    std::function<int(CMirvaneApp&)> m_runSession;
    // Steps 17 to 22: the login loop, the threads and the main dialog.
    int RunSession();
};

// Makes sure "IPRecord.dat" exists in the program folder.
int InitIPRecordFile();
