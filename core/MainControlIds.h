#pragma once
// Control ids of the main window, known to the device link as well (the stream
// header switches the channel, resolution and quality buttons).
#include <cstdint>

namespace MainControl
{
constexpr uint32_t Connect = 1001;
constexpr uint32_t Record = 1047;
constexpr uint32_t SysConfig = 1048;
constexpr uint32_t Snapshot = 1049;
constexpr uint32_t Resolution = 1122;
constexpr uint32_t Quality = 1123;
constexpr uint32_t Vq = 1124;
constexpr uint32_t PanelOpen = 8192;
constexpr uint32_t PanelClose = 8193;
constexpr uint32_t Minimize = 8200;
constexpr uint32_t FullScreen = 8201;
constexpr uint32_t Close = 8202;
constexpr uint32_t Channel1 = 8210;
constexpr uint32_t Channel2 = 8211;
constexpr uint32_t Power = 8311;
constexpr uint32_t Turbo = 8310;         // key 59
constexpr uint32_t Ptz = 8312;           // key 60
constexpr uint32_t RemoteTrigger = 8331; // key 61
} // namespace MainControl
