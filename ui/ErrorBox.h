// SPDX-License-Identifier: MIT
#pragma once

// The one error box every failure reaches, and the application's title that
// it, like every box of the program, carries.

#include <functional>

class QString;
class QWidget;

namespace tavrolin {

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

} // namespace tavrolin
