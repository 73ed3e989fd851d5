#pragma once
// The built-in table of the device types that can sit behind a camera channel.
// Each row is matched by name to a device of "CtrlFile.ini" at start-up.
#include <cstdint>

struct CtrlFileDevice;

struct DeviceTypeRecord {
    // The key descriptions and flags of each type join this record with the key pad;
    // rows are written with designated initialisers so new fields need no edits here.
    const char* lp_Name = nullptr;               // upper case, as the control file's names are read
    CtrlFileDevice* lp_CtrlFileDevice = nullptr; // first control-file device of this name; null when none
};

inline constexpr int kDeviceTypeCount = 18;

// Constant but for lp_CtrlFileDevice, which BindCtrlFileDevices writes at start-up.
extern DeviceTypeRecord g_DeviceTypeTable[kDeviceTypeCount];
