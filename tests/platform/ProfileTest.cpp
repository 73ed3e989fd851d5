/*
 * Tests the INI profile layer: reading strings and integers, writing keys in place, and the
 * application profile and folder lookups. Reads match sections and keys in any case, trim blanks,
 * cut strings to 255 bytes and wrap integers to 32 unsigned bits; a missing or non-regular file
 * gives the default. Writes keep existing lines, comments, order and line ends, refuse line
 * breaks, honour file and folder permissions, follow links and leave no temporary file. The
 * Registry tests point HOME, XDG_CONFIG_HOME and the HX_ variables through EnvVar, which restores
 * them on scope exit, to check where the profile and folders are found.
 */
#include "platform/Profile.h"
#include "platform/Registry.h"
#include "support/EnvVar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace
{

class TempDir
{
public:
    TempDir()
    {
        char tmpl[] = "/tmp/hx-profile-XXXXXX";
        // mkdtemp fills in the XXXXXX in place; m_path is the folder it created.
        m_path = ::mkdtemp(tmpl);
    }
    ~TempDir()
    {
        std::error_code ec;
        // Owner rights are restored first because some tests make the folder 0555, which would
        // stop remove_all from deleting its files; errors are swallowed through ec.
        fs::permissions(m_path, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(m_path, ec);
    }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void WriteAll(const std::string& path, const std::string& data)
{
    std::ofstream(path, std::ios::binary) << data;
}

// Sorted so the listing can be compared with an exact vector, which shows whether a writer left a
// temporary file.
std::vector<std::string> Names(const std::string& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

using hxtest::EnvVar;

// Longer than the 255-byte cut that reads apply.
const std::string kLong(300, 'x');
const std::string kUtf8Tail = std::string(254, 'u') + "\xC3\xA9"; // the 2-byte character straddles byte 255

// The sample holds a leading comment, a CRLF header, blanks around key and value, tabs, empty and
// blank values, a line with no '=', number edge cases and, at the end, the same section reopened
// under another case with spaces around its name.
const std::string kSample = "; first line comment\n"
                            "[Other]\n"
                            "Username=other\n"
                            "[KTR409q]\r\n"
                            "  Username  =  admin  \n"
                            "Tabbed=\tval ue\t\n"
                            "Empty=\n"
                            "Blanks=   \n"
                            "; Commented=1\n"
                            "NoEquals\n"
                            "Negative=-5\n"
                            "Gateway=3232235777\n"
                            "Plus=+12\n"
                            "Junk=12abc\n"
                            "Letters=abc\n"
                            "Wrap=4294967297\n"
                            "MinusOnly=-\n"
                            "Long=" +
                            kLong + "\n" + "Utf8=" + kUtf8Tail + "\n" +
                            " [ ktr409Q ] \n"
                            "Later=second section\n"
                            "Username=shadowed\n";

class ProfileRead : public ::testing::Test
{
protected:
    void SetUp() override { WriteAll(file, kSample); }
    // dir is declared before file so it is built first, because file's initializer calls dir.File.
    TempDir dir;
    std::string file = dir.File("Setting.ini");
};

TEST_F(ProfileRead, StringsFollowNamesInAnyCaseTrimmedAndCut)
{
    struct Case {
        const char* section;
        const char* key;
        std::string def;
        std::string expected;
    };
    const Case cases[] = {
        {.section = "KTR409q", .key = "Username", .def = "d", .expected = "admin"},
        {.section = "ktr409Q", .key = "USERNAME", .def = "d", .expected = "admin"},
        {.section = "Other", .key = "username", .def = "d", .expected = "other"},
        {.section = "KTR409q", .key = "Tabbed", .def = "d", .expected = "val ue"},
        {.section = "KTR409q", .key = "Empty", .def = "d", .expected = ""},
        {.section = "KTR409q", .key = "Blanks", .def = "d", .expected = ""},
        {.section = "KTR409q", .key = "Missing", .def = "dflt", .expected = "dflt"},
        {.section = "Nowhere", .key = "Username", .def = "dflt", .expected = "dflt"},
        {.section = "KTR409q", .key = "NoEquals", .def = "d", .expected = "d"},
        {.section = "KTR409q", .key = "; Commented", .def = "d", .expected = "d"},
        {.section = "KTR409q", .key = "Later", .def = "d", .expected = "second section"},
        {.section = "KTR409q", .key = "Long", .def = "d", .expected = std::string(255, 'x')},
        {.section = "KTR409q", .key = "Utf8", .def = "d", .expected = std::string(254, 'u')},
        {.section = "KTR409q",
         .key = "Missing",
         .def = std::string(300, 'y'),
         .expected = std::string(255, 'y')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hx::GetPrivateProfileString(c.section, c.key, c.def, file), c.expected)
            << c.section << "/" << c.key;
    EXPECT_EQ(hx::GetPrivateProfileString("KTR409q", "Username", "def", dir.File("none.ini")), "def");
    // Passing a folder as the file also gives the default.
    EXPECT_EQ(hx::GetPrivateProfileString("KTR409q", "Username", "def", dir.Path()), "def");
}

TEST_F(ProfileRead, OnlyARegularFileIsReadSoAFifoOrAnEndlessDeviceCannotHang)
{
    const std::string fifo = dir.File("fifo.ini"), zero = dir.File("zero.ini");
    // Opening a FIFO for reading blocks until a writer appears, and /dev/zero never ends; both
    // must give defaults, and writes must fail without replacing them.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
    fs::create_symlink("/dev/zero", zero);
    for (const std::string& f : {fifo, zero}) {
        EXPECT_EQ(hx::GetPrivateProfileString("KTR409q", "Username", "def", f), "def") << f;
        EXPECT_EQ(hx::GetPrivateProfileInt("KTR409q", "ServerPort", 80, f), 80u) << f;
        EXPECT_FALSE(hx::WritePrivateProfileString("KTR409q", "Username", "bob", f)) << f;
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_symlink(zero));
}

TEST_F(ProfileRead, IntegersWrapToUnsigned32Bits)
{
    struct Case {
        const char* key;
        int def;
        uint32_t expected;
    };
    // Values wrap modulo 2^32: "-5" gives 2^32-5, "4294967297" is 2^32+1 and gives 1, "12abc"
    // keeps the leading 12, and text with no digits gives 0.
    const Case cases[] = {
        {.key = "Negative", .def = 9, .expected = 0xFFFFFFFBu},
        {.key = "Gateway", .def = 9, .expected = 3232235777u},
        {.key = "Plus", .def = 9, .expected = 12},
        {.key = "Junk", .def = 9, .expected = 12},
        {.key = "Letters", .def = 9, .expected = 0},
        {.key = "Empty", .def = 9, .expected = 9}, // an empty value gives the default, as a missing key does
        {.key = "Blanks", .def = 9, .expected = 9},
        {.key = "Wrap", .def = 9, .expected = 1},
        {.key = "MinusOnly", .def = 9, .expected = 0},
        {.key = "Username", .def = 9, .expected = 0},
        {.key = "Missing", .def = 7, .expected = 7},
        {.key = "Missing", .def = -1, .expected = 0xFFFFFFFFu},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hx::GetPrivateProfileInt("ktr409q", c.key, c.def, file), c.expected) << c.key;
    // The default is wrapped even when the file does not exist: -2 gives 0xFFFFFFFE.
    EXPECT_EQ(hx::GetPrivateProfileInt("KTR409q", "Gateway", -2, dir.File("none.ini")), 0xFFFFFFFEu);
}

TEST(ProfileWrite, KeepsLinesCommentsOrderAndCrLf)
{
    TempDir dir;
    std::string file = dir.File("Setting.ini");
    WriteAll(file, "; settings\r\n"
                   "[KTR409q]\r\n"
                   "brightness = 5\r\n"
                   "; keep me\r\n"
                   "contrast=96\r\n"
                   "\r\n"
                   "[Other]\r\n"
                   "x=1\r\n");
    // An existing key is changed in place, keeping its own spelling and the spaces around '='.
    EXPECT_TRUE(hx::WritePrivateProfileString("ktr409q", "BRIGHTNESS", "7", file));
    // A new key goes after the section's last line with content, before the blank line that ends
    // it.
    EXPECT_TRUE(hx::WritePrivateProfileString("KTR409q", "Username", "bob", file));
    // A missing section is appended after a blank line, using the file's CRLF line ends.
    EXPECT_TRUE(hx::WritePrivateProfileString("New", "k", "v", file));
    EXPECT_EQ(ReadAll(file), "; settings\r\n"
                             "[KTR409q]\r\n"
                             "brightness = 7\r\n"
                             "; keep me\r\n"
                             "contrast=96\r\n"
                             "Username=bob\r\n"
                             "\r\n"
                             "[Other]\r\n"
                             "x=1\r\n"
                             "\r\n"
                             "[New]\r\n"
                             "k=v\r\n");
    EXPECT_EQ(hx::GetPrivateProfileString("KTR409q", "username", "", file), "bob");
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"Setting.ini"}); // no temporary left behind
}

TEST(ProfileWrite, CreatesFileAndSectionWithLfAndEndsAnOpenLastLine)
{
    TempDir dir;
    std::string file = dir.File("Setting.ini");
    // A new file is created with LF line ends.
    EXPECT_TRUE(hx::WritePrivateProfileString("KTR409q", "brightness", "0", file));
    EXPECT_TRUE(hx::WritePrivateProfileString("KTR409q", "Trigger Wav Path LOWORD", "3232235777", file));
    // An empty value is written as "brightness=" and the key keeps its place.
    EXPECT_TRUE(hx::WritePrivateProfileString("KTR409q", "brightness", "", file));
    EXPECT_EQ(ReadAll(file), "[KTR409q]\nbrightness=\nTrigger Wav Path LOWORD=3232235777\n");
    EXPECT_EQ(hx::GetPrivateProfileInt("KTR409q", "Trigger Wav Path LOWORD", 0, file), 3232235777u);

    std::string open = dir.File("open.ini");
    // The last line has no newline, so one is added before the new key is appended.
    WriteAll(open, "[S]\na=1");
    EXPECT_TRUE(hx::WritePrivateProfileString("S", "b", "2", open));
    EXPECT_EQ(ReadAll(open), "[S]\na=1\nb=2\n");
}

TEST(ProfileWrite, RefusesLineBreaksAndWritesNothing)
{
    TempDir dir;
    std::string file = dir.File("Setting.ini");
    const std::string original = "[KTR409q]\r\nUsername=admin\r\n";
    WriteAll(file, original);
    // Line breaks in the value, key or section, or an '=' in the key, would change the file's
    // structure, so each call fails and the file stays byte for byte the same.
    EXPECT_FALSE(hx::WritePrivateProfileString("KTR409q", "Username", "a\nb", file));
    EXPECT_FALSE(hx::WritePrivateProfileString("KTR409q", "Username", "a\rb", file));
    EXPECT_FALSE(hx::WritePrivateProfileString("KTR409q", "User\r\nname", "x", file));
    EXPECT_FALSE(hx::WritePrivateProfileString("KTR\n409q", "Username", "x", file));
    EXPECT_FALSE(hx::WritePrivateProfileString("KTR409q", "a=b", "x", file));
    EXPECT_EQ(ReadAll(file), original);
    // A refused write must not create the file either.
    EXPECT_FALSE(hx::WritePrivateProfileString("KTR409q", "Username", "a\nb", dir.File("new.ini")));
    EXPECT_FALSE(fs::exists(dir.File("new.ini")));
}

TEST(ProfileWrite, ReadOnlyFileOrFolderFailsAndKeepsContent)
{
    TempDir dir;
    std::string file = dir.File("Setting.ini");
    const std::string original = "[KTR409q]\nUsername=admin\n";
    WriteAll(file, original);
    ::chmod(file.c_str(), 0444);
    EXPECT_FALSE(hx::WritePrivateProfileString("KTR409q", "Username", "bob", file));
    EXPECT_EQ(ReadAll(file), original);
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"Setting.ini"});

    ::chmod(file.c_str(), 0644);
    ::chmod(dir.Path().c_str(), 0555);
    EXPECT_FALSE(hx::WritePrivateProfileString("KTR409q", "Username", "bob", file));
    EXPECT_FALSE(hx::WritePrivateProfileString("KTR409q", "Username", "bob", dir.File("new.ini")));
    EXPECT_EQ(ReadAll(file), original);
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"Setting.ini"});

    // A dangling link is refused, not followed to create its target.
    ::chmod(dir.Path().c_str(), 0755);
    fs::remove(file);
    // elsewhere.ini does not exist, so the link dangles.
    fs::create_symlink(dir.File("elsewhere.ini"), file);
    EXPECT_FALSE(hx::WritePrivateProfileString("KTR409q", "Username", "bob", file));
    EXPECT_EQ(Names(dir.Path()), std::vector<std::string>{"Setting.ini"});
}

