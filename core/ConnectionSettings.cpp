#include "core/ConnectionSettings.h"

std::string g_strServerName = "192.168.1.10";
std::string g_strServerIP = "192.168.1.10";
uint16_t g_wServerPort = 80;
std::string g_strUserName = "admin";
std::string g_strPassword;
int g_iImageResolution = 2;
std::string g_strLocalIPAddress;
std::string g_strDesktopPath;
std::string g_strLoginPeerIP;
uint16_t g_wPortNumber = 80;
bool g_bPortChangePending = false;
std::string g_strNewServerIP;
bool g_bServerIPChangePending = false;

int g_iBrightness = 0;
int g_iContrast = 96;
int g_iSaturation = 0;
int g_dwSubPortNumber = 8888;
