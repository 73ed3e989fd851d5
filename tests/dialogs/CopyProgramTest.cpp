#include "dialogs/CopyProgram.h"

#include "core/AppKernelObject.h"
#include "core/Settings.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"
#include "support/QtApp.h"
#include "widgets/DlgGetPath.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

constexpr int kBoundMs = 10000; // a bound against hanging, never a measured time

// Binary mode keeps bytes exact; a missing file yields an empty string, not an error.
std::string ReadText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

void WriteText(const fs::path& p, const std::string& text)
{
    // Parent folders come first, so names like "BMP/login_ok.bmp" can be written directly.
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

class CopyProgramFolders : public ::testing::Test
{
protected:
    fs::path root, program, target;
    std::unique_ptr<hx::MessageRecorder> messages;

    void SetUp() override
    {
        hxtest::QtApp();
        // mkdtemp fills in the X's of this writable buffer and creates the folder, so each test
        // gets its own root; the target's name holds a space.
        char tmpl[] = "/tmp/hx-copy-XXXXXX";
        root = mkdtemp(tmpl);
        program = root / "prog";
        target = root / "Removable Disk";
        fs::create_directories(program);
        fs::create_directories(target / "BMP");
        g_lpAppKernelObject = new CAppKernelObject;
        g_lpAppKernelObject->m_strProgramPath = program.string() + "/";
        messages = std::make_unique<hx::MessageRecorder>();
    }

    void TearDown() override
    {
        messages.reset();
        delete g_lpAppKernelObject;
        g_lpAppKernelObject = nullptr;
        CDlgGetPath::SetMountTableFile("");
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        fs::remove_all(root, ec);
    }

    // An installation of a few of the table's files.
    void MakeInstallation()
    {
        WriteText(program / "Halvex", "#!/bin/sh\nexit 0\n");
        fs::permissions(program / "Halvex",
                        fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
        WriteText(program / "CtrlFile.ini", "[devices]\n");
        // The length is given because the literal holds NUL bytes; without it the string would
        // stop after "RIFF".
        WriteText(program / "alarm.wav", std::string("RIFF\0\0\0\0WAVE", 12));
        // Record Path points elsewhere, so the copy's rewritten value can be told from the
        // source's.
        WriteText(program / "Setting.ini", "[KTR409q]\r\nUsername=admin\r\nRecord Path=/home/me/rec\r\n");
        WriteText(program / "BMP" / "login_ok.bmp", "BM-ok");
        WriteText(program / "BMP" / "PTZ_light_over.bmp", "BM-light");
        // Not part of an installation: never copied.
        WriteText(program / "halvex-devsim", "sim");
    }

    std::string TargetFolder() const { return target.string() + "/"; }

    std::string Key(const char* key) const
    {
        // "<missing>" as default makes an absent key show up in a failed comparison.
        return hx::GetPrivateProfileString(g_szSettingSection, key, "<missing>",
                                           (target / "Setting.ini").string());
    }

    // Runs the dialog to the end of its copy.
    void RunCopy(CCopyProgramDialog& dlg)
    {
        dlg.OnInitDialog();
        // The label starts at "  0%", and OK stays disabled until the copy has run.
        EXPECT_EQ(dlg.findChild<QLabel*>("1355")->text(), "  0%");
        EXPECT_FALSE(dlg.findChild<QPushButton*>("1")->isEnabled());
        dlg.show();
        // qWaitFor keeps the event loop running, which the copy needs, and gives up after kBoundMs
        // instead of hanging.
        ASSERT_TRUE(QTest::qWaitFor([&] { return dlg.CopyFinished(); }, kBoundMs));
        EXPECT_TRUE(dlg.findChild<QPushButton*>("1")->isEnabled());
    }
};

TEST(ProgramFileTable, HoldsThisBuildsNamesInCopyOrder)
{
    const std::vector<std::string> first = {"IPRecord.dat",
                                            "Setting.ini",
                                            "alarm.wav",
                                            "KeldorROC.dll",
                                            "KeldorRUS.dll",
                                            "CtrlFile.ini",
                                            "",
                                            "Halvex",
                                            "HalvexPlayer",
                                            "KeldorFRN.dll",
                                            "KeldorGRK.dll",
                                            "KeldorITA.dll",
                                            "Ombrafon",
                                            "CallRing.wav",
                                            "AcceptRing.wav"};
    for (size_t i = 0; i < first.size(); ++i)
        EXPECT_EQ(g_ProgramFileTable[i], first[i]) << i;
    EXPECT_STREQ(g_ProgramFileTable[15], "BMP/2Col_focus_in.bmp");
    EXPECT_STREQ(g_ProgramFileTable[kProgramFileCount - 1], "BMP/PTZ_light_over.bmp");
    for (int i = 15; i < kProgramFileCount; ++i) {
        const std::string name = g_ProgramFileTable[i];
        // rfind from position 0 only matches at the start, making this a prefix check.
        EXPECT_EQ(name.rfind("BMP/", 0), 0u) << name;
        EXPECT_EQ(name.substr(name.size() - 4), ".bmp") << name;
        EXPECT_EQ(name.find('\\'), std::string::npos) << name;
    }

    // The first step shows 0, the step of entry 5 the first 1, the last 100.
    const struct {
        int index, percent;
    } steps[] = {{.index = 0, .percent = 0},    {.index = 4, .percent = 0},
                 {.index = 5, .percent = 1},    {.index = 286, .percent = 50},
                 {.index = 571, .percent = 99}, {.index = 572, .percent = 100}};
    for (auto [index, percent] : steps)
        EXPECT_EQ(CopyProgramPercent(index), percent) << index;
}

TEST(ProgramFileTable, CoversEveryBitmapTheBuildDraws)
{
    // Names are case-sensitive here: a table name spelt otherwise than the
    // drawn file would leave that bitmap out of every copy.
    const fs::path skin = fs::path(HX_BIN_DIR) / "BMP";
    // Skipped rather than failed when this build has no skin folder.
    if (!fs::is_directory(skin)) GTEST_SKIP() << "the skin is not drawn in this build";
    std::set<std::string> table(g_ProgramFileTable, g_ProgramFileTable + kProgramFileCount);
    for (const auto& e : fs::directory_iterator(skin))
        EXPECT_TRUE(table.count("BMP/" + e.path().filename().string())) << e.path().filename();
}

TEST_F(CopyProgramFolders, CopyBringsTheFilesAndPointsTheCopysPathsAtTheTarget)
{
    MakeInstallation();
    CCopyProgramDialog dlg(nullptr, program.string() + "/", TargetFolder());
    RunCopy(dlg);
    EXPECT_EQ(dlg.findChild<QLabel*>("1355")->text(), "100%");
    EXPECT_EQ(dlg.m_strPercent, "100%");
    EXPECT_TRUE(messages->Ids().empty());

    for (const char* name :
         {"Halvex", "CtrlFile.ini", "alarm.wav", "BMP/login_ok.bmp", "BMP/PTZ_light_over.bmp"})
        EXPECT_EQ(ReadText(target / name), ReadText(program / name)) << name;
    // The executable bit survives the copy.
    EXPECT_NE(fs::status(target / "Halvex").permissions() & fs::perms::owner_exec, fs::perms::none);
    // halvex-devsim is in the source but not in the table, so it stays behind.
    EXPECT_FALSE(fs::exists(target / "halvex-devsim"));
    EXPECT_FALSE(fs::exists(target / "IPRecord.dat")); // missing in the source: skipped without a word

    // The copy's record and snapshot paths become the target folder, its alarm sound the copied
    // alarm.wav there.
    EXPECT_EQ(Key(g_szKeyRecordPath), TargetFolder());
    EXPECT_EQ(Key(g_szKeySnapshotPath), TargetFolder());
    EXPECT_EQ(Key(g_szKeyAlarmAudioPath), TargetFolder() + "alarm.wav");
    EXPECT_EQ(Key(g_szKeyUsername), "admin"); // the rest of the copied settings stays
    // The installation's own settings are untouched.
    EXPECT_EQ(hx::GetPrivateProfileString(g_szSettingSection, g_szKeyRecordPath, "",
                                          (program / "Setting.ini").string()),
              "/home/me/rec");
}

TEST_F(CopyProgramFolders, WithoutASourceSettingsFileTheKeysMakeOne)
{
    // With no MakeInstallation there is no source Setting.ini, and neither path ends in '/': the
    // keys still make a target Setting.ini, and the alarm path gets one '/' between folder and
    // file.
    CCopyProgramDialog dlg(nullptr, program.string(), target.string()); // no trailing '/'
    RunCopy(dlg);
    EXPECT_TRUE(messages->Ids().empty());
    EXPECT_EQ(Key(g_szKeyAlarmAudioPath), target.string() + "/alarm.wav");
}

TEST_F(CopyProgramFolders, CopyOntoItselfIsRefusedAndChangesNothing)
{
    MakeInstallation();
    const std::string settings = ReadText(program / "Setting.ini");
    // Two spellings of the program folder, one with a trailing '/', one through "..", must both be
    // seen as the same folder.
    for (const std::string& same : {program.string() + "/", (program / ".." / "prog").string()}) {
        messages->Clear();
        CCopyProgramDialog dlg(nullptr, program.string() + "/", same);
        // The dialog still reports its copy finished, so RunCopy returns after the refusal.
        RunCopy(dlg);
        // One message, id 4003, per refused attempt; Clear keeps the attempts apart.
        EXPECT_EQ(messages->Ids(), std::vector<uint32_t>{4003}) << same;
        EXPECT_EQ(ReadText(program / "Setting.ini"), settings);
        EXPECT_EQ(ReadText(program / "Halvex"), "#!/bin/sh\nexit 0\n");
    }
}

TEST_F(CopyProgramFolders, RealCopyFailuresAreReportedOnce)
{
    MakeInstallation();
    // Folders in the way of two files make their copies fail.
    fs::create_directories(target / "CtrlFile.ini" / "x");
    fs::create_directories(target / "alarm.wav" / "x");
    CCopyProgramDialog dlg(nullptr, program.string() + "/", TargetFolder());
    RunCopy(dlg);
    EXPECT_EQ(dlg.CopyFailures(), 2);
    // Two failures give one message with the refusal's id, while the bitmaps and settings keys are
    // still written.
    EXPECT_EQ(messages->Ids(), std::vector<uint32_t>{4003});
    EXPECT_EQ(ReadText(target / "BMP/login_ok.bmp"), "BM-ok");
    EXPECT_EQ(Key(g_szKeyRecordPath), TargetFolder());
}

// Drives the modal dialogs RunCopyProgram opens: the chooser answers `chosen`,
// the copy dialog is closed with OK once it has finished.
class ModalDriver
{
public:
    explicit ModalDriver(std::string chosen) : m_chosen(std::move(chosen))
    {
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Tick(); });
        m_timer.start(10);
    }
    bool sawCopyDialog = false;
    bool gaveUp = false;

private:
    void Tick()
    {
        QWidget* modal = QApplication::activeModalWidget();
        // After kBoundMs / 10 ticks of 10 ms, about ten seconds, any modal still up is rejected
        // and gaveUp set, so a stuck dialog ends the test rather than hanging it.
        if (++m_ticks > kBoundMs / 10 && modal) {
            gaveUp = true;
            static_cast<QDialog*>(modal)->reject();
            return;
        }
        if (auto* chooser = qobject_cast<CDlgGetPath*>(modal)) {
            chooser->Tree()->clearSelection(); // no selection: OK returns the path as set
            chooser->SetPath(m_chosen);
            chooser->accept();
        } else if (auto* copy = qobject_cast<CCopyProgramDialog*>(modal)) {
            sawCopyDialog = true;
            // The copy dialog is left running and closed through its OK button only once
            // CopyFinished is true.
            if (copy->CopyFinished()) QTest::mouseClick(copy->findChild<QPushButton*>("1"), Qt::LeftButton);
        }
    }
    std::string m_chosen;
    QTimer m_timer;
    int m_ticks = 0;
};

