#pragma once
// The player program: takes the recording from its command line or an Open
// dialog, checks its type and runs the player window until it closes.
#include <string>
#include <vector>

class CPlayerApp
{
public:
    // The exit code: 0 after the window closed or the Open dialog was
    // cancelled, 1 after a start-up failure's message.
    int InitInstance(const std::vector<std::string>& arguments);

    // Tests: answers the Open dialog instead of showing it.
    static void SetOpenDialog(std::string (*chooser)());
    // Tests: called with the window once it has started, before it runs.
    static void SetStartHook(void (*hook)(class CPlayerDlg&));
};

// The command-line text after the program name: the arguments joined by single
// blanks, unchanged otherwise.
std::string CommandLineText(const std::vector<std::string>& arguments);
