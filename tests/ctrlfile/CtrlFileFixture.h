/*
 * Gives each control-file test a fresh folder under /tmp, set as the program folder, and a new
 * global kernel object. Load writes the file and then runs LoadCtrlFile and BindCtrlFileDevices in
 * that order. TearDown deletes the kernel before binding again and then removes the folder, so no
 * test sees another's records, table rows or files.
 */
#pragma once
// A scratch program folder with a kernel object, for reading "CtrlFile.ini".
#include "core/AppKernelObject.h"
#include "core/CtrlFile.h"
#include "core/DeviceTypeTable.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

class CtrlFileTest : public ::testing::Test
{
protected:
    fs::path program;

    void SetUp() override
    {
        char tmpl[] = "/tmp/hx-ctrl-XXXXXX";
        program = mkdtemp(tmpl);
        hx::SetProgramFolderOverride(program.string());
        g_lpAppKernelObject = new CAppKernelObject;
    }

    void TearDown() override
    {
        delete g_lpAppKernelObject; // frees any records left
        g_lpAppKernelObject = nullptr;
        // Binding with the kernel gone leaves no table row pointing into the deleted records.
        BindCtrlFileDevices();
        hx::SetProgramFolderOverride("");
        std::error_code ec;
        // Restores owner rights that a test may have taken away; ec keeps a missing file from
        // throwing.
        fs::permissions(program / "CtrlFile.ini", fs::perms::owner_all, ec);
        fs::remove_all(program, ec);
    }

    fs::path FilePath() const { return program / "CtrlFile.ini"; }

    void Write(const std::string& text)
    {
        std::ofstream out(FilePath(), std::ios::binary | std::ios::trunc);
        out << text;
    }

    // Writes `text` as the control file, loads and binds it.
    int Load(const std::string& text)
    {
        Write(text);
        int loaded = LoadCtrlFile();
        BindCtrlFileDevices();
        return loaded;
    }

    static CAppKernelObject& Kernel() { return *g_lpAppKernelObject; }
    static uint32_t Count() { return g_lpAppKernelObject->dw_CtrlFileDeviceCount; }
    static CtrlFileDevice& Device(uint32_t i) { return g_lpAppKernelObject->lp_CtrlFileDevices[i]; }

    // Key k of record i as bytes, for comparing.
    static std::vector<uint8_t> Bytes(const CtrlFileKey& key)
    {
        // A count-0 key has null bytes and gives an empty list.
        return key.bytes ? std::vector<uint8_t>(key.bytes, key.bytes + key.count) : std::vector<uint8_t>{};
    }
};