TEST_F(CopyProgramFolders, CopyButtonCopiesIntoTheChosenFolderWithItsSkinFolder)
{
    MakeInstallation();
    const fs::path chosen = root / "stick";
    fs::create_directories(chosen);
    // Polling starts on construction, before RunCopyProgram blocks in its first modal dialog.
    ModalDriver driver(chosen.string() + "/");
    // True once the chosen folder holds the copy, BMP subfolder included, with settings pointing
    // at that folder.
    EXPECT_TRUE(RunCopyProgram(nullptr));
    EXPECT_FALSE(driver.gaveUp);
    EXPECT_TRUE(driver.sawCopyDialog);
    EXPECT_EQ(ReadText(chosen / "BMP/login_ok.bmp"), "BM-ok");
    EXPECT_EQ(hx::GetPrivateProfileString(g_szSettingSection, g_szKeyRecordPath, "",
                                          (chosen / "Setting.ini").string()),
              chosen.string() + "/");
}

TEST_F(CopyProgramFolders, CopyButtonRefusesTheProgramFolderBeforeAnyCopy)
{
    MakeInstallation();
    const std::string settings = ReadText(program / "Setting.ini");
    ModalDriver driver(program.string() + "/");
    // Choosing the program folder itself gives false and message 4003 before any copy dialog
    // opens.
    EXPECT_FALSE(RunCopyProgram(nullptr));
    EXPECT_FALSE(driver.gaveUp);
    EXPECT_FALSE(driver.sawCopyDialog);
    EXPECT_EQ(messages->Ids(), std::vector<uint32_t>{4003});
    EXPECT_EQ(ReadText(program / "Setting.ini"), settings);
}

