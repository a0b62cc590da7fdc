#pragma once

// How the desktop hands files to the program: the freedesktop.org
// Application interface on the session bus, under the program's desktop id.
// The desktop starts the program through the bus and calls Open with the
// files the user chose to open with it; no command-line argument is read.

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class TMainForm;

// Where no session bus is running, keeps the program, Qt included, from
// starting one (D-Bus autolaunch starts a daemon that outlives the program
// and writes below the home folder). Call before the application object is
// made.
void StartNoSessionBus();

class TDesktopService : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")

public:
    static constexpr const char* kServiceName = "org.tavrolin.Tavrolin";
    static constexpr const char* kObjectPath = "/org/tavrolin/Tavrolin";

    explicit TDesktopService(TMainForm& form);

    // Offers the service on the session bus; false where there is no bus
    // (none is ever started for it) or another instance has it already. The
    // program works the same either way.
    bool Register();

public Q_SLOTS:
    void Activate(const QVariantMap& platformData);
    // Opens the first local file among uris, as Open with that file chosen would.
    void Open(const QStringList& uris, const QVariantMap& platformData);
    void ActivateAction(const QString& actionName, const QVariantList& parameter, const QVariantMap& platformData);

private:
    void Raise();

    TMainForm& form_;
};
