// SPDX-License-Identifier: MIT
#include "ui/DesktopService.h"

#include "ui/MainUnit.h"

#include <QUrl>

namespace tavrolin {

// The form is the QObject parent too, so it deletes this service along with itself.
TDesktopService::TDesktopService(TMainForm& form) : QObject(&form), form_(form)
{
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
    // Comes first, so the window shows even when no URI is a local file.
    Raise();
    for (const QString& uri : uris) {
        const QUrl url(uri);
        if (url.isLocalFile()) {
            // The path can hold a name that its text form cannot, so both are passed.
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

} // namespace tavrolin
