// SPDX-License-Identifier: MIT
#include "ui/FormLook.h"

#include "tavrolin/version.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QPalette>
#include <QSettings>
#include <QSize>
#include <QString>
#include <QWidget>

// The icons live in this static library; nothing else would pull them in.
// Q_INIT_RESOURCE declares the resource's function where it is used, which
// must be outside any namespace.
static void InitIcons()
{
    Q_INIT_RESOURCE(icons);
}

namespace tavrolin {

namespace {

// The program's id on the desktop: its desktop entry's name and its icon's
// name.
constexpr const char* kDesktopId = "org.tavrolin.Tavrolin";

} // namespace

void ApplyFormLook(QWidget* form)
{
    form->setBackgroundRole(QPalette::Button);
    form->setAutoFillBackground(true);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    form->setFont(font);
}

void SetUpApplication()
{
    InitIcons();
    QCoreApplication::setApplicationVersion(QStringLiteral(TAVROLIN_VERSION));
    QCoreApplication::instance()->setProperty("description", QStringLiteral(TAVROLIN_DESCRIPTION));
    QGuiApplication::setDesktopFileName(QString::fromLatin1(kDesktopId));
    QIcon builtIn;
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        builtIn.addFile(QStringLiteral(":/icons/%1.png").arg(size), QSize(size, size));
    }
    QApplication::setWindowIcon(QIcon::fromTheme(QString::fromLatin1(kDesktopId), builtIn));
}

void KeepNoSettings()
{
    // A path below a device, never a folder: every write to it fails quietly.
    const QString nowhere = QStringLiteral("/dev/null/tavrolin-keeps-no-settings");
    for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, nowhere);
        QSettings::setPath(format, QSettings::SystemScope, nowhere);
    }
}

} // namespace tavrolin
