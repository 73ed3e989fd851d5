#include "devlink/PatchJpegFrameSize.h"

#include "core/AppKernelObject.h"

#include <algorithm>

int PatchJpegFrameSize(uint8_t* jpeg, uint32_t length, uint16_t width, uint16_t height)
{
    // The marker, its length and precision come before lines and samples: the
    // patched bytes end 9 bytes after the marker's first, inside the frame.
    constexpr uint32_t kSearch = 100, kPatchEnd = 9;
    if (!jpeg || length < kPatchEnd) return 0;
    const uint32_t last = std::min(kSearch, length - kPatchEnd + 1);
    for (uint32_t i = 0; i < last; ++i) {
        if (jpeg[i] != 0xFF || jpeg[i + 1] != 0xC0) continue;
        jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
        jpeg[i + 6] = static_cast<uint8_t>(height);
        jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
        jpeg[i + 8] = static_cast<uint8_t>(width);
        return 1;
    }
    return 0;
}

int PatchJpegFrameSize(uint16_t width, uint16_t height)
{
    CAppKernelObject* k = g_lpAppKernelObject;
    if (!k) return 0;
    const uint32_t length = std::min(k->dw_JPEGImageBufferLength, CAppKernelObject::kShowImageBufferSize);
    return PatchJpegFrameSize(k->lpb_ShowImageBuffer, length, width, height);
}
