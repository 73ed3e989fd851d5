// The demo's window polling (scripts/lib/windows.sh) against stand-ins for
// xdotool and import, with windows that vanish between two queries. Under
// `set -euo pipefail`, as the demo runs, no query may end the script. And the
// demo itself against stand-ins: what it builds, what it clears.
#include "support/RowNames.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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
        return Run("bash \"" + (m_dir / "script.sh").string() + "\"");
    }

    // Runs `command` with the stand-ins first on the path.
    ScriptRun Run(const std::string& command)
    {
        const std::string line = "PATH=\"" + m_dir.string() + ":$PATH\" " + command + " 2>&1";
        ScriptRun r;
        FILE* p = popen(line.c_str(), "r");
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

// A headless run that ends at the login (its Halvex ends at once) has still
// cleared every picture of the run before, so none passes for one of its own.
TEST_F(DemoWindows, HeadlessRunClearsEveryEarlierScreenshot)
{
    const fs::path build = m_dir / "build";
    fs::create_directories(build / "bin");
    fs::create_directories(build / "demo");
    Write("build/bin/Halvex", "#!/bin/sh\nexit 0\n");
    const char* const earlier[] = {"1-login.png", "7-search.png", "10-alarm-recording.png"};
    for (const char* name : earlier)
        std::ofstream(build / "demo" / name) << "old";

    const ScriptRun r =
        Run("HX_BUILD_DIR=\"" + build.string() + "\" bash \"" HX_SOURCE_DIR "/scripts/demo\" --headless pw");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("demo: the login dialog did not come up"), std::string::npos) << r.out;
    for (const char* name : earlier)
        EXPECT_FALSE(fs::exists(build / "demo" / name)) << name;
}

// The demo builds the programs and what they run with (the skin and its
// sound), and nothing of the tests or benchmarks: its build step, taken from a
// run against stand-ins, looked up in this build tree's graph.
TEST_F(DemoWindows, BuildsTheProgramsAndNoTestOrBenchmark)
{
    const fs::path tree = fs::path(HX_BIN_DIR).parent_path();
    if (!fs::exists(tree / "build.ninja") || std::system("ninja --version >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "no ninja build tree at " << tree;
    Write("cmake", "#!/bin/sh\necho \"$*\" >>\"$(dirname \"$0\")/cmake.calls\"\n");
    Write("dpkg-query", "#!/bin/sh\nprintf 'install ok installed'\n");
    Write("unshare", "#!/bin/sh\nexit 0\n");
    const ScriptRun r =
        Run("HX_BUILD_DIR=\"" + (m_dir / "build").string() + "\" bash \"" HX_SOURCE_DIR "/scripts/demo\"");
    ASSERT_EQ(r.status, 0) << r.out;

    // The targets of the "--build" call; none named is the whole tree.
    std::ifstream calls(m_dir / "cmake.calls");
    std::vector<std::string> targets;
    for (std::string line; std::getline(calls, line);) {
        if (line.rfind("--build ", 0) != 0) continue;
        std::istringstream words(line);
        bool taking = false;
        for (std::string w; words >> w;) {
            if (w.rfind("-", 0) == 0)
                taking = w == "--target";
            else if (taking)
                targets.push_back(w);
        }
        if (targets.empty()) targets.push_back("all");
    }
    ASSERT_FALSE(targets.empty()) << "no build step";

    std::string query = "ninja -C \"" + tree.string() + "\" -t inputs";
    for (const std::string& t : targets)
        query += " " + t;
    const ScriptRun inputs = Run(query);
    ASSERT_EQ(inputs.status, 0) << inputs.out;
    std::vector<std::string> lines;
    std::istringstream in(inputs.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    for (const char* entry : {"/app/halvex/HalvexMain.cpp", "/app/player/main.cpp", "/devsim/DevsimMain.cpp",
                              "/ombrafon/OmbrafonMain.cpp", "/tools/skin/SkinGenerator.cpp"})
        EXPECT_NE(std::find(lines.begin(), lines.end(), HX_SOURCE_DIR + std::string(entry)), lines.end())
            << entry;
    for (const char* folder : {"/tests/", "/bench/"}) {
        const std::string prefix = HX_SOURCE_DIR + std::string(folder);
        const auto hit = std::find_if(lines.begin(), lines.end(),
                                      [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
        EXPECT_TRUE(hit == lines.end()) << "built for the demo: " << *hit;
    }
}

} // namespace
