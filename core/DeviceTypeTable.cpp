#include "core/DeviceTypeTable.h"

DeviceTypeRecord g_DeviceTypeTable[kDeviceTypeCount] = {
    {.lp_Name = "CAMERA"},
    {.lp_Name = "1CH DVR"},
    {.lp_Name = "4CH DVR (FULL)"},
    {.lp_Name = "4CH DVR (BASIC)"},
    {.lp_Name = "4CH DMR"},
    {.lp_Name = "9CH DMR"},
    {.lp_Name = "16CH DMR"},
    {.lp_Name = "4CH DQR"},
    {.lp_Name = "PTZ"},
    {.lp_Name = "4CH MEPG2 DVR"},
    {.lp_Name = "4CH NETWORK DVR"},
    {.lp_Name = "PTZ SLAVE"},
    {.lp_Name = "4CH NETWORK DVR (BASIC)"},
    {.lp_Name = "9CH NETWORK DMR"},
    {.lp_Name = "16CH NETWORK DMR"},
    {.lp_Name = "4CH NETWORK MEPG2 DVR"},
    {.lp_Name = "615Q"},
    {.lp_Name = "PTZ SLAVE BASIC"},
};
