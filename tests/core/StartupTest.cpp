// The real program started in a scratch program folder: start-up steps up to
// the login, then the clean-up.
#include "CoreFixture.h"

#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

class Startup : public ScratchFolders
{
protected:
    fs::path log;

    void SetUp() override
    {
        ScratchFolders::SetUp();
        fs::copy_file(fs::path(HX_BIN_DIR) / "Halvex", program / "Halvex");
        log = root / "messages.log";
    }

    void CopyControlFile() { fs::copy_file(fs::path(HX_BIN_DIR) / "CtrlFile.ini", program / "CtrlFile.ini"); }

    // Runs Halvex from its folder; message boxes go to the log instead of the
    // screen. With `until`, the program is ended once `until()` holds (the login
    // dialog waits for a user after the local files are made).
    int Run(const std::function<bool()>& until = {})
    {
        pid_t pid = fork();
        if (pid == 0) {
            if (chdir(program.c_str()) != 0) _exit(127);
            setenv("HX_MESSAGE_LOG", log.c_str(), 1);
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            execl("./Halvex", "Halvex", static_cast<char*>(nullptr));
            _exit(127);
        }
        int status = 0;
        for (int i = 0; i < 600; ++i) { // bounded: a hang fails instead of blocking the suite
            if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            if (until && until()) {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                return 0;
            }
            usleep(100000);
        }
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }

    // The last local file start-up writes is the settings file's last key.
    bool SettingsWritten()
    {
        return fs::exists(program / "IPRecord.dat") &&
               ReadText(program / "Setting.ini").find("Alarm Audio New Path III") != std::string::npos;
    }

    std::string Messages() { return fs::exists(log) ? ReadText(log) : std::string(); }
};

} // namespace

TEST_F(Startup, FirstRunCreatesTheLocalFilesAndFoldersBeforeTheLogin)
{
    CopyControlFile();
    fs::remove(desktop);
    EXPECT_EQ(Run([&] { return SettingsWritten() && fs::is_directory(desktop); }), 0);
    EXPECT_EQ(Messages(), "");
    ASSERT_TRUE(fs::exists(program / "IPRecord.dat"));
    EXPECT_EQ(fs::file_size(program / "IPRecord.dat"), 0u);
    const std::string settings = ReadText(program / "Setting.ini");
    EXPECT_EQ(settings.rfind("[KTR409q]", 0), 0u);
    EXPECT_NE(settings.find("Upgrade Path=UnKnown"), std::string::npos);
    EXPECT_NE(settings.find("Record Path=" + desktop.string()), std::string::npos);
    EXPECT_TRUE(fs::is_directory(desktop)); // record and snapshot folders
}

TEST_F(Startup, RecordAndSnapshotFoldersOfTheSettingsAreCreated)
{
    CopyControlFile();
    WriteText(program / "Setting.ini", "[KTR409q]\nRecord Path=" + (desktop / "rec").string() +
                                           "\nSnapshot Path=" + (desktop / "snap").string() + "\n");
    const std::string before = ReadText(program / "Setting.ini");
    EXPECT_EQ(Run([&] { return fs::is_directory(desktop / "rec") && fs::is_directory(desktop / "snap"); }),
              0);
    EXPECT_TRUE(fs::is_directory(desktop / "rec"));
    EXPECT_TRUE(fs::is_directory(desktop / "snap"));
    EXPECT_EQ(ReadText(program / "Setting.ini"), before);
}

TEST_F(Startup, WithoutTheControlFileShowsMessage4094AndEnds)
{
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(Messages(), "4094\tOpen device control file is failed\n");
    EXPECT_FALSE(fs::exists(program / "Setting.ini"));
    EXPECT_FALSE(fs::exists(program / "IPRecord.dat"));
}

TEST_F(Startup, AnOwnFileThatIsNotAWritableRegularFileEndsStartUpAtOnce)
{
    struct Case {
        const char* file;
        std::string messages; // the control file's message, else none
    };
    const Case cases[] = {
        {.file = "CtrlFile.ini", .messages = "4094\tOpen device control file is failed\n"},
        {.file = "Setting.ini", .messages = ""},
    };
    for (const Case& c : cases)
        for (const OddFile& odd : OddFiles(root)) {
            SCOPED_TRACE(std::string(c.file) + " as " + odd.what);
            if (std::string(c.file) != "CtrlFile.ini") CopyControlFile();
            odd.make(program / c.file);
            // Not the login dialog: a read-only or odd file ends start-up, for root too.
            EXPECT_EQ(Run(), 0);
            EXPECT_EQ(Messages(), c.messages);
            EXPECT_TRUE(odd.unchanged(program / c.file));
            for (const char* f : {"CtrlFile.ini", "Setting.ini", "IPRecord.dat", "messages.log"}) {
                fs::remove(program / f);
                fs::remove(root / f);
            }
        }
}
