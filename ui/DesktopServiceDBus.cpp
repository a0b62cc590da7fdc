// SPDX-License-Identifier: MIT
// The desktop's way in on freedesktop.org systems: the session bus. A file
// named on the command line is taken by its bytes (a name need not be valid
// text).

#include "ui/DesktopService.h"

#include "ui/MainUnit.h"

#include <QDBusConnection>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QUrl>
#include <QtGlobal>

#include <cstring>

namespace tavrolin {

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

std::optional<TCommandLineFile> CommandLineFile(int argc, char** argv)
{
    // Qt's own options are gone from argv by now.
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        if (!optionsEnded && std::strcmp(argv[i], "--") == 0) {
            optionsEnded = true;
        } else if (optionsEnded || argv[i][0] != '-') {
            return TCommandLineFile{std::filesystem::path(argv[i]), QFile::decodeName(argv[i])};
        }
    }
    return std::nullopt;
}

std::filesystem::path LocalFilePath(const QUrl& url)
{
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    if (url.host().isEmpty() && QString::fromUtf8(bytes).toUtf8() != bytes) {
        return bytes.toStdString();
    }
    return QFile::encodeName(url.toLocalFile()).toStdString();
}

std::filesystem::path LocalPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

} // namespace tavrolin