TEST(ProfileWrite, KeepsModeAndWritesThroughALink)
{
    TempDir dir;
    std::string file = dir.File("real.ini");
    std::string link = dir.File("Setting.ini");
    WriteAll(file, "[S]\na=1\n");
    ::chmod(file.c_str(), 0640);
    // A relative link target, resolved against the link's folder.
    fs::create_symlink("real.ini", link);
    // The write goes to real.ini; the link stays a link and the target keeps mode 0640.
    EXPECT_TRUE(hx::WritePrivateProfileString("S", "a", "2", link));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ReadAll(file), "[S]\na=2\n");
    struct stat st = {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(ProfileWrite, ConcurrentWritersLoseNoKey)
{
    TempDir dir;
    std::string file = dir.File("Setting.ini");
    std::vector<std::thread> writers;
    // 8 threads each write 40 distinct keys, 320 in all, to the same file; every one must be
    // readable afterwards with its value.
    for (int t = 0; t < 8; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < 40; ++i)
                hx::WritePrivateProfileString("S", "k" + std::to_string(t) + "_" + std::to_string(i),
                                              std::to_string(i), file);
        });
    for (auto& w : writers)
        w.join();
    int lost = 0;
    for (int t = 0; t < 8; ++t)
        for (int i = 0; i < 40; ++i)
            lost += hx::GetPrivateProfileInt("S", "k" + std::to_string(t) + "_" + std::to_string(i), -1,
                                             file) != uint32_t(i);
    EXPECT_EQ(lost, 0);
}

