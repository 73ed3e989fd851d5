#include "core/CtrlFile.h"

#include "core/AppKernelObject.h"
#include "platform/MessageBox.h"
#include "platform/Registry.h"

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// The whole file, read through a descriptor opened for reading and writing:
// a control file that cannot be written does not count as readable.
bool ReadWholeFile(const std::string& path, std::vector<char>& data)
{
    int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[8192];
    bool ok = true;
    for (;;) {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        data.insert(data.end(), buf, buf + n);
    }
    close(fd);
    return ok;
}

} // namespace

int LoadCtrlFile()
{
    // Read before the kernel's program path is set, so take the folder directly.
    std::vector<char> data;
    if (!ReadWholeFile(hx::ProgramFolder() + "CtrlFile.ini", data)) {
        hx::ShowMessage(4094);
        return 0;
    }
    return 1;
}

int BindCtrlFileDevices() { return 1; }

void FreeCtrlFileDevices()
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k || !k->lp_CtrlFileDevices) return;
    for (uint32_t i = 0; i < k->dw_CtrlFileDeviceCount; ++i) {
        CtrlFileDevice& d = k->lp_CtrlFileDevices[i];
        for (CtrlFileKey& key : d.keys) {
            if (key.count != 0) delete[] key.bytes;
            key.bytes = nullptr;
        }
        delete[] d.power.bytes;
        d.power.bytes = nullptr;
    }
    delete[] k->lp_CtrlFileDevices;
    k->lp_CtrlFileDevices = nullptr;
    k->dw_CtrlFileDeviceCount = 0;
}