class LastRecord : public CopyProgramFolders
{
protected:
    fs::path records;

    void SetUp() override
    {
        CopyProgramFolders::SetUp();
        records = root / "My Records";
        fs::create_directories(records);
        // No trailing '/', so FindLastRecordFile must supply the separator seen in the expected
        // paths.
        g_lpAppKernelObject->m_strRecordPath = records.string(); // no trailing '/'
    }

    void Recording(const std::string& name, std::chrono::seconds age)
    {
        WriteText(records / name, "rec");
        // Ages count from m_now, taken once when the fixture is built, so they stay exact however
        // long the test runs.
        fs::last_write_time(records / name, m_now - age);
    }

    // A player that writes the arguments it was given next to itself.
    void StandInPlayer()
    {
        // Writes the argument count, then each argument on a line, to a temporary file and renames
        // it, so args.txt only appears once complete.
        WriteText(program / "HalvexPlayer",
                  "#!/bin/sh\n"
                  "dir=$(dirname \"$0\")\n"
                  "{ echo \"$#\"; for a in \"$@\"; do printf '%s\\n' \"$a\"; done; } "
                  "> \"$dir/args.tmp\"\n"
                  "mv \"$dir/args.tmp\" \"$dir/args.txt\"\n");
        fs::permissions(program / "HalvexPlayer", fs::perms::owner_all);
    }

