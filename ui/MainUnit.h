// SPDX-License-Identifier: MIT
#pragma once

// The main window: Open, Sort & Save, About, and one line of status text.
//
// Open reads a file into UnsortedList; Sort & Save sorts it into SortedList
// (the pass hexsort sorts with, straight from the file's text where it can
// be), asks where the result goes and writes it there. The window owns both
// from an Open until the next Open or a successful save.

#include "sorting/LineList.h"
#include "sorting/SortPass.h"
#include "textfile/TextFile.h"

#include <QString>
#include <QWidget>

#include <cstdint>
#include <filesystem>
#include <memory>

class QAction;
class QContextMenuEvent;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QFileDialog;
class QLabel;
class QMenu;
class QPushButton;
class QStatusBar;
class QUrl;

namespace tavrolin {

// The name of the local file a URL names, as the system has it: where names
// are bytes, a name that is not valid UTF-8 (a Latin-1 "caf\xE9.hex") keeps
// its bytes; on Windows the name is the URL's text (DesktopServiceDBus.cpp
// and DesktopServiceWin.cpp hold the two ways).
[[nodiscard]] std::filesystem::path LocalFilePath(const QUrl& url);
// The file a name the user typed or chose names: its local 8-bit bytes where
// names are bytes, its UTF-16 text on Windows.
[[nodiscard]] std::filesystem::path LocalPath(const QString& path);

class TMainForm : public QWidget {
    Q_OBJECT

public:
    explicit TMainForm(QWidget* parent = nullptr);
    ~TMainForm() override;

    QFileDialog* OpenDialog1;
    QFileDialog* SaveDialog1;
    QPushButton* btnOpen;
    QPushButton* btnSave;
    QStatusBar* StatusBar1;
    QMenu* PopupMenu1;
    QAction* About1;
    QPushButton* Button1;

    // The file's text as Open read it (a copy: the file itself is free to
    // be rewritten meanwhile), present from an Open that read its file until
    // the next Open or a successful save; the sorted file, from a Sort & Save
    // that sorted it until then. SortedList reads UnsortedList's text.
    std::unique_ptr<TInputText> UnsortedList;
    std::unique_ptr<TSortPass> SortedList;

    [[nodiscard]] QString StatusText() const;

    // Opens path as Open with that file chosen in the dialog would, once the
    // event that asks for it has been handled (a drop, a call from the desktop).
    void OpenFileLater(const QString& path);
    // The same for a name as the system has it, which may not be valid text
    // (shownAs is how it reads).
    void OpenFileLater(const std::filesystem::path& path, const QString& shownAs);

    void FormCreate();
    void btnOpenClick();
    void OpenDialog1Show();
    void btnSaveClick();
    void About1Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void LoadFile(const std::filesystem::path& path, const QString& shownAs);
    void SetStatus(const QString& text);
    // The caption names the file whose text is held, if any.
    void ShowLoadedFile(const QString& shownAs);
    void ShowStatus();

    QLabel* statusPanel_;
    QString statusText_;
    // Where the dialogs start: the folder of the file last opened or saved,
    // and of the file opened. Kept for this run only.
    QString lastFolder_;
    QString openedFolder_;
    // Counts the Opens, so that a handler that let other events in can tell
    // whether the file it works on is still the one open.
    std::uint64_t opened_ = 0;
};

} // namespace tavrolin
