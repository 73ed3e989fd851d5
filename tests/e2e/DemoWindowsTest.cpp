// The demo's window polling (scripts/lib/windows.sh) against stand-ins for
// xdotool and import, with windows that vanish between two queries. Under
// `set -euo pipefail`, as the demo runs, no query may end the script.
#include "support/RowNames.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace
{

struct ScriptRun {
    int status = -1;
    std::string out;
};

class DemoWindows : public ::testing::Test
{
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/hx-demo-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        m_dir = pattern;
        // Each line of "windows": an id and its size, or "gone" for a window
        // that search still lists but that has vanished before the next query.
        Write("xdotool",
              "#!/bin/sh\n"
              "dir=$(dirname \"$0\")\n"
              "case \"$1\" in\n"
              "search) [ -s \"$dir/windows\" ] || exit 1; cut -d' ' -f1 \"$dir/windows\" ;;\n"
              "getwindowgeometry)\n"
              "  size=$(sed -n \"s/^$2 //p\" \"$dir/windows\")\n"
              "  if [ -z \"$size\" ] || [ \"$size\" = gone ]; then\n"
              "    echo \"X Error of failed request: BadWindow\" >&2; exit 1\n"
              "  fi\n"
              "  printf 'Window %s\\n  Position: 0,0 (screen: 0)\\n  Geometry: %s\\n' \"$2\" \"$size\" ;;\n"
              "*) exit 1 ;;\n"
              "esac\n");
        Write("import", "#!/bin/sh\n"
                        "dir=$(dirname \"$0\")\n"
                        "grep -q \"^$2 gone\" \"$dir/windows\" && exit 1\n"
                        "touch \"$3\"\n");
    }
    void TearDown() override { fs::remove_all(m_dir); }

    void Write(const std::string& name, const std::string& text)
    {
        std::ofstream(m_dir / name) << text;
        fs::permissions(m_dir / name, fs::perms::owner_all);
    }

    // Runs `script` after the library, under the demo's shell options.
    ScriptRun Bash(const std::string& windows, const std::string& script)
    {
        std::ofstream(m_dir / "windows") << windows;
        const std::string body = "set -euo pipefail\n"
                                 "sleep() { :; }\n" // the screenshot's settling pause
                                 ". \"" HX_SOURCE_DIR "/scripts/lib/windows.sh\"\n" +
                                 script + "\necho end\n";
        std::ofstream(m_dir / "script.sh") << body;
        const std::string command =
            "PATH=\"" + m_dir.string() + ":$PATH\" bash \"" + (m_dir / "script.sh").string() + "\" 2>&1";
        ScriptRun r;
        FILE* p = popen(command.c_str(), "r");
        if (!p) return r;
        std::array<char, 256> buf;
        while (fgets(buf.data(), buf.size(), p))
            r.out += buf.data();
        const int status = pclose(p);
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return r;
    }

    fs::path m_dir;
};

struct PollCase {
    const char* name;
    const char* windows;
    const char* script;
    const char* out; // what the script prints, "end" included
};

void PrintTo(const PollCase& c, std::ostream* os)
{
    *os << c.name;
}

class DemoWindowsTable : public DemoWindows, public ::testing::WithParamInterface<PollCase>
{
};

TEST_P(DemoWindowsTable, PollingGoesOnWhenAWindowVanishes)
{
    const PollCase& c = GetParam();
    const ScriptRun r = Bash(c.windows, c.script);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Demo, DemoWindowsTable,
    ::testing::Values(PollCase{.name = "SizeOfAVanishedWindowIsNothing",
                               .windows = "11 gone\n",
                               .script = "size=$(hx_window_size 11)\necho \"size=[$size]\"",
                               .out = "size=[]\nend\n"},
                      PollCase{.name = "NoWindowAtAll",
                               .windows = "",
                               .script = "ids=$(hx_visible_windows '^Halvex$')\necho \"ids=[$ids]\"",
                               .out = "ids=[]\nend\n"},
                      PollCase{.name = "LoginFoundPastAVanishedWindow",
                               .windows = "11 gone\n22 304x238\n",
                               .script = "login=$(hx_window_of_size 304x238) && echo \"login=$login\"",
                               .out = "login=22\nend\n"},
                      PollCase{
                          .name = "MainWindowFoundPastVanishedAndDialogWindows",
                          .windows = "11 gone\n22 304x238\n23 218x56\n33 704x576\n",
                          .script = "main=$(hx_window_not_of_size 304x238 218x56) && echo \"main=$main\"",
                          .out = "main=33\nend\n"},
                      PollCase{.name = "OnlyVanishedWindowsFindNothing",
                               .windows = "11 gone\n12 gone\n",
                               .script = "main=$(hx_window_not_of_size 304x238) || echo none",
                               .out = "none\nend\n"}),
    hxtest::RowName());

TEST_F(DemoWindows, ScreenshotOfAVanishedWindowIsSkippedAndTheDemoGoesOn)
{
    const std::string shots = m_dir.string();
    const ScriptRun r = Bash("11 gone\n22 304x238\n", "hx_shot 11 \"" + shots + "\" 1-login\nhx_shot 22 \"" +
                                                          shots + "\" 2-login-typed");
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(r.out, "demo: the window was gone before its screenshot 1-login.png\n"
                     "demo: saved " +
                         shots + "/2-login-typed.png\nend\n");
    EXPECT_FALSE(fs::exists(m_dir / "1-login.png"));
    EXPECT_TRUE(fs::exists(m_dir / "2-login-typed.png"));
}

} // namespace
