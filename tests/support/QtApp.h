#pragma once
// One QApplication for the whole test program, made on first use on the main
// thread and kept to the end (tests of one executable share it).
#include <QApplication>
#include <QCoreApplication>

#include <cstdlib>

namespace hxtest
{

inline QApplication& QtApp()
{
    static QApplication* app = [] {
        if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "platform_tests";
        static char* argv[] = {name, nullptr};
        return new QApplication(argc, argv);
    }();
    return *app;
}

} // namespace hxtest
