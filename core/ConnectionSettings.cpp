/*
 * Holds the program-wide connection and picture settings as globals. Only the server and
 * login-peer address strings are guarded: threads copy them through the two getters, while
 * SetLoginAddress writes both.
 */
#include "core/ConnectionSettings.h"

#include <mutex>

std::string g_strServerName = "192.168.1.10";
std::string g_strServerIP = "192.168.1.10";
uint16_t g_wServerPort = 80;
std::string g_strUserName = "admin";
std::string g_strPassword;
std::atomic<int> g_iImageResolution{2};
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

namespace
{
std::mutex g_csConnectionAddress;
} // namespace

std::string ServerIPAddress()
{
    std::lock_guard lock(g_csConnectionAddress);
    return g_strServerIP;
}

std::string LoginPeerIPAddress()
{
    std::lock_guard lock(g_csConnectionAddress);
    return g_strLoginPeerIP;
}

void SetLoginAddress(const std::string& dotted)
{
    std::lock_guard lock(g_csConnectionAddress);
    // Written under the lock the getters take, so no reader copies a half-written string.
    g_strServerIP = dotted;
    g_strLoginPeerIP = dotted;
}