TEST(Registry, ApplicationProfileIsAnIniInTheConfigFolder)
{
    TempDir dir;
    EnvVar config("XDG_CONFIG_HOME", dir.Path());
    // The registry key name becomes the profile's file name, with ".ini", inside XDG_CONFIG_HOME.
    hx::SetRegistryKey("Halvex web server");
    EXPECT_EQ(hx::ApplicationProfilePath(), dir.File("Halvex web server.ini"));
    // Before the file exists the defaults come back.
    EXPECT_EQ(hx::GetProfileString("KTR409q", "Username", "admin"), "admin");
    EXPECT_EQ(hx::GetProfileInt("KTR409q", "Trigger Wav Path", 0), 0u);

    WriteAll(dir.File("Halvex web server.ini"), "[KTR409q]\nUsername=operator\nTrigger Wav Path=49320\n");
    EXPECT_EQ(hx::GetProfileString("ktr409q", "username", "admin"), "operator");
    EXPECT_EQ(hx::GetProfileInt("KTR409q", "Trigger Wav Path", 0), 49320u);
    // A key that only starts with an existing key's name is not matched by it.
    EXPECT_EQ(hx::GetProfileInt("KTR409q", "Trigger Wav Path LOWORD", 3), 3u);

    // Without XDG_CONFIG_HOME the profile goes to $HOME/.config.
    EnvVar noConfig("XDG_CONFIG_HOME", std::nullopt);
    EnvVar home("HOME", dir.Path());
    EXPECT_EQ(hx::ApplicationProfilePath(), dir.Path() + "/.config/Halvex web server.ini");
}

