#include "app/halvex/LoginLoop.h"
#include "core/MirvaneApp.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // The layouts are in screen pixels.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication qapp(argc, argv);
    CMirvaneApp app;
    app.SetSessionRunner(RunLoginSession);
    app.InitInstance();
    return app.ExitInstance();
}
