/*
 * Reports the primary screen's logical horizontal DPI, or 96 when there is none, unless a positive
 * atomic override is set.
 */
#include "platform/Display.h"

#include <QGuiApplication>
#include <QScreen>
#include <atomic>
#include <cmath>

namespace hx
{

namespace
{
constexpr int kDefaultDpi = 96;
std::atomic<int> g_dpiOverride{0};
} // namespace

int LogicalDpiX()
{
    if (int dpi = g_dpiOverride.load(); dpi > 0) return dpi;
    // A plain QCoreApplication has no screens.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return kDefaultDpi;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return kDefaultDpi;
    // lround rounds halves away from zero: 119.5 becomes 120.
    const int dpi = static_cast<int>(std::lround(screen->logicalDotsPerInchX()));
    return dpi > 0 ? dpi : kDefaultDpi;
}

void SetLogicalDpiOverride(int dpi)
{
    g_dpiOverride.store(dpi > 0 ? dpi : 0);
}

} // namespace hx
