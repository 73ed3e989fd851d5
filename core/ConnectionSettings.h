#pragma once
// Program-wide connection settings and the values "Setting.ini" keeps outside
// the kernel object.
#include <atomic>
#include <cstdint>
#include <string>

extern std::string g_strServerName;
extern std::string g_strServerIP;
extern uint16_t g_wServerPort;
extern std::string g_strUserName;
extern std::string g_strPassword;
// The compose thread changes it with the stream's picture size.
extern std::atomic<int> g_iImageResolution;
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

// g_strServerIP and g_strLoginPeerIP change on the login and relogin threads
// while the stream, show and GUI threads read them: those threads take copies
// through these, under one lock.
std::string ServerIPAddress();
std::string LoginPeerIPAddress();
// A successful login: the address it reached becomes both.
void SetLoginAddress(const std::string& dotted);
