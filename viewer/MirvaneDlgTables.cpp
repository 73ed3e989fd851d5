// The window's view of the key pads.
#include "viewer/MirvaneDlg.h"

#include "core/DeviceTypeTable.h"

uint16_t PanelKeyControlId(int keyIndex)
{
    // The control ids of keys 0-65, in key order.
    static constexpr uint16_t kIds[kPanelKeyCount] = {
        8250, 8251, 8252, 8253, 8254, 8255, 8256, 8257, 8258, 8259, 8260, 8261,
        8262, 8263, 8264, 8265,                                                 // 0-15
        8322, 8321, 8271, 8272, 8273, 8280, 8281, 8282,                         // 16-23
        8283, 8284, 8285, 8286, 8287, 8288, 8291, 8292, 8289, 8290, 8313, 8314, // 24-35
        8323, 8324, 8325, 8326, 8327, 8328, 8220,                               // 36-42
        8222, 8223, 8224, 8225, 8226, 8227, 8228, 8229, 8230, 8231, 8232,       // 43-53
        8240, 8241, 8242, 8243, 8244, 8310, 8312, 8331, 8350, 8351, 8353, 8349, // 54-65
    };
    return keyIndex >= 0 && keyIndex < kPanelKeyCount ? kIds[keyIndex] : 0;
}

// Until the device-type table carries its records' keys, every key is absent:
// the band opens and closes, empty. The record of the plain camera alone has no
// key pad.
PanelKey CMirvaneDlg::PanelKeyOf(uint8_t, int keyIndex) const
{
    PanelKey key;
    key.w_ControlId = PanelKeyControlId(keyIndex);
    key.w_TipId = key.w_ControlId;
    return key;
}

bool CMirvaneDlg::RecordHasKeyPad(uint8_t record) const
{
    return record != 0 && record < kDeviceTypeCount;
}
