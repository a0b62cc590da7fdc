// SPDX-License-Identifier: MIT
#include "ui/MainUnit.h"

#include "textfile/AtomicFile.h"
#include "textfile/TextFile.h"
#include "ui/Busy.h"
#include "ui/ErrorBox.h"
#include "ui/FileDialog.h"
#include "ui/FormLook.h"
#include "ui/about.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string_view>

namespace tavrolin {

namespace {

// The file a drag carries, when it carries exactly one local file.
QUrl DraggedFile(const QMimeData* data)
{
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1 || !data->urls().front().isLocalFile()) {
        return {};
    }
    return data->urls().front();
}

// Asks whether a file the 16-bit sort refused for its extended-address
// segments is to be sorted by full address instead; Yes is the default.
bool SortByFullAddressInstead(QWidget* parent, const QString& refusal)
{
    QMessageBox box(QMessageBox::Question, ApplicationTitle(),
                    ErrorBoxText(refusal) + QStringLiteral("\n\nSort it by full address instead?"),
                    QMessageBox::Yes | QMessageBox::No, parent);
    box.setObjectName(QStringLiteral("FullAddressQuestion"));
    box.setTextFormat(Qt::PlainText);
    box.setDefaultButton(QMessageBox::Yes);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

} // namespace

TMainForm::TMainForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("MainForm"));
    ShowLoadedFile(QString());
    setFixedSize(290, 121);
    ApplyFormLook(this);
    setAcceptDrops(true);

    // No must-exist check: a typed name of a missing file is taken, and
    // fails when it is read.
    OpenDialog1 =
        MakeFileDialog(this, "OpenDialog1", QFileDialog::AcceptOpen,
                       {QStringLiteral("Intel 8 bit hex file (*.hex)"),
                        QStringLiteral("Intel HEX files (*.hex *.ihx *.ihex)"), QStringLiteral("All files (*)")});
    OpenDialog1->setFileMode(QFileDialog::AnyFile);
    OpenDialog1->installEventFilter(this);
    SaveDialog1 =
        MakeFileDialog(this, "SaveDialog1", QFileDialog::AcceptSave, {QStringLiteral("Intel 8 bit Hex File (*.hex)")});
    SaveDialog1->setOption(QFileDialog::DontConfirmOverwrite);

    btnOpen = new QPushButton(QStringLiteral("&Open"), this);
    btnOpen->setObjectName(QStringLiteral("btnOpen"));
    btnOpen->setGeometry(60, 17, 81, 27);

    btnSave = new QPushButton(QStringLiteral("&Sort && Save"), this);
    btnSave->setObjectName(QStringLiteral("btnSave"));
    btnSave->setGeometry(60, 52, 81, 27);
    btnSave->setEnabled(false);

    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    StatusBar1->setGeometry(0, 102, 290, 19);
    StatusBar1->setSizeGripEnabled(false);
    statusPanel_ = new QLabel(StatusBar1);
    statusPanel_->setTextFormat(Qt::PlainText);
    // Elided by hand, so it never asks for more room than the bar has.
    statusPanel_->setMinimumWidth(1);
    statusPanel_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    statusPanel_->installEventFilter(this);
    StatusBar1->addWidget(statusPanel_, 1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    About1 = PopupMenu1->addAction(QStringLiteral("&About"));
    About1->setObjectName(QStringLiteral("About1"));

    Button1 = new QPushButton(QStringLiteral("&About"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(208, 16, 57, 33);

    for (QPushButton* button : {btnOpen, btnSave, Button1}) {
        button->installEventFilter(this);
    }
    setTabOrder(btnOpen, btnSave);
    setTabOrder(btnSave, Button1);

    connect(btnOpen, &QPushButton::clicked, this, &TMainForm::btnOpenClick);
    connect(btnSave, &QPushButton::clicked, this, &TMainForm::btnSaveClick);
    connect(Button1, &QPushButton::clicked, this, &TMainForm::About1Click);
    connect(About1, &QAction::triggered, this, &TMainForm::About1Click);

    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
    FormCreate();
}

TMainForm::~TMainForm() = default;

QString TMainForm::StatusText() const
{
    return statusText_;
}

void TMainForm::SetStatus(const QString& text)
{
    statusText_ = text;
    statusPanel_->setToolTip(text);
    statusPanel_->setAccessibleName(text);
    ShowStatus();
}

// A text too long for the panel (a long path) loses its middle, so that the
// file name and what happened to it stay in sight; the tooltip and the
// accessible name carry it whole.
void TMainForm::ShowStatus()
{
    const int room = statusPanel_->contentsRect().width();
    statusPanel_->setText(statusPanel_->fontMetrics().elidedText(statusText_, Qt::ElideMiddle, room));
}

void TMainForm::FormCreate()
{
    SetStatus(QStringLiteral("Click Open HEX file to be sorted!"));
}

void TMainForm::OpenDialog1Show()
{
    SetStatus(QStringLiteral("Open Unsorted Intel Hex Files"));
}

void TMainForm::btnOpenClick()
{
    RunHandler(this, [this] {
        const QString path = RunFileDialog(*OpenDialog1, lastFolder_.isEmpty() ? FirstFolder() : lastFolder_);
        if (path.isEmpty()) {
            return;
        }
        LoadFile(LocalPath(path), path);
    });
}

void TMainForm::LoadFile(const std::filesystem::path& path, const QString& shownAs)
{
    // The earlier file's lists go whatever happens. New ones come only with
    // a file that was read: after a failed read there is nothing to sort, so
    // Sort & Save cannot write empty lists over the file the user meant.
    SortedList.reset();
    UnsortedList.reset();
    ShowLoadedFile(QString());
    ++opened_;
    std::unique_ptr<TInputText> text;
    RunBusy([&text, &path] { text = std::make_unique<TInputText>(TInputText::CopyOfFile(path)); });
    UnsortedList = std::move(text);
    ShowLoadedFile(shownAs);
    openedFolder_ = QFileInfo(shownAs).absolutePath();
    lastFolder_ = openedFolder_;
    SetStatus(QStringLiteral("Ready to sort: Click Sort & Save"));
    btnSave->setEnabled(true);
}

void TMainForm::btnSaveClick()
{
    RunHandler(this, [this] {
        if (!UnsortedList) {
            // Saved already, or the last Open could not read its file: nothing
            // is left to sort.
            SetStatus(QStringLiteral("Click Open HEX file to be sorted!"));
            return;
        }
        SortedList.reset();
        // A box or a dialog below lets other events in, a file opened from
        // the desktop among them: the file this sorts must still be the one
        // open when it goes on.
        const std::uint64_t opened = opened_;
        const auto stillOpen = [this, opened] { return UnsortedList && opened_ == opened; };
        // The pass sorts the text straight where it can, and cuts it into
        // lines only where it must.
        const TInputText& source = *UnsortedList;
        const std::string_view text = source.Text();
        const TSortPass::TLines lines = [&source]() -> const TLineList& { return source.Lines(); };
        const auto sort = [&](TOrder order) {
            std::unique_ptr<TSortPass> sorted;
            try {
                RunBusy([&] { sorted = std::make_unique<TSortPass>(text, order, lines); });
            } catch (const THexError& error) {
                if (error.Detail().empty()) {
                    throw; // the segment refusal among them, which is offered the full-address order below
                }
                // The message as it stands, then where it is and what is wrong there.
                throw TExplainedError(error.Message(),
                                      "Line " + std::to_string(error.Line()) + " of " +
                                          QFileInfo(windowFilePath()).fileName().toLocal8Bit().toStdString() + ": " +
                                          error.Detail());
            }
            SortedList = std::move(sorted);
        };
        // A file that spans several extended-address segments cannot keep its
        // memory image under the 16-bit order; the full-address order keeps it.
        std::optional<QString> segmentRefusal;
        try {
            sort(TOrder::Address16);
        } catch (const TSegmentError& refusal) {
            segmentRefusal = QString::fromLocal8Bit(refusal.what());
        }
        if (segmentRefusal) {
            if (!SortByFullAddressInstead(this, *segmentRefusal) || !stillOpen()) {
                return;
            }
            sort(TOrder::FullAddress);
        }
        // Only once the pass has succeeded: a refused file must not be
        // reported as sorted.
        SetStatus(QStringLiteral("Sorting Completed!"));

        const QString path = RunFileDialog(*SaveDialog1, openedFolder_);
        if (path.isEmpty() || !stillOpen() || !SortedList) {
            return;
        }
        const std::filesystem::path target = LocalPath(path);
        const TSortPass& sorted = *SortedList;
        RunBusy([&target, &sorted] {
            TAtomicFile file(target);
            sorted.Emit(file);
            file.Commit();
        });
        lastFolder_ = QFileInfo(path).absolutePath();
        SetStatus(QDir::toNativeSeparators(path) + QStringLiteral(" sorted!"));
        SortedList.reset();
        UnsortedList.reset();
        ShowLoadedFile(QString());
    });
}

void TMainForm::ShowLoadedFile(const QString& shownAs)
{
    static const QString title = QStringLiteral("Tavrolin for Moskaret");
    if (shownAs.isEmpty()) {
        setWindowFilePath(QString());
        setWindowTitle(title);
        return;
    }
    const QFileInfo file(shownAs);
    setWindowFilePath(QDir::toNativeSeparators(file.absoluteFilePath()));
    setWindowTitle(file.fileName() + QStringLiteral(" - ") + title);
}

void TMainForm::About1Click()
{
    RunHandler(this, [this] {
        {
            TfrmAbout frmAbout(this);
            frmAbout.exec();
        }
        // The box had the keyboard; with no window manager to hand it back
        // it would be left with nobody.
        activateWindow();
    });
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == OpenDialog1 && event->type() == QEvent::Show) {
        OpenDialog1Show();
    }
    if (watched == statusPanel_ && event->type() == QEvent::Resize) {
        ShowStatus();
    }
    // Enter, like Space, presses the button that has the focus.
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        auto* button = qobject_cast<QPushButton*>(watched);
        if (button != nullptr && (button == btnOpen || button == btnSave || button == Button1) &&
            (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) &&
            (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            if (!key->isAutoRepeat()) {
                button->click();
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The context menu's opening also opens the About box, and the menu itself
// appears only once the box is closed.
void TMainForm::contextMenuEvent(QContextMenuEvent* event)
{
    About1Click();
    PopupMenu1->popup(event->globalPos());
}

// A dropped file is always taken as a copy: a drag source that honours a
// move would delete the user's file once the drop is done.
void TMainForm::dragEnterEvent(QDragEnterEvent* event)
{
    if (!DraggedFile(event->mimeData()).isEmpty() && (event->possibleActions() & Qt::CopyAction)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

void TMainForm::dragMoveEvent(QDragMoveEvent* event)
{
    if (!DraggedFile(event->mimeData()).isEmpty() && (event->possibleActions() & Qt::CopyAction)) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    }
}

// A dropped file is opened as if it had been chosen in the open dialog.
void TMainForm::dropEvent(QDropEvent* event)
{
    const QUrl url = DraggedFile(event->mimeData());
    if (url.isEmpty() || !(event->possibleActions() & Qt::CopyAction)) {
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    OpenFileLater(LocalFilePath(url), url.toLocalFile());
}

void TMainForm::OpenFileLater(const QString& path)
{
    OpenFileLater(LocalPath(path), path);
}

void TMainForm::OpenFileLater(const std::filesystem::path& path, const QString& shownAs)
{
    // Later, so that an error box does not open in the middle of a drag or
    // of a call from the desktop.
    QTimer::singleShot(0, this, [this, path, shownAs] {
        if (IsBusy()) {
            // The open file is being read or sorted: once it is done.
            QTimer::singleShot(50, this, [this, path, shownAs] { OpenFileLater(path, shownAs); });
            return;
        }
        RunHandler(this, [this, &path, &shownAs] {
            OpenDialog1Show(); // what the dialog's showing would have said
            LoadFile(path, shownAs);
        });
    });
}

} // namespace tavrolin
