// SPDX-License-Identifier: MIT
#pragma once

// How the desktop hands files to the program: the freedesktop.org
// Application interface on the session bus, under the program's desktop id.
// The desktop starts the program through the bus and calls Open with the
// files the user chose to open with it; no command-line argument is read.
// On Windows, where there is no bus, the desktop names the file on the
// command line instead (DesktopServiceDBus.cpp and DesktopServiceWin.cpp
// hold the two ways).

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <filesystem>
#include <optional>

namespace tavrolin {

class TMainForm;

// The first file named on the command line: where it is, and its name as
// shown to the user.
struct TCommandLineFile {
    std::filesystem::path Path;
    QString Name;
};
[[nodiscard]] std::optional<TCommandLineFile> CommandLineFile(int argc, char** argv);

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
    // (none is ever started for it), another instance has it already, or
    // the platform has no bus (Windows). The program works the same either way.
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

} // namespace tavrolin
