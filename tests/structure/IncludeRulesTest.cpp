// The layer order of the source tree: each folder includes and links only the
// folders below it. A failure names the file, the line and the include.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace
{

// A folder's include is allowed if its first path part is one of layers, or its whole path is in
// headers. With any set, the folder's files and link commands are not checked.
struct FolderRule {
    std::string folder;                    // a top folder of the tree
    std::vector<std::string> layers = {};  // the folders whose headers it may include
    std::vector<std::string> headers = {}; // single headers of other folders it may include
    bool any = false;                      // no limit
};

const std::vector<FolderRule>& Rules()
{
    // Built once on first use. A top folder with source files but no entry here is reported, as
    // the resources case shows.
    static const std::vector<FolderRule> rules = {
        {.folder = "platform", .layers = {"platform"}},
        {.folder = "core", .layers = {"platform", "core"}},
        {.folder = "devlink", .layers = {"platform", "core", "devlink"}},
        {.folder = "widgets", .layers = {"platform", "widgets"}},
        {.folder = "viewer", .layers = {"platform", "core", "devlink", "widgets", "viewer"}},
        {.folder = "dialogs", .layers = {"platform", "core", "devlink", "widgets", "viewer", "dialogs"}},
        // The recording format is the one thing the player shares with the viewer.
        {.folder = "player", .layers = {"platform", "widgets", "player"}, .headers = {"viewer/RecordFile.h"}},
        {.folder = "app", .any = true},
        {.folder = "tools", .layers = {"platform", "tools"}},
        // The simulator speaks the wire formats, nothing else of the device link.
        {.folder = "devsim",
         .layers = {"platform", "devsim"},
         .headers = {"devlink/DeviceProtocol.h", "devlink/StreamFrameHeader.h", "devlink/IntercomFormat.h",
                     "core/SystemConfig.h", "core/DeviceTypeCodes.h", "devlink/SearchPacket.h"}},
        // The intercom program's stand-in reads the hand-off file, nothing else of ours.
        {.folder = "ombrafon", .layers = {"ombrafon"}, .headers = {"devlink/IntercomFormat.h"}},
        {.folder = "tests", .any = true},
        {.folder = "bench", .any = true},
    };
    return rules;
}

const FolderRule* RuleFor(const std::string& folder)
{
    for (const FolderRule& r : Rules())
        if (r.folder == folder) return &r;
    return nullptr;
}

bool IsBuildTree(const fs::path& dir)
{
    // A CMake build folder inside the tree is recognised by its CMakeCache.txt and skipped,
    // together with its generated files.
    return fs::exists(dir / "CMakeCache.txt");
}

// The top folders of the tree; an include whose first part names one is a project include.
std::set<std::string> TopFolders(const fs::path& root)
{
    // An include whose first part is not in this set, such as <sys/socket.h> or "Local.h", is
    // treated as a system or local include and not checked.
    std::set<std::string> top;
    for (const auto& e : fs::directory_iterator(root)) {
        const std::string name = e.path().filename().string();
        if (e.is_directory() && name[0] != '.' && !IsBuildTree(e.path())) top.insert(name);
    }
    return top;
}

// Every file below `root` whose name ends in one of `suffixes`, relative, sorted;
// hidden folders and build trees are left out.
std::vector<fs::path> FilesBelow(const fs::path& root, const std::vector<std::string>& names)
{
    // A name starting with '.' is a suffix and must be shorter than the file name, so a file named
    // just ".h" is not taken. Any other name must match the whole file name, as "CMakeLists.txt"
    // does.
    std::vector<fs::path> files;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path& p = it->path();
        if (it->is_directory()) {
            // Hidden and build folders are not entered. Directory entries themselves are never
            // listed.
            if (p.filename().string()[0] == '.' || IsBuildTree(p)) it.disable_recursion_pending();
            continue;
        }
        const std::string name = p.filename().string();
        for (const std::string& n : names) {
            const bool suffix = n[0] == '.';
            if (suffix ? name.size() > n.size() && name.ends_with(n) : name == n) {
                files.push_back(fs::relative(p, root));
                break;
            }
        }
    }
    // Sorting keeps the order of reports the same on every run and file system.
    std::sort(files.begin(), files.end());
    return files;
}

std::string TopOf(const fs::path& rel)
{
    // The first part of a relative path, so "tools/skin/A.cpp" gives "tools".
    return rel.begin()->string();
}

