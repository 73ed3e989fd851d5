#pragma once
// The device control file "CtrlFile.ini": per device model, the byte command
// each front-panel key sends.
#include <cstdint>

struct CtrlFileDevice;

struct CtrlFileKey {
    CtrlFileDevice* owner = nullptr; // its parameters fill the key's placeholders
    uint32_t placeholderMask = 0;    // bit i: byte i is a placeholder code
    uint8_t count = 0;               // 0: the key has no command
    uint8_t* bytes = nullptr;        // owned, count bytes; null while count is 0
};

constexpr int kCtrlFileKeyCount = 66;
// More records than this in "[DEVICE NUMBER]" are not allocated; their lines
// are read as lines of no record.
constexpr uint32_t kCtrlFileMaxDevices = 1024;

struct CtrlFileDevice {
    uint8_t parameters[16] = {}; // %0 to %9 of "[PARAMETER]"; 10 to 15 stay 0
    CtrlFileKey power;
    char name[80] = {}; // upper case
    CtrlFileKey keys[kCtrlFileKeyCount];
};

// Reads "CtrlFile.ini" of the program folder into the kernel's records,
// replacing any it held. FALSE (after message 4094) when the file cannot be
// opened for reading and writing or cannot be read; TRUE otherwise, also when
// the data ends before the "[EOF]" section's "END" line.
int LoadCtrlFile();
// Binds every device-type row to the first record of its name. Always TRUE.
int BindCtrlFileDevices();
// Frees every record's key bytes and the record array; device-type rows bound
// to them become unbound.
void FreeCtrlFileDevices();
