#include "tavrolin/version.h"
#include "ui/Application.h"
#include "ui/DesktopService.h"
#include "ui/MainUnit.h"

#include <QApplication>

#include <csignal>

int main(int argc, char** argv)
{
    // Past a file size limit a save fails and keeps the earlier file, rather
    // than the program being killed mid-write.
    std::signal(SIGXFSZ, SIG_IGN);
    KeepNoSettings();
    StartNoSessionBus();

    QApplication application(argc, argv);
    QApplication::setApplicationVersion(QStringLiteral(TAVROLIN_VERSION));
    application.setProperty("description", QStringLiteral(TAVROLIN_DESCRIPTION));

    TMainForm MainForm;
    auto* desktop = new TDesktopService(MainForm); // owned by the window
    desktop->Register();
    MainForm.show();
    return QApplication::exec();
}
