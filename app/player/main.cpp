/*
 * Runs the player: Qt without high-DPI scaling, then CPlayerApp gets the arguments after the
 * program name and returns the exit status.
 */
#include "player/PlayerApp.h"

#include <QApplication>

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    // The layouts are in screen pixels.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication qapp(argc, argv);
    std::vector<std::string> arguments(argv + 1, argv + argc);
    CPlayerApp app;
    return app.InitInstance(arguments);
}
