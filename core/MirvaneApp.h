#pragma once
// The application object of Halvex: start-up in a fixed order, the login loop
// and the main window's run, then the clean-up.

class CMirvaneApp {
public:
    // Always FALSE: either start-up failed or the main dialog returned.
    int InitInstance();
    // Runs once at the end of every run; its result is the exit code.
    int ExitInstance();

private:
    // Steps 17 to 22: the login loop, the threads and the main dialog.
    int RunSession();
};

// Makes sure "IPRecord.dat" exists in the program folder.
int InitIPRecordFile();
