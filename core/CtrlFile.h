#pragma once
// The device control file "CtrlFile.ini": per device model, the byte command
// each front-panel key sends.
#include <cstdint>

struct CtrlFileDevice;

struct CtrlFileKey {
    CtrlFileDevice* owner = nullptr;
    uint32_t placeholderMask = 0; // bit i: byte i is a placeholder code
    uint8_t count = 0;            // 0: the key has no command
    uint8_t* bytes = nullptr;     // owned, count bytes
};

constexpr int kCtrlFileKeyCount = 66;

struct CtrlFileDevice {
    uint8_t parameters[16] = {};
    CtrlFileKey power;
    char name[80] = {};
    CtrlFileKey keys[kCtrlFileKeyCount];
};

// Reads "CtrlFile.ini" of the program folder into the kernel's records.
// FALSE (after message 4094) when the file cannot be opened or read.
int LoadCtrlFile();
// Binds the device-type rows to the records of the same name. Always TRUE.
int BindCtrlFileDevices();
// Frees every record's key bytes and the record array.
void FreeCtrlFileDevices();
