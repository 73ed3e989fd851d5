/*
 * Tests the settings file Setting.ini and the address book IPRecord.dat in the scratch program
 * folder. Each settings test starts from reset globals, because the settings code reads into and
 * writes from process-wide variables and kernel fields. InitSettingFile creates or checks the
 * file, ReadSettingFile loads values and WriteSettingFile stores them back. Through all these
 * tests runs one rule: a file the program cannot open as a writable regular file is never replaced
 * or followed, and start-up fails instead. Values are compared as name=value text lines.
 */
#include "CoreFixture.h"

#include "core/ConnectionSettings.h"
#include "core/MirvaneApp.h"
#include "core/Settings.h"
#include "platform/MessageBox.h"
#include "platform/Profile.h"

#include <algorithm>
#include <functional>
#include <sys/stat.h>
#include <vector>

namespace
{

// Splits the text into lines, dropping a trailing CR and any empty line, so files with CRLF ends
// or blank lines compare equal to the expected list.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> out;
    std::stringstream ss(text);
    std::string line;
    while (std::getline(ss, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (!line.empty()) out.push_back(line);
    }
    return out;
}

void ResetGlobals()
{
    // These globals outlive a test, so each test sets them back to the values the first-run file
    // must show.
    g_iBrightness = 0;
    g_iContrast = 96;
    g_iSaturation = 0;
    g_iImageResolution = 2;
    g_strUserName = "admin";
    // The program's built-in server address, only read and written as text
    // here: nothing in this suite opens a socket.
    g_strServerIP = g_strServerName = "192.168.1.10";
    g_wServerPort = 80;
    g_dwSubPortNumber = 8888;
}

class Settings : public ScratchFolders
{
protected:
    void SetUp() override
    {
        // Runs the base SetUp first, so the folders and overrides exist before anything reads
        // them.
        ScratchFolders::SetUp();
        ResetGlobals();
    }
    fs::path File() const { return program / "Setting.ini"; }
};

} // namespace

TEST_F(Settings, FirstRunCreatesEveryKeyInOrderWithDefaults)
{
    hx::MessageRecorder boxes;
    CAppKernelObject* k = MakeKernel();
    // No file exists yet, so InitSettingFile writes every key with its default, in this order.
    ASSERT_TRUE(InitSettingFile());
    const std::string d = desktop.string();
    const std::vector<std::string> expected = {
        "[KTR409q]",
        "brightness=0",
        "contrast=96",
        "saturation=0",
        "Image Resolution=2",
        "Username=admin",
        "ServerIP=192.168.1.10",
        "ServerPort=80",
        "Sub Port Number=8888",
        "Server Name=192.168.1.10",
        "Image Width=320",
        "Image Height=240",
        "Zoom Ratio=100",
        "Frame Rate=30",
        "Target Bit Rate=400",
        "Peak Bit Rate=450",
        "Control Bit Rate Type=1",
        "Resolution Type=3",
        "Image Quility=1",
        "Selected Channel=1",
        "Channel 1 Device=0",
        "Channel 2 Device=0",
        "Last Connection MAC1=255",
        "Last Connection MAC2=255",
        "Alarm Trigger Record=1",
        "KTR409q Alarm trigger record=1",
        "Alarm Enable Button=3",
        "Alarm Trigger Quality=1",
        "Alarm Trigger Resolution=1",
        "Trigger Wav Path=0",
        "Trigger Wav Path LOWORD=0",
        "Trigger Close Time Hour=0",
        "Trigger Close Time Min=0",
        "Trigger Close Time date=1",
        "Record Path=" + d, // the folder as taken, without a separator added
        "Snapshot Path=" + d,
        "Upgrade Path=UnKnown",
        "Alarm Audio New Path III=" + program.string() + "/alarm.wav",
    };
    EXPECT_EQ(Lines(ReadText(File())), expected);
    EXPECT_TRUE(boxes.Ids().empty());
    EXPECT_EQ(k->b_AlarmTriggerAudio, 1);
    EXPECT_EQ(k->w_LastConnectionMAC1, 255);
}