std::string Allowed(const FolderRule& r)
{
    // Layers come first and then headers, comma-separated. For player this gives "platform,
    // widgets, player, viewer/RecordFile.h".
    std::string text;
    for (const std::string& l : r.layers)
        text += (text.empty() ? "" : ", ") + l;
    for (const std::string& h : r.headers)
        text += (text.empty() ? "" : ", ") + h;
    return text;
}

bool IsNameChar(char c)
{
    // The cast keeps negative chars away from isalnum.
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_';
}

struct Include {
    char open; // '"' or '<'
    std::string path;
};

// The include a line holds, if any: optional blanks, '#', blanks, "include", blanks, then "x" or <x>.
std::optional<Include> IncludeOf(const std::string& line)
{
    // For example, "  #  include <a/b.h>" gives {'<', "a/b.h"}. "#include_next <x>" fails because
    // '_' is neither '"' nor '<'.
    size_t i = line.find_first_not_of(" \t");
    if (i == std::string::npos || line[i] != '#') return std::nullopt;
    i = line.find_first_not_of(" \t", i + 1);
    if (i == std::string::npos || line.compare(i, 7, "include") != 0) return std::nullopt;
    i = line.find_first_not_of(" \t", i + 7);
    if (i == std::string::npos || (line[i] != '"' && line[i] != '<')) return std::nullopt;
    const size_t end = line.find(line[i] == '"' ? '"' : '>', i + 1);
    // A missing closing mark, or an empty name such as "" or <>, means no include.
    if (end == std::string::npos || end == i + 1) return std::nullopt;
    return Include{line[i], line.substr(i + 1, end - i - 1)};
}

// One line per include a file may not use: "file:line: #include "x" (folder may use: ...)".
std::vector<std::string> IncludeViolations(const fs::path& root)
{
    const std::set<std::string> top = TopFolders(root);
    std::vector<std::string> found;
    for (const fs::path& rel : FilesBelow(root, {".cpp", ".h"})) {
        // A file directly in the root has one path part and no folder to take a rule from.
        if (std::distance(rel.begin(), rel.end()) < 2) {
            found.push_back(rel.string() + ": a source file outside every folder");
            continue;
        }
        const FolderRule* rule = RuleFor(TopOf(rel));
        if (!rule) {
            found.push_back(rel.string() + ": no include rule for folder " + TopOf(rel) + "/");
            continue;
        }
        // Folders with any are not read at all.
        if (rule->any) continue;
        std::ifstream in(root / rel);
        std::string line;
        // n starts at 1 to match the line numbers editors show.
        for (int n = 1; std::getline(in, line); ++n) {
            const std::optional<Include> inc = IncludeOf(line);
            if (!inc) continue;
            const std::string& path = inc->path;
            const size_t slash = path.find('/');
            const bool climbs = path.find("..") != std::string::npos;
            // Without "..", only includes whose first part names a top folder are checked. An
            // include with ".." is always checked and never allowed, as "../devlink/X.h" in core/
            // shows.
            if (!climbs && (slash == std::string::npos || !top.contains(path.substr(0, slash)))) continue;
            const std::string layer = path.substr(0, slash);
            // When the path climbs and has no slash, layer is the whole path, but ok is already
            // false.
            bool ok = !climbs &&
                      (std::find(rule->layers.begin(), rule->layers.end(), layer) != rule->layers.end() ||
                       std::find(rule->headers.begin(), rule->headers.end(), path) != rule->headers.end());
            if (!ok)
                found.push_back(rel.string() + ":" + std::to_string(n) + ": #include " + inc->open + path +
                                (inc->open == '<' ? '>' : '"') + " (" + rule->folder + "/ may use " +
                                Allowed(*rule) + ")");
        }
    }
    return found;
}

std::string ReadText(const fs::path& p)
{
    // Binary mode keeps the bytes unchanged on every platform.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The CMake commands `name`(...) in `text`, comments removed: first word, then the rest.
std::vector<std::vector<std::string>> Commands(const std::string& raw, const std::string& name)
{
    // Everything from '#' to the end of each line is dropped, so a comment naming a target is not
    // read as an argument.
    std::string text;
    std::istringstream lines(raw);
    for (std::string line; std::getline(lines, line);)
        text += line.substr(0, line.find('#')) + "\n";
    std::vector<std::vector<std::string>> out;
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
        // A match preceded by a name character is part of a longer word, so a search for
        // add_library skips qt_add_library.
        if (at > 0 && IsNameChar(text[at - 1])) continue;
        size_t open = at + name.size();
        while (open < text.size() && std::isspace(static_cast<unsigned char>(text[open])))
            ++open;
        if (open >= text.size() || text[open] != '(') continue;
        // Arguments run to the first ')', so a command split over several lines is still read
        // whole.
        const size_t close = text.find(')', open);
        if (close == std::string::npos) break;
        // Splitting on whitespace makes the first word the target and the rest its arguments.
        std::istringstream words(text.substr(open + 1, close - open - 1));
        std::vector<std::string> args;
        for (std::string w; words >> w;)
            args.push_back(w);
        if (!args.empty()) out.push_back(args);
    }
    return out;
}

