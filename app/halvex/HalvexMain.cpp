#include "app/halvex/LoginLoop.h"
#include "core/ImmediateExit.h"
#include "core/MirvaneApp.h"
#include "dialogs/ImageAdjustDialog.h"
#include "dialogs/config/MySystemDialog.h"
#include "viewer/PictureAdjustLink.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // Before the first thread (Qt starts some): only the signal watch takes them.
    BlockEndingSignals();
    // The layouts are in screen pixels.
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    QApplication qapp(argc, argv);
    CMirvaneApp app;
    app.SetSessionRunner(RunLoginSession);
    SetSysConfigSheetRunner(RunSystemSheet);
    SetPictureAdjustRunner(RunImageAdjustDialog);
    app.InitInstance();
    return app.ExitInstance();
}
