#pragma once
// A scratch program folder, desktop and configuration folder for start-up tests.
#include "core/AppKernelObject.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

namespace fs = std::filesystem;

inline std::string ReadText(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

inline void WriteText(const fs::path& p, const std::string& text)
{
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
        fs::permissions(root, fs::perms::owner_all, ec);
        for (auto& e : fs::recursive_directory_iterator(root, ec))
            fs::permissions(e.path(), fs::perms::owner_all, ec);
        fs::remove_all(root, ec);
    }

    // A kernel object as start-up has it when the settings are read.
    CAppKernelObject* MakeKernel()
    {
        g_lpAppKernelObject = new CAppKernelObject;
        g_lpAppKernelObject->m_strProgramPath = program.string() + "/";
        return g_lpAppKernelObject;
    }
};

// Root ignores file permissions; tests of read-only files need an ordinary user.
inline bool RunningAsRoot()
{
    return geteuid() == 0;
}
