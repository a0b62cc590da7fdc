#include "ui/DesktopService.h"

#include "ui/MainUnit.h"

#include <QDBusConnection>
#include <QFileInfo>
#include <QString>
#include <QtGlobal>
#include <QUrl>

TDesktopService::TDesktopService(TMainForm& form) : QObject(&form), form_(form)
{
}

namespace {

// A session bus that is there already: named in the environment, or the
// user's bus in the runtime folder. Without one, connecting would start a
// bus daemon of its own (D-Bus autolaunch) that outlives the program and
// writes below the home folder.
bool SessionBusIsThere()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        return true;
    }
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

} // namespace

void StartNoSessionBus()
{
    if (!SessionBusIsThere()) {
        // An address that names no bus and cannot start one: Qt's own users
        // of the bus (the accessibility bridge, for one) then find none.
        qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
    }
}

bool TDesktopService::Register()
{
    if (!SessionBusIsThere() || qgetenv("DBUS_SESSION_BUS_ADDRESS") == "disabled:") {
        return false;
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.registerService(QString::fromLatin1(kServiceName)) &&
           bus.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportAllSlots);
}

void TDesktopService::Raise()
{
    form_.showNormal();
    form_.raise();
    form_.activateWindow();
}

void TDesktopService::Activate(const QVariantMap& /*platformData*/)
{
    Raise();
}

void TDesktopService::Open(const QStringList& uris, const QVariantMap& /*platformData*/)
{
    Raise();
    for (const QString& uri : uris) {
        const QUrl url(uri);
        if (url.isLocalFile()) {
            form_.OpenFileLater(LocalFilePath(url), url.toLocalFile());
            return;
        }
    }
}

void TDesktopService::ActivateAction(const QString& /*actionName*/, const QVariantList& /*parameter*/,
                                     const QVariantMap& /*platformData*/)
{
    Raise(); // the program has no actions of its own
}
