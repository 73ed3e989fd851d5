/*
 * Test helpers shared by the core suites: whole-file read and write, a fixture that builds a
 * private temporary tree and points the program's folders at it, and a list of file kinds that are
 * not writable regular files. SetUp sets the environment variables and overrides before any test
 * code runs. TearDown undoes them and deletes the kernel that MakeKernel or start-up left in
 * g_lpAppKernelObject. OddFiles pairs a maker with a check, so a test can plant each kind under a
 * program file's name and later prove it was left alone.
 */
#pragma once
// A scratch program folder, desktop and configuration folder for start-up tests.
#include "core/AppKernelObject.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

inline std::string ReadText(const fs::path& p)
{
    // Reads in binary mode, so CRLF line ends come back exactly as written.
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteText(const fs::path& p, const std::string& text)
{
    // Truncates, so a rewrite replaces the whole content.
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

class ScratchFolders : public ::testing::Test
{
protected:
    fs::path root, program, desktop, config, system;

    void SetUp() override
    {
        char tmpl[] = "/tmp/hx-core-XXXXXX";
        // mkdtemp fills in the X's in place, giving each test its own root.
        root = mkdtemp(tmpl);
        program = root / "prog";
        desktop = root / "Desktop";
        config = root / "config";
        system = root / "system";
        for (auto& d : {program, desktop, config, system})
            fs::create_directories(d);
        setenv("HX_DESKTOP_DIR", desktop.c_str(), 1);
        setenv("XDG_CONFIG_HOME", config.c_str(), 1);
        setenv("HX_SYSTEM_DIR", system.c_str(), 1);
        // The override carries a trailing slash, as do the program paths the tests compare
        // against.
        hx::SetProgramFolderOverride(program.string() + "/");
        hx::SetRegistryKey("Halvex web server");
    }

    void TearDown() override
    {
        if (g_lpAppKernelObject) {
            delete g_lpAppKernelObject;
            g_lpAppKernelObject = nullptr;
        }
        hx::SetProgramFolderOverride("");
        unsetenv("HX_DESKTOP_DIR");
        unsetenv("HX_SYSTEM_DIR");
        std::error_code ec;
        // Restores owner rights on the root and on every entry first, because tests leave
        // read-only files that would stop remove_all. The error_code overloads keep links and
        // FIFOs from throwing.
        fs::permissions(root, fs::perms::owner_all, ec);
        for (auto& e : fs::recursive_directory_iterator(root, ec))
            fs::permissions(e.path(), fs::perms::owner_all, ec);
        fs::remove_all(root, ec);
    }

    // A kernel object as start-up has it when the settings are read.
    CAppKernelObject* MakeKernel()
    {
        g_lpAppKernelObject = new CAppKernelObject;
        // The kernel is owned through the global from here on, and TearDown deletes it.
        g_lpAppKernelObject->m_strProgramPath = program.string() + "/";
        return g_lpAppKernelObject;
    }
};

// What may hold the name of one of the program's own files without being a
// writable regular file, and how to tell it was left as it was.
struct OddFile {
    const char* what;
    std::function<void(const fs::path&)> make;
    std::function<bool(const fs::path&)> unchanged;
};

inline std::vector<OddFile> OddFiles(const fs::path& scratch)
{
    // This path is never created, so a link to it stays dangling, and its absence later shows
    // nothing wrote through the link.
    const fs::path elsewhere = scratch / "elsewhere";
    // Four kinds: a 400-byte file made read-only, a dangling link, a FIFO, and a link to
    // /dev/zero, whose read never ends.
    return {
        {.what = "a read-only file (root too)",
         .make =
             [](const fs::path& p) {
                 WriteText(p, std::string(400, 'b'));
                 chmod(p.c_str(), 0444);
             },
         .unchanged = [](const fs::path& p) { return ReadText(p) == std::string(400, 'b'); }},
        {.what = "a dangling link",
         .make = [=](const fs::path& p) { fs::create_symlink(elsewhere, p); },
         .unchanged = [=](const fs::path& p) { return fs::is_symlink(p) && !fs::exists(elsewhere); }},
        {.what = "a FIFO",
         .make = [](const fs::path& p) { ASSERT_EQ(mkfifo(p.c_str(), 0666), 0); },
         .unchanged = [](const fs::path& p) { return fs::is_fifo(p); }},
        {.what = "a link to an endless device",
         .make = [](const fs::path& p) { fs::create_symlink("/dev/zero", p); },
         .unchanged = [](const fs::path& p) { return fs::is_symlink(p); }},
    };
}
