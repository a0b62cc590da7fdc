#include "tavrolin/version.h"
#include "textfile/AtomicFile.h"
#include "ui/Application.h"
#include "ui/DesktopService.h"
#include "ui/MainUnit.h"

#include <QApplication>

int main(int argc, char** argv)
{
    FailWritesPastFileSizeLimit();
    KeepNoSettings();

    QApplication application(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(TAVROLIN_VERSION));
    application.setProperty("description", QStringLiteral(TAVROLIN_DESCRIPTION));

    TMainForm MainForm;
    auto* desktop = new TDesktopService(MainForm); // owned by the window
    desktop->Register();
    MainForm.show();
    return QApplication::exec();
}