// Each target that a CMakeLists.txt links into must be its own, and the project
// libraries it links must come from folders it may include. The data library
// (resources/) is open to all.
std::vector<std::string> LinkViolations(const fs::path& root)
{
    // The first pass maps each target to the folder of its CMakeLists.txt. Names built from
    // variables cannot be resolved and are skipped. A name defined twice keeps the folder of the
    // later file in sorted order.
    std::map<std::string, fs::path> definedIn; // target -> folder of its CMakeLists.txt
    const std::vector<fs::path> lists = FilesBelow(root, {"CMakeLists.txt"});
    for (const fs::path& rel : lists) {
        const std::string text = ReadText(root / rel);
        for (const char* def : {"add_library", "qt_add_library", "add_executable"})
            for (const auto& args : Commands(text, def))
                if (args[0].find("${") == std::string::npos) definedIn[args[0]] = rel.parent_path();
    }
    std::vector<std::string> found;
    for (const fs::path& rel : lists) {
        if (rel.parent_path().empty()) continue; // the top file defines no target
        const FolderRule* rule = RuleFor(TopOf(rel));
        if (!rule || rule->any) continue;
        for (const auto& args : Commands(ReadText(root / rel), "target_link_libraries")) {
            const auto own = definedIn.find(args[0]);
            // Linking into a target defined in another folder, such as Halvex from devlink/, is
            // reported whatever is linked.
            if (own != definedIn.end() && own->second != rel.parent_path())
                found.push_back(rel.string() + ": links into " + args[0] + ", defined in " +
                                own->second.string() + "/");
            // Keywords such as PUBLIC or PRIVATE, and libraries not defined in the tree, are not
            // in definedIn and are skipped.
            for (size_t i = 1; i < args.size(); ++i) {
                const auto lib = definedIn.find(args[i]);
                if (lib == definedIn.end()) continue;
                const std::string layer = TopOf(lib->second);
                if (layer == "resources") continue;
                // An allowed header also allows its folder's libraries, so player may link a
                // viewer library because of viewer/RecordFile.h.
                const bool ok =
                    std::find(rule->layers.begin(), rule->layers.end(), layer) != rule->layers.end() ||
                    std::any_of(rule->headers.begin(), rule->headers.end(),
                                [&](const std::string& h) { return h.starts_with(layer + "/"); });
                if (!ok)
                    found.push_back(rel.string() + ": " + args[0] + " links " + args[i] + " of " + layer +
                                    "/ (" + rule->folder + "/ may use " + Allowed(*rule) + ")");
            }
        }
    }
    return found;
}

std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& l : lines)
        text += l + "\n";
    return text;
}

TEST(IncludeRules, EveryFolderIncludesOnlyTheFoldersBelowIt)
{
    // Runs over the source tree at HX_SOURCE_DIR. A failure lists every violation, one per line.
    const std::vector<std::string> found = IncludeViolations(HX_SOURCE_DIR);
    EXPECT_TRUE(found.empty()) << Lines(found);
}

TEST(IncludeRules, EveryFolderLinksOnlyTheFoldersBelowIt)
{
    const std::vector<std::string> found = LinkViolations(HX_SOURCE_DIR);
    EXPECT_TRUE(found.empty()) << Lines(found);
}

// A small tree with one wrong include or link in each case.
class PlantedTree : public ::testing::Test
{
protected:
    fs::path root;

    void SetUp() override
    {
        // mkdtemp replaces the X's with a unique name and creates the folder, or returns null.
        char tmpl[] = "/tmp/hx-tree-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root = tmpl;
        // These folders must exist so TopFolders counts them as project folders. An include naming
        // a folder that is not created is not checked.
        for (const char* f :
             {"platform", "core", "devlink", "viewer", "player", "devsim", "app/halvex", "tools/skin"})
            fs::create_directories(root / f);
    }
    void TearDown() override { fs::remove_all(root); }

    void Write(const std::string& rel, const std::string& text)
    {
        fs::create_directories((root / rel).parent_path());
        // The temporary stream writes and closes at the end of the statement, before the tree is
        // scanned.
        std::ofstream(root / rel) << text;
    }
};