TEST_F(Settings, FirstRunTakesTheApplicationProfileAndCombinesTheGatewayHalves)
{
    // 127.0.0.138: high half 0x7F00, low half 0x008A.
    WriteText(config / "Halvex web server.ini",
              "[KTR409q]\nTrigger Wav Path=32512\nTrigger Wav Path LOWORD=138\nServerPort=8080\n"
              "Alarm Trigger Quality=65539\nUsername=op\n");
    CAppKernelObject* k = MakeKernel();
    ASSERT_TRUE(InitSettingFile());
    // 0x7F00 << 16 | 0x008A = 0x7F00008A.
    EXPECT_EQ(k->dw_ConnectionCheckIP, 0x7F00008Au);
    // 65539 is 0x10003, so 3 remains.
    EXPECT_EQ(k->dw_AlarmTriggerQuality, 3u); // cut to its low 16 bits
    EXPECT_EQ(g_wServerPort, 8080);
    EXPECT_EQ(g_strUserName, "op");
    const std::string text = ReadText(File());
    // The LOWORD key is rewritten with the whole 32-bit value, 2130706570, while the high-half key
    // keeps 32512.
    EXPECT_NE(text.find("Trigger Wav Path LOWORD=2130706570"), std::string::npos);
    EXPECT_NE(text.find("Trigger Wav Path=32512"), std::string::npos);
}

TEST_F(Settings, ExistingFileIsReadAndLeftUnchanged)
{
    const std::string original =
        "[KTR409q]\r\nServerPort=65535\r\nServer Name=cam1.local\r\nRecord Path=\r\n"
        "Upgrade Path=\r\nImage Quility=258\r\nTrigger Wav Path LOWORD=3232235777\r\n"
        "Alarm Trigger Record=0\r\nbrightness=-5\r\n";
    // A CRLF file with empty, negative and over-wide values.
    WriteText(File(), original);
    CAppKernelObject* k = MakeKernel();
    ASSERT_TRUE(InitSettingFile());
    ReadSettingFile();
    // Neither InitSettingFile nor ReadSettingFile rewrites an existing file: its bytes, CRLFs
    // included, stay as they were.
    EXPECT_EQ(ReadText(File()), original);
    EXPECT_EQ(g_wServerPort, 65535);
    EXPECT_EQ(g_strServerName, "cam1.local");
    EXPECT_EQ(k->m_strRecordPath.Get(), desktop.string());   // empty path becomes the desktop folder
    EXPECT_EQ(k->m_strSnapshotPath.Get(), desktop.string()); // missing key defaults to it
    EXPECT_EQ(k->m_strUpgradePath, "UnKnown");
    // 258 is 256 + 2.
    EXPECT_EQ(k->b_ImageQuality, 2); // truncated to 8 bits
    EXPECT_EQ(k->dw_ConnectionCheckIP, 3232235777u);
    EXPECT_EQ(k->b_AlarmTriggerRecord, 0);
    // Audio follows the file's Alarm Trigger Record value of 0.
    EXPECT_EQ(k->b_AlarmTriggerAudio, 0);
    EXPECT_EQ(g_iBrightness, -5);
    // MAC2 is absent from the file and keeps its default of 255.
    EXPECT_EQ(k->w_LastConnectionMAC2, 255);
}

