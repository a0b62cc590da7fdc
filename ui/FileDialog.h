// SPDX-License-Identifier: MIT
#pragma once

// The window's file dialogs: the system's on Windows, Qt's own elsewhere,
// shown in a chosen folder with an empty name field, kept within the screen,
// and leaving no window behind them.

#include <QFileDialog>
#include <QString>
#include <QStringList>

class QWidget;

namespace tavrolin {

// A file dialog of parent's, named name, with filters, the first one
// selected, and "hex" as the default extension: the system's own dialog
// where SystemDialogsByDefault says so and no test has asked for Qt's, Qt's
// own dialog otherwise.
[[nodiscard]] QFileDialog* MakeFileDialog(QWidget* parent, const char* name, QFileDialog::AcceptMode mode,
                                          const QStringList& filters);

// Shows dialog modally in folder, with an empty name field, sized to fit the
// available area of its parent's screen. Returns the full path of the file
// chosen, or an empty text when the user cancels.
[[nodiscard]] QString RunFileDialog(QFileDialog& dialog, const QString& folder);

// Whether the platform's users expect the system's own dialogs: on Windows,
// yes; on Linux, no (the desktop's dialogs keep a list of recent files, and
// this program writes nothing but the chosen file).
[[nodiscard]] bool SystemDialogsByDefault() noexcept;

// For the tests, which drive Qt's own dialogs on every platform: dialogs
// made after this call are Qt's own.
void UseQtDialogsForTests() noexcept;

// The folder a dialog starts in before any file has been opened or saved:
// the working folder, except when that is the root folder, as it is for a
// program the desktop started; then the home folder.
[[nodiscard]] QString FirstFolder();

} // namespace tavrolin
