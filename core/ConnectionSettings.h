#pragma once
// Program-wide connection settings and the values "Setting.ini" keeps outside
// the kernel object.
#include <cstdint>
#include <string>

extern std::string g_strServerName;
extern std::string g_strServerIP;
extern uint16_t g_wServerPort;
extern std::string g_strUserName;
extern std::string g_strPassword;
extern int g_iImageResolution;
extern std::string g_strLocalIPAddress;
extern std::string g_strDesktopPath;
extern std::string g_strLoginPeerIP;
extern uint16_t g_wPortNumber;
extern bool g_bPortChangePending;
extern std::string g_strNewServerIP;
extern bool g_bServerIPChangePending;

extern int g_iBrightness;
extern int g_iContrast;
extern int g_iSaturation;
extern int g_dwSubPortNumber;