TEST_F(Settings, AFileThatCannotBeOpenedForWritingIsNeverReplaced)
{
    fs::create_directory(File()); // exists, but does not open read-write
    MakeKernel();
    EXPECT_FALSE(InitSettingFile());
    // The directory is left in place, not removed to make room for a new file.
    EXPECT_TRUE(fs::is_directory(File()));
    // Read-only for root too: the profile writer would refuse every write-back.
    fs::remove(File());
    WriteText(File(), "[KTR409q]\nServerPort=81\n");
    fs::permissions(File(), fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // A read-only file also fails, and its text stays unchanged.
    EXPECT_FALSE(InitSettingFile());
    EXPECT_EQ(ReadText(File()), "[KTR409q]\nServerPort=81\n");
    EXPECT_FALSE(hx::WritePrivateProfileString(g_szSettingSection, g_szKeyServerPort, "82", File().string()));
}

TEST_F(Settings, WhatIsNotAWritableRegularFileEndsStartUpAndIsLeftAsItIs)
{
    MakeKernel();
    for (const OddFile& c : OddFiles(root)) {
        SCOPED_TRACE(c.what);
        hx::MessageRecorder boxes;
        c.make(File());
        // Each odd kind makes InitSettingFile return false.
        EXPECT_FALSE(InitSettingFile());
        EXPECT_TRUE(c.unchanged(File()));
        EXPECT_TRUE(boxes.Ids().empty()); // start-up ends without a message
        // Read anyway, nothing blocks or grows: every key keeps its default.
        ReadSettingFile();
        // None of the odd kinds yields a value, so the port keeps its reset value of 80.
        EXPECT_EQ(g_wServerPort, 80);
        // Removes the link itself rather than its target, ready for the next kind.
        fs::remove(File());
    }
}

TEST_F(Settings, AnEmptyIntegerValueReadsAsItsDefault)
{
    struct Case {
        const char* key;
        std::function<uint32_t()> value;
        uint32_t expected;
    };
    CAppKernelObject* k = MakeKernel();
    const Case cases[] = {
        {.key = g_szKeyServerPort, .value = [] { return uint32_t(g_wServerPort); }, .expected = 80},
        {.key = g_szKeyContrast, .value = [] { return uint32_t(g_iContrast); }, .expected = 96},
        {.key = g_szKeyImageResolution, .value = [] { return uint32_t(g_iImageResolution); }, .expected = 2},
        {.key = g_szKeyAlarmTriggerRecord,
         .value = [k] { return uint32_t(k->b_AlarmTriggerRecord); },
         .expected = 1},
        {.key = g_szKeyAlarmTriggerRecord,
         .value = [k] { return uint32_t(k->b_AlarmTriggerAudio); },
         .expected = 1},
        {.key = g_szKeySelectedChannel,
         .value = [k] { return uint32_t(k->b_SelectedChannel); },
         .expected = 1},
        {.key = g_szKeyLastConnectionMAC1,
         .value = [k] { return uint32_t(k->w_LastConnectionMAC1); },
         .expected = 255},
        {.key = g_szKeyTriggerCloseDate,
         .value = [k] { return uint32_t(k->b_TriggerCloseDate); },
         .expected = 1},
    };
    // Every key gets an empty value. The Alarm Trigger Record key appears twice, once for each of
    // the two fields it feeds.
    std::string text = "[KTR409q]\n";
    for (const Case& c : cases)
        text += std::string(c.key) + "=\n";
    WriteText(File(), text);
    // No InitSettingFile here: ReadSettingFile alone fills the globals and kernel fields.
    ReadSettingFile();
    for (const Case& c : cases)
        EXPECT_EQ(c.value(), c.expected) << c.key;
}

TEST_F(Settings, RecordAndSnapshotFoldersAreKeptAndWrittenBackAsGivenAndNeverTheRoot)
{
    CAppKernelObject* k = MakeKernel();
    const std::string d = desktop.string(), prog = program.string() + "/";
    struct Case {
        std::string given, desktopFolder, expected;
    };
    // A given folder is kept as typed, with or without a trailing slash. An empty one falls back
    // to the desktop folder, and when there is no desktop folder, to the program folder with its
    // slash.
    const Case cases[] = {
        {.given = "/srv/rec", .desktopFolder = d, .expected = "/srv/rec"},
        {.given = "/srv/rec/", .desktopFolder = d, .expected = "/srv/rec/"},
        {.given = "", .desktopFolder = d, .expected = d},
        {.given = "", .desktopFolder = "", .expected = prog},
        {.given = "/", .desktopFolder = d, .expected = "/"}, // chosen by the user: kept
    };
    for (const Case& c : cases) {
        // Each case sets the desktop folder that the fallback uses.
        g_strDesktopPath = c.desktopFolder;
        SetRecordPath(c.given);
        SetSnapshotPath(c.given);
        EXPECT_EQ(k->m_strRecordPath.Get(), c.expected) << c.given;
        EXPECT_EQ(k->m_strSnapshotPath.Get(), c.expected) << c.given;
        // Writes back, then looks for each path line exactly as kept, with no slash added or
        // removed.
        WriteSettingFile();
        const std::vector<std::string> lines = Lines(ReadText(File()));
        for (const char* key : {"Record Path=", "Snapshot Path="}) {
            const auto line = std::find(lines.begin(), lines.end(), key + c.expected);
            EXPECT_NE(line, lines.end()) << key << c.given;
        }
    }
}

TEST_F(Settings, WriteBackStoresEveryKeyAndKeepsTheGatewayHighHalfLine)
{
    // A comment line, a second section and the high-half key, all of which write-back must leave
    // in place.
    WriteText(File(), "; kept\n[KTR409q]\nTrigger Wav Path=7\nRecord Path=\n[Other]\nx=1\n");
    CAppKernelObject* k = MakeKernel();
    ReadSettingFile();
    g_wServerPort = 65000;
    k->dw_ConnectionCheckIP = 3232235777u;
    g_strPassword = "secret";
    // The file is expected to hold contrast=-1, the negative value as written.
    g_iContrast = -1;
    WriteSettingFile();
    const std::string text = ReadText(File());
    EXPECT_NE(text.find("; kept"), std::string::npos);
    EXPECT_NE(text.find("[Other]\nx=1"), std::string::npos);
    EXPECT_NE(text.find("Trigger Wav Path=7"), std::string::npos);
    EXPECT_NE(text.find("ServerPort=65000"), std::string::npos);
    EXPECT_NE(text.find("Trigger Wav Path LOWORD=3232235777"), std::string::npos);
    EXPECT_NE(text.find("contrast=-1"), std::string::npos);
    // The empty Record Path read above became the desktop folder and is stored as such.
    EXPECT_NE(text.find("Record Path=" + desktop.string()), std::string::npos);
    EXPECT_EQ(text.find("secret"), std::string::npos); // the password is never stored
}

TEST_F(Settings, UnreadableDesktopFolderShowsMessage4056AndPathsFallBackToTheProgramFolder)
{
    // With no desktop variable and no HOME, no desktop folder can be found.
    unsetenv("HX_DESKTOP_DIR");
    std::string home = getenv("HOME") ? getenv("HOME") : "";
    unsetenv("HOME");
    hx::MessageRecorder boxes;
    CAppKernelObject* k = MakeKernel();
    WriteText(File(), "[KTR409q]\n");
    ReadSettingFile();
    // HOME is restored before any assertion can end the test early.
    if (!home.empty()) setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(boxes.Ids(), std::vector<uint32_t>{4056});
    // Not "/": a root user's recordings would go to the file system's root.
    EXPECT_EQ(k->m_strRecordPath.Get(), program.string() + "/");
    EXPECT_EQ(k->m_strSnapshotPath.Get(), program.string() + "/");
    EXPECT_EQ(k->m_strUpgradePath, "UnKnown");
}

class AddressBookFile : public ScratchFolders
{
protected:
    // The book in the program folder, and the copy in the system folder that HX_SYSTEM_DIR points
    // at.
    fs::path Local() const { return program / "IPRecord.dat"; }
    fs::path System() const { return system / "IPRecord.dat"; }
};

TEST_F(AddressBookFile, MissingFileIsCopiedFromTheSystemFolderElseCreatedEmpty)
{
    MakeKernel();
    // With no book and no system copy, an empty book is created.
    ASSERT_TRUE(InitIPRecordFile());
    EXPECT_TRUE(fs::exists(Local()));
    EXPECT_EQ(fs::file_size(Local()), 0u);

    fs::remove(Local());
    WriteText(System(), std::string(400, 'a'));
    // With a system copy present, a missing book is filled from it.
    ASSERT_TRUE(InitIPRecordFile());
    EXPECT_EQ(ReadText(Local()), std::string(400, 'a'));
}

TEST_F(AddressBookFile, ExistingFileIsNeverTruncated)
{
    MakeKernel();
    WriteText(Local(), std::string(800, 'b'));
    WriteText(System(), std::string(400, 'a'));
    // An existing 800-byte book stays as it is even when a 400-byte system copy exists.
    ASSERT_TRUE(InitIPRecordFile());
    EXPECT_EQ(ReadText(Local()), std::string(800, 'b'));
}

TEST_F(AddressBookFile, AnUnopenableFileIsNotReplaced)
{
    MakeKernel();
    fs::create_directory(Local());
    EXPECT_TRUE(InitIPRecordFile()); // without a system copy the failed creation is ignored
    WriteText(System(), std::string(400, 'a'));
    EXPECT_FALSE(InitIPRecordFile()); // with one, the copy over it fails
    // The directory survives both calls.
    EXPECT_TRUE(fs::is_directory(Local()));
}

TEST_F(AddressBookFile, AReadOnlyOrOddBookCountsAsMissingAndIsNeverReplaced)
{
    MakeKernel();
    for (const OddFile& c : OddFiles(root)) {
        SCOPED_TRACE(c.what);
        c.make(Local());
        EXPECT_TRUE(InitIPRecordFile()); // without a system copy the failed creation is ignored
        WriteText(System(), std::string(400, 'a'));
        EXPECT_FALSE(InitIPRecordFile()); // with one, the copy over it fails
        // Each odd kind survives, so the copy never wrote through it or over it.
        EXPECT_TRUE(c.unchanged(Local()));
        // Removes both, so the next kind starts with no book and no system copy.
        fs::remove(Local());
        fs::remove(System());
    }
}
