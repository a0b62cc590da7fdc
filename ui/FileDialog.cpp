// SPDX-License-Identifier: MIT
#include "ui/FileDialog.h"

#include <QAbstractItemView>
#include <QDir>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QScreen>
#include <QWidget>

namespace tavrolin {

namespace {

// The name field's completion list fills in while the folder is read, so it
// can pop up after a name typed fast has been accepted and the dialog has
// closed, left floating and holding the keyboard and mouse until the next
// click; and while it shows, the dialog may put the name it picks in the
// field over what is still being typed. The field does without it: a name is
// typed or picked from the dialog's list.
void DropCompletion(QFileDialog& dialog)
{
    if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        name->setCompleter(nullptr);
    }
}

// The dialog keeps the file picked in its list from one showing to the next
// while the folder stays the same (setDirectory to the folder already shown
// changes nothing, and selectFile ignores an empty name). That file would be
// what Open or Save takes with the name field left empty, and it wins over a
// name typed before the field has the keyboard focus: the file picked last
// time would be opened again, or saved over without a question. Nothing is
// picked when the dialog opens.
void ClearPickedFiles(QFileDialog& dialog)
{
    for (const char* view : {"listView", "treeView"}) {
        if (auto* files = dialog.findChild<QAbstractItemView*>(QLatin1String(view))) {
            if (QItemSelectionModel* picked = files->selectionModel()) {
                picked->clear();
            }
        }
    }
}

// Within the available area of the screen the dialog opens on.
void FitScreen(QFileDialog& dialog)
{
    const QWidget* parent = dialog.parentWidget();
    const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return;
    }
    const QRect area = screen->availableGeometry();
    // Room for a frame that the window manager adds around the dialog.
    const QSize room = (area.size() - QSize(16, 48)).expandedTo(QSize(1, 1));
    dialog.setMinimumSize(dialog.minimumSize().boundedTo(room));
    dialog.setMaximumSize(room);
    dialog.resize(dialog.size().expandedTo(dialog.sizeHint()).boundedTo(room));
}

bool qtDialogsForTests = false;

} // namespace

void UseQtDialogsForTests() noexcept
{
    qtDialogsForTests = true;
}

QFileDialog* MakeFileDialog(QWidget* parent, const char* name, QFileDialog::AcceptMode mode, const QStringList& filters)
{
    auto* dialog = new QFileDialog(parent);
    dialog->setObjectName(QString::fromLatin1(name));
    dialog->setAcceptMode(mode);
    dialog->setOption(QFileDialog::DontUseNativeDialog, qtDialogsForTests || !SystemDialogsByDefault());
    dialog->setNameFilters(filters);
    if (!filters.isEmpty()) {
        dialog->selectNameFilter(filters.front());
    }
    dialog->setDefaultSuffix(QStringLiteral("hex"));
    return dialog;
}

QString RunFileDialog(QFileDialog& dialog, const QString& folder)
{
    DropCompletion(dialog);
    dialog.setDirectory(folder);
    if (auto* name = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))) {
        name->clear();
    }
    ClearPickedFiles(dialog); // after the field: clearing it may pick a file named ".hex"
    FitScreen(dialog);
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    // Where no window manager hands the keyboard back, the next key would go
    // nowhere.
    if (QWidget* parent = dialog.parentWidget()) {
        parent->activateWindow();
    }
    return chosen ? dialog.selectedFiles().front() : QString();
}

QString FirstFolder()
{
    const QString working = QDir::currentPath();
    return working == QDir::rootPath() ? QDir::homePath() : working;
}

} // namespace tavrolin