TEST_F(PlantedTree, AWrongIncludeIsReportedWithItsFileAndLine)
{
    struct Case {
        std::string file;
        std::string text;
        std::string report; // "" when the include is allowed
    };
    // Each case is written alone, scanned and removed, so a report comes only from that case. A
    // non-empty report is matched as a substring of the output.
    const std::vector<Case> cases = {
        {.file = "platform/A.cpp", .text = "#include \"platform/B.h\"\n", .report = ""},
        {.file = "platform/A.cpp",
         .text = "// up\n#include \"core/X.h\"\n",
         .report = "platform/A.cpp:2: #include \"core/X.h\" (platform/ may use platform)"},
        {.file = "core/A.cpp",
         .text = "#include <devlink/X.h>\n",
         .report = "core/A.cpp:1: #include <devlink/X.h>"},
        {.file = "core/A.cpp", .text = "#include \"../devlink/X.h\"\n", .report = "core/A.cpp:1:"},
        {.file = "core/A.cpp", .text = "#include \"Local.h\"\n#include <sys/socket.h>\n", .report = ""},
        {.file = "player/A.cpp", .text = "#include \"viewer/RecordFile.h\"\n", .report = ""},
        {.file = "player/A.cpp",
         .text = "#include \"viewer/MirvaneDlg.h\"\n",
         .report = "player/A.cpp:1: #include \"viewer/MirvaneDlg.h\""},
        {.file = "devsim/A.cpp", .text = "#include \"devlink/DeviceProtocol.h\"\n", .report = ""},
        {.file = "devsim/A.cpp",
         .text = "#include \"devlink/BlockingSocket.h\"\n",
         .report = "devsim/A.cpp:1: #include \"devlink/BlockingSocket.h\""},
        {.file = "app/halvex/A.cpp", .text = "#include \"dialogs/X.h\"\n", .report = ""},
        {.file = "tools/skin/A.cpp", .text = "#include \"viewer/X.h\"\n", .report = "tools/skin/A.cpp:1:"},
        {.file = "resources/A.cpp",
         .text = "",
         .report = "resources/A.cpp: no include rule for folder resources/"},
    };
    for (const Case& c : cases) {
        Write(c.file, c.text);
        const std::string found = Lines(IncludeViolations(root));
        if (c.report.empty())
            EXPECT_EQ(found, "") << c.file << ": " << c.text;
        else
            EXPECT_NE(found.find(c.report), std::string::npos) << c.file << ": " << c.text << "found:\n"
                                                               << found;
        // Removing the file leaves the tree clean for the next case. A folder such as resources/
        // stays, but it is empty.
        fs::remove(root / c.file);
    }
}

TEST_F(PlantedTree, AWrongLinkIsReported)
{
    // The first state is all allowed: core links platform, which is below it.
    Write("platform/CMakeLists.txt", "add_library(hx_platform STATIC A.cpp)\n");
    Write("core/CMakeLists.txt",
          "add_library(hx_core STATIC A.cpp)\ntarget_link_libraries(hx_core PUBLIC hx_platform)\n");
    Write("devlink/CMakeLists.txt", "add_library(hx_devlink STATIC A.cpp)\n");
    Write("app/halvex/CMakeLists.txt", "add_executable(Halvex A.cpp)\n");
    EXPECT_EQ(Lines(LinkViolations(root)), "");

    // The hx_core in the comment line is stripped, and the two-line command is still read, so
    // exactly one report is expected.
    Write("platform/CMakeLists.txt", "add_library(hx_platform STATIC A.cpp)\n"
                                     "# a comment names hx_core\n"
                                     "target_link_libraries(hx_platform PRIVATE\n  hx_core)\n");
    EXPECT_EQ(Lines(LinkViolations(root)),
              "platform/CMakeLists.txt: hx_platform links hx_core of core/ (platform/ may use platform)\n");

    // platform/ is restored so the only violation left is devlink/ linking into Halvex. Its own
    // hx_devlink is allowed.
    Write("platform/CMakeLists.txt", "add_library(hx_platform STATIC A.cpp)\n");
    Write("devlink/CMakeLists.txt",
          "add_library(hx_devlink STATIC A.cpp)\ntarget_link_libraries(Halvex PRIVATE hx_devlink)\n");
    EXPECT_EQ(Lines(LinkViolations(root)),
              "devlink/CMakeLists.txt: links into Halvex, defined in app/halvex/\n");
}

} // namespace
