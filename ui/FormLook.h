// SPDX-License-Identifier: MIT
#pragma once

// What the program's windows share in how they look and how they sit on the
// desktop: the form look, the program's name and icon, and keeping Qt from
// storing anything on the user's disk.

class QWidget;

namespace tavrolin {

// The look both windows share: button-face background, and the font they were
// designed with where the system has it, else the nearest sans face, 8 point.
void ApplyFormLook(QWidget* form);

// Names the application (version, description, desktop entry) and gives its
// windows the icon of the installed theme, else the one built in.
void SetUpApplication();

// Qt's own file dialog writes its history and last folder to a settings file
// when it closes; the program keeps no settings, so that store is pointed at
// a place where nothing can be written. Call before any window is made.
void KeepNoSettings();

} // namespace tavrolin
