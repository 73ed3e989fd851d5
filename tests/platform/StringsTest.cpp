/*
 * Tests the string table loader, the system language lookup and the language library overlay.
 * After each StringTable test, TearDown loads from an empty path so the next test does not rely on
 * this one's table. The library test uses Qt's rcc tool to build a binary resource bundle in a
 * temporary directory. It loads the bundle, checks that resource paths and string lookups switch
 * to the bundle's contents, then frees it and checks that the program's own resources come back.
 * The language cases set LC_ALL, LC_MESSAGES and LANG through EnvVar objects made fresh for each
 * case.
 */
#include "platform/Strings.h"
#include "platform/Language.h"

#include "support/EnvVar.h"
#include "support/QtApp.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QLibraryInfo>
#include <QProcess>
#include <QString>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>

namespace fs = std::filesystem;

namespace
{

// HX_SOURCE_DIR is pasted in front of the literal at compile time, so the path always points into
// the source tree's test data, whatever directory the tests run from.
const QString kTable = QStringLiteral(HX_SOURCE_DIR "/tests/data/strings/table.txt");

// A unique directory under /tmp, made on construction and removed with everything in it on
// destruction.
class TempDir
{
public:
    TempDir()
    {
        // This must be a writable array, not a pointer to a literal, because mkdtemp overwrites
        // the trailing X characters in place.
        char tmpl[] = "/tmp/hx-strings-XXXXXX";
        m_path = ::mkdtemp(tmpl);
    }
    ~TempDir()
    {
        std::error_code ec;
        // The error_code overload reports failure through ec instead of throwing, so the
        // destructor cannot throw during stack unwinding.
        fs::remove_all(m_path, ec);
    }
    // Only joins the name below the directory; nothing is created. WriteFile makes any missing
    // subfolders.
    std::string File(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
};

void WriteFile(const std::string& path, const std::string& data)
{
    // Creates missing parent folders first, for example strings/ for strings/en.txt, because the
    // stream cannot open a file in a folder that does not exist.
    fs::create_directories(fs::path(path).parent_path());
    // The temporary stream is flushed and closed at the end of this statement, so the file is
    // complete when WriteFile returns; binary mode writes the bytes unchanged.
    std::ofstream(path, std::ios::binary) << data;
}

using hxtest::EnvVar;

// Tries Qt's own libexec directory first, then a common distribution path, and returns an empty
// string when neither exists so the caller can skip.
QString FindRcc()
{
    for (const QString& p :
         {QLibraryInfo::path(QLibraryInfo::LibraryExecutablesPath) + QStringLiteral("/rcc"),
          QStringLiteral("/usr/lib/qt6/libexec/rcc")})
        if (QFile::exists(p)) return p;
    return {};
}

class StringTable : public ::testing::Test
{
protected:
    void TearDown() override { hx::LoadStringTableFrom(QString()); }
};

// The cases pin the table format. The \n and \t escapes are translated, while an unknown escape
// such as \q and a trailing backslash are kept. Surrounding spaces are kept, CR LF endings are
// trimmed and the largest 32-bit id is accepted. Any id not in the table, including 0, reads as an
// empty string. When one number appears on two lines, the first line wins.
TEST_F(StringTable, ReadsNumberedLinesWithEscapes)
{
    ASSERT_TRUE(hx::LoadStringTableFrom(kTable));
    struct Case {
        uint32_t id;
        std::string expected;
    };
    const Case cases[] = {
        {.id = 4056, .expected = "Read DeskTop Path Error!!"}, // the first of two lines with one number
        {.id = 4081, .expected = "Username or password is not correct"},
        {.id = 1047, .expected = "RECORD\nRECORDING"},
        {.id = 2000, .expected = "tab\there, backslash \\ and \\q kept"},
        {.id = 2001, .expected = "ends in a backslash \\"},
        {.id = 2002, .expected = " padded  "},
        {.id = 4294967295u, .expected = "largest number"},
        {.id = 3000, .expected = "CR LF line"},
        {.id = 4070, .expected = "Too many users !!"},
        {.id = 9999, .expected = ""},
        {.id = 0, .expected = ""},
        {.id = 12345, .expected = ""},
    };
    // The id goes into the failure message so a failing case can be told from the others.
    for (const Case& c : cases)
        EXPECT_EQ(hx::LoadString(c.id), c.expected) << c.id;
}

// A failed load returns false and leaves the table loaded before it active. This holds for a
// missing disk file and for a missing Qt resource path (the ":/" prefix).
TEST_F(StringTable, UnreadableTableLeavesTheCurrentOne)
{
    ASSERT_TRUE(hx::LoadStringTableFrom(kTable));
    EXPECT_FALSE(hx::LoadStringTableFrom(QStringLiteral("/nonexistent/en.txt")));
    EXPECT_FALSE(hx::LoadStringTableFrom(QStringLiteral(":/strings/none.txt")));
    EXPECT_EQ(hx::LoadString(4081), "Username or password is not correct");
}

// The cases show the order of precedence. A non-empty LC_ALL wins, so "C" there hides zh_TW in
// LANG. An empty LC_ALL counts as unset, and then LC_MESSAGES is read before LANG. zh_CN, C and no
// variables at all give 1033.
TEST(SystemLanguage, ComesFromTheMessageLocale)
{
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        uint16_t expected;
    };
    const Case cases[] = {
        {.lcAll = nullptr, .lcMessages = nullptr, .lang = "zh_TW.UTF-8", .expected = 1028},
        {.lcAll = nullptr, .lcMessages = nullptr, .lang = "zh_CN.UTF-8", .expected = 1033},
        {.lcAll = "C", .lcMessages = nullptr, .lang = "zh_TW.UTF-8", .expected = 1033},
        {.lcAll = "", .lcMessages = "zh_TW.Big5", .lang = "en_US.UTF-8", .expected = 1028},
        {.lcAll = "zh_TW", .lcMessages = "C", .lang = nullptr, .expected = 1028},
        {.lcAll = nullptr, .lcMessages = nullptr, .lang = nullptr, .expected = 1033},
    };
    for (const Case& c : cases) {
        EnvVar all("LC_ALL", c.lcAll), messages("LC_MESSAGES", c.lcMessages), lang("LANG", c.lang);
        EXPECT_EQ(hx::GetSystemDefaultLangID(), c.expected)
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " "
            << (c.lang ? c.lang : "-");
    }
    // An override takes precedence over the locale: with an English LANG it still returns 1028.
    // Clearing it with nullopt brings back the locale's 1033.
    EnvVar lang("LANG", "en_US.UTF-8");
    hx::SetSystemDefaultLangIDOverride(1028);
    EXPECT_EQ(hx::GetSystemDefaultLangID(), 1028);
    hx::SetSystemDefaultLangIDOverride(std::nullopt);
    EXPECT_EQ(hx::GetSystemDefaultLangID(), 1033);
}

TEST_F(StringTable, LanguageLibraryLaysItsResourcesOverTheProgramsOwn)
{
    // Requested before any QProcess or Qt resource use below.
    hxtest::QtApp();
    const QString rcc = FindRcc();
    // GTEST_SKIP returns from the test body, so nothing below runs without rcc.
    if (rcc.isEmpty()) GTEST_SKIP() << "no rcc tool";
    TempDir dir;
    // The bundle's table holds a single entry, 4056, so the test can tell its table from the
    // program's.
    WriteFile(dir.File("strings/en.txt"),
              "4056\t\xE8\xAE\x80\xE5\x8F\x96\xE6\xA1\x8C\xE9\x9D\xA2\xE9\x8C\xAF\n");
    // A minimal ui file gives the bundle a second resource. Lookups can then be checked for a path
    // it holds and for ui/200.ui, which it lacks.
    WriteFile(dir.File("ui/100.ui"), "<ui/>\n");
    WriteFile(
        dir.File("lang.qrc"),
        "<RCC><qresource prefix=\"/\"><file>strings/en.txt</file><file>ui/100.ui</file></qresource></RCC>\n");
    // With -binary, rcc writes a standalone resource bundle; here it is saved under a
    // library-style file name.
    const std::string library = dir.File("KeldorROC.dll");
    ASSERT_EQ(QProcess::execute(rcc, {QStringLiteral("-binary"), QString::fromStdString(dir.File("lang.qrc")),
                                      QStringLiteral("-o"), QString::fromStdString(library)}),
              0);

    // The program's own table is compiled in.
    ASSERT_TRUE(QFile::exists(QStringLiteral(":/strings/en.txt")));
    // Kept so the test can check that the same text returns after the library is freed.
    const std::string own = hx::LoadString(4056);
    EXPECT_FALSE(own.empty());
    void* handle = hx::LoadLanguageLibrary(library);
    ASSERT_NE(handle, nullptr);
    // While the library is loaded, a resource it holds resolves under the :/lang/ prefix. A
    // resource it lacks falls back to the program's :/ path.
    EXPECT_EQ(hx::ActiveResource(QStringLiteral("strings/en.txt")), QStringLiteral(":/lang/strings/en.txt"));
    EXPECT_EQ(hx::ActiveResource(QStringLiteral("ui/100.ui")), QStringLiteral(":/lang/ui/100.ui"));
    EXPECT_EQ(hx::ActiveResource(QStringLiteral("ui/200.ui")), QStringLiteral(":/ui/200.ui"));
    // The library's table replaces the whole table, not single entries.
    EXPECT_EQ(hx::LoadString(4056), "\xE8\xAE\x80\xE5\x8F\x96\xE6\xA1\x8C\xE9\x9D\xA2\xE9\x8C\xAF");
    // 4081 is in the program's table, so an empty result shows that the library's table replaced
    // the whole table.
    EXPECT_EQ(hx::LoadString(4081), "");

    // Freeing the handle removes the overlay: paths resolve to :/ again and 4056 reads the
    // program's text.
    hx::FreeLanguageLibrary(handle);
    EXPECT_EQ(hx::ActiveResource(QStringLiteral("strings/en.txt")), QStringLiteral(":/strings/en.txt"));
    EXPECT_EQ(hx::LoadString(4056), own);
}

// A file that is not an rcc bundle and a missing path both return null, and resources stay the
// program's own. FreeLanguageLibrary is then given null and a pointer it never returned; the test
// only requires that these calls return.
TEST(LanguageLibrary, MissingOrForeignFileDoesNotLoad)
{
    TempDir dir;
    WriteFile(dir.File("KeldorROC.dll"), "not a resource file\n");
    EXPECT_EQ(hx::LoadLanguageLibrary(dir.File("KeldorROC.dll")), nullptr);
    EXPECT_EQ(hx::LoadLanguageLibrary(dir.File("missing.dll")), nullptr);
    EXPECT_EQ(hx::ActiveResource(QStringLiteral("strings/en.txt")), QStringLiteral(":/strings/en.txt"));
    int unrelated = 0;
    hx::FreeLanguageLibrary(nullptr);
    hx::FreeLanguageLibrary(&unrelated);
}

} // namespace
