#pragma once
// The built-in table of the device types that can sit behind a camera channel:
// per type the 66 keys of its front panel (where each sits in the four window
// layouts, whether it is there, its faces) and a trailer. Each row is matched by
// name to a device of "CtrlFile.ini" at start-up.
//
// The rows are not written out key by key: DeviceTypeTable.cpp builds them from
// one description per key (id, tip, faces, place) and one per record (name,
// flags, which keys it has).
#include <cstdint>

struct CtrlFileDevice;

inline constexpr int kPanelButtonCount = 66;
inline constexpr int kPanelLayoutCount = 4; // NTSC VGA, NTSC QVGA, PAL VGA, PAL QVGA

struct PanelButton {
    enum : uint16_t {
        Enabled = 0x01,
        Present = 0x02,
        LayoutImages = 0x04, // its faces depend on the layout: reloaded at every skin change
        NoEffect = 0x08,
        SingleImage = 0x10, // a push key takes all three faces from its third image
        SupervisorOnly = 0x20,
        Priority30 = 0x40, // shown from user priority 30 up
        TipWord1 = 0x80,   // tool tip: word 1 of the string of its control id
        TipWord2 = 0x100,  // tool tip: word 2 of it
    };
    int32_t rc_Layout[kPanelLayoutCount][4] = {}; // left, top, right, bottom per layout
    uint16_t w_Flags = 0;
    uint16_t w_TipId = 0;
    const char* lp_Bitmaps[12] = {}; // "BMP\name.bmp"; three per layout, or two states in 0-3 and 6-9
    uint16_t w_Style = 0;            // 0x02 push, 0x40 two-state multi-state
    uint16_t w_ControlId = 0;
    int32_t dw_KeyIndex = 0;
    int32_t dw_Reserved = 0;
};

struct DeviceTypeRecord {
    PanelButton m_Buttons[kPanelButtonCount];
    enum : uint32_t {
        InModelList = 1, // offered in the peripheral model list of the configuration sheet
        NoKeyPad = 2,
    };
    const char* lp_Name = nullptr; // upper case, as the control file's names are read
    uint32_t dw_Flags = 0;
    uint32_t dw_Index = 0;
    CtrlFileDevice* lp_CtrlFileDevice = nullptr; // first control-file device of this name; null when none
};

inline constexpr int kDeviceTypeCount = 18;

// Constant but for lp_CtrlFileDevice, which BindCtrlFileDevices writes at start-up.
extern DeviceTypeRecord g_DeviceTypeTable[kDeviceTypeCount];

// The control id of key `keyIndex` (0-65), the same in every record; 0 outside.
uint16_t PanelKeyControlId(int keyIndex);
// The key index of control `controlId`; -1 for an id that is no key.
int PanelKeyIndexOf(uint32_t controlId);

// Records of the table by what the program does with them.
namespace DeviceRecord
{
inline constexpr uint8_t Camera = 0;
inline constexpr uint8_t Ptz = 8;
inline constexpr uint8_t Mpeg2Dvr = 9;
inline constexpr uint8_t NetworkDvr = 10;
inline constexpr uint8_t PtzSlave = 11;
inline constexpr uint8_t NetworkDvrBasic = 12;
inline constexpr uint8_t NetworkDmr9 = 13;
inline constexpr uint8_t NetworkDmr16 = 14;
inline constexpr uint8_t NetworkMpeg2Dvr = 15;
inline constexpr uint8_t Q615 = 16;
inline constexpr uint8_t PtzSlaveBasic = 17;
} // namespace DeviceRecord

// Key indexes the program treats by themselves.
namespace PanelKeyIndex
{
inline constexpr int ZoomIn = 30, ZoomOut = 31, FocusIn = 32, FocusOut = 33;
inline constexpr int Left = 54, Up = 55, Menu = 56, Down = 57, Right = 58;
inline constexpr int Turbo = 59, Ptz = 60, Alarm = 61, DigitalZoom = 64;
} // namespace PanelKeyIndex
