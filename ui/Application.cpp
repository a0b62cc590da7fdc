/*
 * Shared groundwork for the desktop windows: start-up settings, a common look, local file names
 * taken from URLs, and one route for failures. A handler's work goes through RunHandler, which
 * turns what is thrown into text for ShowErrorBox, and that takes its title and closing full stop
 * from the two text functions. SetUpApplication needs the application object to exist already,
 * while KeepNoSettings has to run before anything opens a QSettings.
 */
#include "ui/Application.h"

#include "tavrolin/version.h"

#include <QApplication>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QSize>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QMessageBox>
#include <QSettings>
#include <QString>
#include <QUrl>
#include <QWidget>

#include <new>

QString ApplicationTitle()
{
    QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // Without a dot indexOf gives -1, and left(-1) keeps the whole name; ".tool" gives an empty
    // one.
    name = name.left(name.indexOf(u'.'));
    if (name.isEmpty()) {
        return name;
    }
    return name.left(1) + name.mid(1).toLower();
}

QString ErrorBoxText(const QString& message)
{
    if (!message.isEmpty() && message.back() > u'.') {
        return message + u'.';
    }
    return message;
}

void ShowErrorBox(QWidget* parent, const QString& message)
{
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(), ErrorBoxText(message), QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

void RunHandler(QWidget* parent, const std::function<void()>& work) noexcept
{
    // The outer try catches what ShowErrorBox throws from a handler below; leaving a noexcept
    // function that way would end the program.
    try {
        try {
            work();
        } catch (const std::bad_alloc&) {
            ShowErrorBox(parent, QStringLiteral("Out of memory"));
        } catch (const std::exception& error) {
            ShowErrorBox(parent, QString::fromLocal8Bit(error.what()));
        } catch (...) {
            ShowErrorBox(parent, QStringLiteral("Unknown error"));
        }
    } catch (...) {
        // Showing the box itself failed; the event loop must still not see it.
    }
}

void ApplyFormLook(QWidget* form)
{
    form->setBackgroundRole(QPalette::Button);
    form->setAutoFillBackground(true);
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    form->setFont(font);
}

std::filesystem::path LocalFilePath(const QUrl& url)
{
    const QByteArray bytes = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    // A name that is not UTF-8 changes in the round trip: "caf%E9.hex" decodes to the byte E9,
    // which comes back as EF BF BD, so the raw bytes are returned.
    if (url.host().isEmpty() && QString::fromUtf8(bytes).toUtf8() != bytes) {
        return bytes.toStdString();
    }
    return QFile::encodeName(url.toLocalFile()).toStdString();
}

void SetUpApplication()
{
    // The icons live in this static library; nothing else would pull them in.
    Q_INIT_RESOURCE(icons);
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
    // setPath covers one format and scope at a time, so it takes four calls.
    for (const auto format : {QSettings::NativeFormat, QSettings::IniFormat}) {
        QSettings::setPath(format, QSettings::UserScope, nowhere);
        QSettings::setPath(format, QSettings::SystemScope, nowhere);
    }
}