    std::string PlayerArguments()
    {
        const fs::path args = program / "args.txt";
        // The player runs on its own, so its file is waited for, up to kBoundMs.
        EXPECT_TRUE(QTest::qWaitFor([&] { return fs::exists(args); }, kBoundMs));
        return ReadText(args);
    }

    fs::file_time_type m_now = fs::file_time_type::clock::now();
};

TEST_F(LastRecord, NewestRecordingWinsWithItsTrueName)
{
    // An empty records folder gives an empty path.
    EXPECT_EQ(FindLastRecordFile(), "");
    Recording("240101T120000.hxr", std::chrono::hours(2));
    Recording("Alarm240102T080000.HXR", std::chrono::hours(1));
    // The newer .jpg and the folder named .hxr do not count; the upper-case .HXR does, and comes
    // back spelt as on disk.
    Recording("newest.jpg", std::chrono::seconds(0)); // not a recording
    fs::create_directories(records / "folder.hxr");   // nor is a folder
    EXPECT_EQ(FindLastRecordFile(), records.string() + "/Alarm240102T080000.HXR");
    // A trailing '/' does not double the separator; a missing folder gives an empty path.
    EXPECT_EQ(FindLastRecordFile(records.string() + "/"), records.string() + "/Alarm240102T080000.HXR");
    EXPECT_EQ(FindLastRecordFile((root / "missing").string()), "");
}

