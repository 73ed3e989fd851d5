// The real program started in a scratch program folder: start-up steps up to
// the login, then the clean-up.
#include "CoreFixture.h"

#include <sys/wait.h>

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

    // Runs Halvex from its folder; message boxes go to the log instead of the screen.
    int Run()
    {
        std::string cmd = "cd '" + program.string() + "' && HX_MESSAGE_LOG='" + log.string() +
                          "' QT_QPA_PLATFORM=offscreen timeout 60 ./Halvex";
        int status = std::system(cmd.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string Messages() { return fs::exists(log) ? ReadText(log) : std::string(); }
};

} // namespace

TEST_F(Startup, FirstRunCreatesTheLocalFilesAndFoldersAndEndsCleanly)
{
    CopyControlFile();
    fs::remove(desktop);
    EXPECT_EQ(Run(), 0);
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
    EXPECT_EQ(Run(), 0);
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
