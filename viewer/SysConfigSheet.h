#pragma once
// What the SYSTEM CONFIG button hands the configuration sheet and takes back.
// The sheet lives above the viewer; the program installs the runner that
// builds and runs it (tests install their own).
#include <cstdint>
#include <functional>
#include <string>

class QWidget;

struct SysConfigSheetRun {
    // Preset before the run; after a result of 3 the sheet's values.
    std::string recordPath;
    std::string snapshotPath;
    std::string alarmAudioPath;
    int turboStepChoice = -1;
    // 0 closed, 2 cancelled, 3 applied.
    int result = 0;
    uint32_t deviceModelChanged = 0;
};

using SysConfigSheetRunner = std::function<void(QWidget* parent, SysConfigSheetRun& run)>;

void SetSysConfigSheetRunner(SysConfigSheetRunner runner);
// The installed runner; empty when none is.
const SysConfigSheetRunner& InstalledSysConfigSheetRunner();

// Commands 6 and 10 into the kernel's image (descrambled) and online-user
// table, each only from a whole reply that passed its checksum; 0 after
// message 4029 or 4032.
int FetchSystemConfig();
