// The desktop's way in on freedesktop.org systems: the session bus.

#include "ui/DesktopService.h"

#include <QDBusConnection>

bool TDesktopService::Register()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.registerService(QString::fromLatin1(kServiceName)) &&
           bus.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportAllSlots);
}