TEST(Registry, DesktopFolder)
{
    TempDir dir;
    const std::string home = dir.Path();
    const std::string dirsFile = home + "/.config/user-dirs.dirs";
    fs::create_directories(home + "/.config");
    struct Case {
        const char* what;
        std::optional<std::string> fixed, homeVar, dirs;
        std::optional<std::string> expected;
    };
    // HX_DESKTOP_DIR wins and loses its trailing slash; otherwise the last XDG_DESKTOP_DIR in
    // user-dirs.dirs is used with $HOME expanded; otherwise $HOME/Desktop; with no HOME, no
    // folder.
    const Case cases[] = {
        {.what = "test folder",
         .fixed = "/srv/desk/",
         .homeVar = home,
         .dirs = std::nullopt,
         .expected = "/srv/desk"},
        {.what = "xdg under home",
         .fixed = std::nullopt,
         .homeVar = home,
         .dirs = "# comment\nXDG_DESKTOP_DIR=\"$HOME/Schreibtisch/\"\n",
         .expected = home + "/Schreibtisch"},
        {.what = "xdg absolute, last wins",
         .fixed = std::nullopt,
         .homeVar = home,
         .dirs = "XDG_DESKTOP_DIR=\"$HOME/old\"\nXDG_DESKTOP_DIR=\"/data/my desk\"\n",
         .expected = "/data/my desk"},
        {.what = "no xdg entry",
         .fixed = std::nullopt,
         .homeVar = home,
         .dirs = "XDG_MUSIC_DIR=\"$HOME/Music\"\n",
         .expected = home + "/Desktop"},
        {.what = "no user-dirs",
         .fixed = std::nullopt,
         .homeVar = home,
         .dirs = std::nullopt,
         .expected = home + "/Desktop"},
        {.what = "no home",
         .fixed = std::nullopt,
         .homeVar = std::nullopt,
         .dirs = std::nullopt,
         .expected = std::nullopt},
    };
    for (const Case& c : cases) {
        // Each case starts without the user-dirs file unless it writes its own.
        fs::remove(dirsFile);
        if (c.dirs) WriteAll(dirsFile, *c.dirs);
        EnvVar fixed("HX_DESKTOP_DIR", c.fixed);
        EnvVar homeVar("HOME", c.homeVar);
        // Unset so user-dirs.dirs is looked up under $HOME/.config.
        EnvVar config("XDG_CONFIG_HOME", std::nullopt);
        EXPECT_EQ(hx::DesktopFolder(), c.expected) << c.what;
    }

    // Without HOME, a user-dirs.dirs found through XDG_CONFIG_HOME still answers when absolute.
    EnvVar fixed("HX_DESKTOP_DIR", std::nullopt);
    EnvVar homeVar("HOME", std::nullopt);
    EnvVar config("XDG_CONFIG_HOME", home + "/.config");
    WriteAll(dirsFile, "XDG_DESKTOP_DIR=\"/data/desk\"\n");
    EXPECT_EQ(hx::DesktopFolder(), std::optional<std::string>("/data/desk"));
    // Without HOME a $HOME entry cannot be expanded, so no folder is returned.
    WriteAll(dirsFile, "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n");
    EXPECT_EQ(hx::DesktopFolder(), std::nullopt);
}

TEST(Registry, SystemAndProgramFolders)
{
    {
        EnvVar sys("HX_SYSTEM_DIR", "/tmp/hx-system");
        // A slash is added to the folder from HX_SYSTEM_DIR; /etc/halvex/ is used when it is
        // unset.
        EXPECT_EQ(hx::SystemFolder(), "/tmp/hx-system/");
    }
    {
        EnvVar sys("HX_SYSTEM_DIR", std::nullopt);
        EXPECT_EQ(hx::SystemFolder(), "/etc/halvex/");
    }

    // The folder of the running test binary, ending in '/', since the program's own file is found
    // there.
    const std::string own = hx::ProgramFolder();
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own.back(), '/');
    EXPECT_TRUE(fs::exists(own + program_invocation_short_name)) << own;
    hx::SetProgramFolderOverride("/tmp/scratch");
    EXPECT_EQ(hx::ProgramFolder(), "/tmp/scratch/");
    // An empty override goes back to the program's real folder.
    hx::SetProgramFolderOverride("");
    EXPECT_EQ(hx::ProgramFolder(), own);
}

} // namespace
