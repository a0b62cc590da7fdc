#pragma once

// How the desktop hands files to the program: the freedesktop.org
// Application interface on the session bus, under the program's desktop id.
// The desktop starts the program through the bus and calls Open with the
// files the user chose to open with it; no command-line argument is read.
// On Windows, where there is no bus, the desktop names the file on the
// command line instead, and Register opens it (DesktopServiceDBus.cpp and
// DesktopServiceWin.cpp hold the two ways).

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class TMainForm;

class TDesktopService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    static constexpr const char* kServiceName = "org.tavrolin.Tavrolin";
    static constexpr const char* kObjectPath = "/org/tavrolin/Tavrolin";

    explicit TDesktopService(TMainForm& form);

    // Offers the service on the session bus; false where there is no bus or
    // another instance has it already. The program works the same either way.
    // On Windows: opens the file named on the command line, and false.
    bool Register();

    // Opens the first argument after the program's name as a file, as Open
    // with that file would.
    void OpenArguments(const QStringList& arguments);

public Q_SLOTS:
    void Activate(const QVariantMap& platformData);
    // Opens the first local file among uris, as Open with that file chosen would.
    void Open(const QStringList& uris, const QVariantMap& platformData);
    void ActivateAction(const QString& actionName, const QVariantList& parameter, const QVariantMap& platformData);

private:
    void Raise();

    TMainForm& form_;
};
