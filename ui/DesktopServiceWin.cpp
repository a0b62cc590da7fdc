// SPDX-License-Identifier: MIT
// The desktop's way in on Windows: Explorer's "Open with" starts the program
// with the file on its command line, read here as Qt has it in UTF-16, so any
// name comes through. There is no bus to offer the service on.

#include "ui/DesktopService.h"

#include "ui/MainUnit.h"

#include <QCoreApplication>
#include <QString>
#include <QUrl>

namespace tavrolin {

void StartNoSessionBus()
{
}

bool TDesktopService::Register()
{
    return false;
}

std::optional<TCommandLineFile> CommandLineFile(int /*argc*/, char** /*argv*/)
{
    const QStringList arguments = QCoreApplication::arguments();
    bool optionsEnded = false;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (!optionsEnded && argument == QStringLiteral("--")) {
            optionsEnded = true;
        } else if (optionsEnded || !argument.startsWith(u'-')) {
            return TCommandLineFile{std::filesystem::path(argument.toStdWString()), argument};
        }
    }
    return std::nullopt;
}

// Names are UTF-16 here: the URL's text is the name ("C:/..." without the
// URL path's leading slash, or a "//host/share" one).
std::filesystem::path LocalFilePath(const QUrl& url)
{
    return std::filesystem::path(url.toLocalFile().toStdWString());
}

std::filesystem::path LocalPath(const QString& path)
{
    return std::filesystem::path(path.toStdWString());
}

} // namespace tavrolin
