// SPDX-License-Identifier: MIT
#pragma once

// The one error box every failure reaches, and the application's title that
// it, like every box of the program, carries.

#include <QString>

#include <functional>
#include <stdexcept>
#include <string>

class QWidget;

namespace tavrolin {

// The program file's name up to its first dot, lower case after its first
// letter: "tavrolin" for the installed program.
[[nodiscard]] QString ApplicationTitle();

// The text the error box shows for a message: the message, with a full stop
// added when its last character sorts after ".".
[[nodiscard]] QString ErrorBoxText(const QString& message);

// A failure whose message the error box explains in a second paragraph:
// which line of which file, and what is wrong with it.
class TExplainedError : public std::runtime_error {
public:
    TExplainedError(const std::string& message, std::string explanation)
        : std::runtime_error(message), explanation_(std::move(explanation))
    {
    }
    [[nodiscard]] const std::string& Explanation() const noexcept { return explanation_; }

private:
    std::string explanation_;
};

// Shows message in the error box: modal, stop icon, one OK button, the
// application's title, the text shown as typed (never as markup); the
// explanation, when there is one, as a second paragraph.
void ShowErrorBox(QWidget* parent, const QString& message, const QString& explanation = QString());

// Runs one handler's work. An error it raises ends it there and is shown in
// the error box, a file's error with the system's reason as its
// explanation; nothing escapes into Qt's event loop.
void RunHandler(QWidget* parent, const std::function<void()>& work) noexcept;

} // namespace tavrolin
