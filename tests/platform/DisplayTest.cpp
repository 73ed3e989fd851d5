/*
 * Checks how the logical horizontal DPI is chosen. A nonzero override wins and zero clears it.
 * Without an override the value comes from the primary screen of a GUI application, or is 96 when
 * no application exists.
 */
#include "platform/Display.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <cmath>
#include <memory>

using namespace hx;

TEST(Display, OverrideWinsAndGivesTheScale)
{
    SetLogicalDpiOverride(120);
    EXPECT_EQ(LogicalDpiX(), 120);
    // 120 over the 96 baseline gives a scale of 1.25.
    EXPECT_DOUBLE_EQ(LogicalDpiX() / 96.0, 1.25);
    SetLogicalDpiOverride(0);
    EXPECT_NE(LogicalDpiX(), 0);
}

TEST(Display, ScreenDpiWithAGuiApplicationElse96)
{
    SetLogicalDpiOverride(0);
    if (!QCoreApplication::instance()) {
        EXPECT_EQ(LogicalDpiX(), 96);
    }

    std::unique_ptr<QGuiApplication> own;
    if (!QCoreApplication::instance()) {
        // The offscreen platform lets the GUI application start without a display, unless the
        // environment already names a platform.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        // argc and argv are static because QGuiApplication keeps referring to them for its whole
        // life.
        static int argc = 1;
        static char name[] = "platform_tests";
        static char* argv[] = {name, nullptr};
        own = std::make_unique<QGuiApplication>(argc, argv);
    }
    // An existing non-GUI application, or one without a screen, cannot answer from a screen, so
    // the test is skipped.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()) || !QGuiApplication::primaryScreen())
        GTEST_SKIP() << "no GUI application with a screen";
    EXPECT_EQ(LogicalDpiX(), std::lround(QGuiApplication::primaryScreen()->logicalDotsPerInchX()));
    SetLogicalDpiOverride(144);
    EXPECT_EQ(LogicalDpiX(), 144);
    SetLogicalDpiOverride(0);
}