TEST_F(LastRecord, EqualTimesKeepTheRecordingFoundFirst)
{
    // Both get the same time; a.hxr is expected although b.hxr was written first.
    Recording("b.hxr", std::chrono::hours(1));
    Recording("a.hxr", std::chrono::hours(1));
    EXPECT_EQ(FindLastRecordFile(), records.string() + "/a.hxr");
}

TEST_F(LastRecord, PlayerThatCanNotStartGivesItsMessage)
{
    // The program folder has no HalvexPlayer here, so the start fails with message 4098 and this
    // text.
    Recording("a.hxr", std::chrono::hours(1));
    EXPECT_FALSE(PlayLastRecord());
    ASSERT_EQ(messages->Entries().size(), 1u);
    EXPECT_EQ(messages->Entries()[0].id, 4098u);
    EXPECT_EQ(messages->Entries()[0].text, "Execuate player program is failed");
}

TEST_F(LastRecord, PlayerGetsThePathAsOneArgumentWithoutAShell)
{
    StandInPlayer();
    // The name holds quotes, a semicolon, a command substitution and an ampersand; a shell would
    // split it or run touch, so one argument and no "pwned" file in any of the three folders show
    // it reached the player as it is.
    const std::string name = "Rec 'one'; $(touch pwned) & x.HXR";
    Recording("240101T120000.hxr", std::chrono::hours(2));
    Recording(name, std::chrono::hours(1));
    ASSERT_TRUE(PlayLastRecord());
    EXPECT_EQ(PlayerArguments(), "1\n" + records.string() + "/" + name + "\n");
    EXPECT_TRUE(messages->Ids().empty());
    EXPECT_FALSE(fs::exists(program / "pwned"));
    EXPECT_FALSE(fs::exists(records / "pwned"));
    EXPECT_FALSE(fs::exists(fs::current_path() / "pwned"));
}

TEST_F(LastRecord, PlayerRunsInAProcessGroupOfItsOwn)
{
    // The stand-in writes its process id and its process group.
    WriteText(program / "HalvexPlayer", "#!/bin/sh\n"
                                        "dir=$(dirname \"$0\")\n"
                                        "echo \"$$ $(cut -d' ' -f5 /proc/$$/stat)\" > \"$dir/args.tmp\"\n"
                                        "mv \"$dir/args.tmp\" \"$dir/args.txt\"\n");
    fs::permissions(program / "HalvexPlayer", fs::perms::owner_all);
    ASSERT_TRUE(PlayLastRecord());
    int pid = 0, group = 0;
    ASSERT_EQ(std::sscanf(PlayerArguments().c_str(), "%d %d", &pid, &group), 2);
    // A group id equal to the pid makes the player leader of a new group, apart from the test's.
    EXPECT_EQ(group, pid);
    EXPECT_NE(group, static_cast<int>(::getpgrp()));
}

TEST_F(LastRecord, WithoutARecordingThePlayerStartsWithoutArguments)
{
    StandInPlayer();
    ASSERT_TRUE(PlayLastRecord());
    // With no recording the player gets no argument at all, not an empty one.
    EXPECT_EQ(PlayerArguments(), "0\n");
}

} // namespace
