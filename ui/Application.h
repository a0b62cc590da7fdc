#pragma once

// What the desktop program's windows share: its title, the one error box, and
// keeping Qt from storing anything on the user's disk.

#include <exception>
#include <filesystem>
#include <functional>

class QString;
class QUrl;
class QWidget;

// The program file's name up to its first dot, lower case after its first
// letter: "tavrolin" for the installed program.
[[nodiscard]] QString ApplicationTitle();

// The text the error box shows for a message: the message, with a full stop
// added when its last character sorts after ".".
[[nodiscard]] QString ErrorBoxText(const QString& message);

// Shows message in the error box: modal, stop icon, one OK button, the
// application's title, the text shown as typed (never as markup).
void ShowErrorBox(QWidget* parent, const QString& message);

// Runs one handler's work. An error it raises ends it there and is shown in
// the error box; nothing escapes into Qt's event loop.
void RunHandler(QWidget* parent, const std::function<void()>& work) noexcept;

// The look both windows share: button-face background, and the font they were
// designed with where the system has it, else the nearest sans face, 8 point.
void ApplyFormLook(QWidget* form);

// The name of the local file a URL names, as the system has it: a name that
// is not valid UTF-8 (a Latin-1 "caf\xE9.hex") keeps its bytes.
[[nodiscard]] std::filesystem::path LocalFilePath(const QUrl& url);

// The program's id on the desktop: its desktop entry's name, its icon's name
// and its name on the session bus.
inline constexpr const char* kDesktopId = "org.tavrolin.Tavrolin";

// Names the application (version, description, desktop entry) and gives its
// windows the icon of the installed theme, else the one built in.
void SetUpApplication();

// Qt's own file dialog writes its history and last folder to a settings file
// when it closes; the program keeps no settings, so that store is pointed at
// a place where nothing can be written. Call before any window is made.
void KeepNoSettings();
