#pragma once
// The firmware upgrade's worker: the body of a checked firmware file goes to
// the device in numbered chunks, each tried up to 20 times; for the devices
// that drop their picture meanwhile the live picture is disconnected before
// chunk 1 and a relogin brings it back at the end.
#include "core/FirmwareFile.h"

#include <cstdint>
#include <memory>

// What the upgrade tells the page and its sheet. Calls arrive on the upgrade
// thread; an implementation reaches widgets through the user-interface bridge
// and must outlive nothing: the job holds it shared, so a page that goes away
// only detaches from it.
class UpgradeJobOwner
{
public:
    virtual ~UpgradeJobOwner() = default;
    // The number of chunks of the upload, written once at its start.
    virtual void SetChunkCount(uint16_t count) = 0;
    virtual uint16_t ChunkCount() const = 0;
    virtual void SetProgress(uint32_t percent) = 0;
    // The page is idle again: state 2, button word 1, progress bar hidden.
    // After a failure the sheet's buttons are enabled again as well.
    virtual void UpgradeEnded(bool failed) = 0;
    // Presses the sheet's hidden Cancel button: the sheet closes with 2.
    virtual void CloseSheet() = 0;
};

// What the thread works on. It owns the file and its buffer and releases them
// when it ends, however it ends.
struct UpgradeJob {
    FirmwareFile file;
    uint32_t total = 0; // bytes after the header
    uint32_t chunkSize = kFirmwareChunkSize;
    std::shared_ptr<UpgradeJobOwner> owner;
};

inline constexpr int kUpgradeTries = 20;
inline constexpr uint32_t kUpgradeRetryMs = 20;
inline constexpr uint32_t kUpgradeCloseSheetMs = 1000;

// The thread function; it returns 0. Every try and sleep watches the thread's
// stop request, and a stopped upgrade touches neither the owner nor the device.
uint32_t UpgradeFirmwareThread(std::unique_ptr<UpgradeJob> job);

// True while the thread in h_UpgradeFirmwareThread has not ended.
bool FirmwareUpgradeRunning();

// Starts a thread for `job` in h_UpgradeFirmwareThread. A running upgrade is
// never cut short by a new one (it would end without its cancel chunk): while
// one runs, nothing starts. False when nothing started; the job and its file
// are then released.
bool StartUpgradeFirmwareThread(std::unique_ptr<UpgradeJob> job);

// The cancel: stops the upgrade thread wherever it is, then sends the cancel
// chunk (1400 zero bytes, index count + 1) as the last thing of the upload;
// for the devices whose picture the upgrade took down, a relogin follows.
void CancelFirmwareUpgrade(const UpgradeJobOwner& owner);
