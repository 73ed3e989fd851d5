// The window's view of the key pads: the device-type table's keys as rectangles
// of the window.
#include "viewer/MirvaneDlg.h"

#include "core/DeviceTypeTable.h"

#include <algorithm>

// An index outside the pad returns a default PanelKey; an unknown record falls back to the Camera
// record. The table keeps corners, so 10, 20, 50, 40 gives QRect(10, 20, 40, 20).
PanelKey CMirvaneDlg::PanelKeyOf(uint8_t record, int keyIndex) const
{
    PanelKey key;
    if (keyIndex < 0 || keyIndex >= kPanelKeyCount) return key;
    if (record >= kDeviceTypeCount) record = DeviceRecord::Camera;
    const PanelButton& b = g_DeviceTypeTable[record].m_Buttons[keyIndex];
    for (int l = 0; l < kDialogLayoutCount; ++l) {
        const int32_t* rc = b.rc_Layout[l];
        key.rcLayout[l] = QRect(rc[0], rc[1], rc[2] - rc[0], rc[3] - rc[1]);
    }
    key.w_Flags = b.w_Flags;
    key.w_TipId = b.w_TipId;
    std::copy(std::begin(b.lp_Bitmaps), std::end(b.lp_Bitmaps), key.lp_Bitmaps);
    key.w_Style = b.w_Style;
    key.w_ControlId = b.w_ControlId;
    return key;
}

bool CMirvaneDlg::RecordHasKeyPad(uint8_t record) const
{
    // Unknown records report no key pad, unlike PanelKeyOf, which falls back to Camera.
    return record < kDeviceTypeCount && !(g_DeviceTypeTable[record].dw_Flags & DeviceTypeRecord::NoKeyPad);
}
