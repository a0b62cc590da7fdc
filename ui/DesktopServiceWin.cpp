// The desktop's way in on Windows: Explorer's "Open with" starts the program
// with the file on its command line (read by Qt in UTF-16, so any name
// comes through). There is no bus to offer the service on.

#include "ui/DesktopService.h"

#include <QCoreApplication>

bool TDesktopService::Register()
{
    OpenArguments(QCoreApplication::arguments());
    return false;
}
