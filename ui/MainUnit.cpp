#include "ui/MainUnit.h"

#include "sorting/HexSort.h"
#include "textfile/TextFile.h"
#include "ui/Application.h"
#include "ui/about.h"

#include <QAction>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QTimer>
#include <QUrl>

namespace {

std::filesystem::path LocalPath(const QString& path)
{
    return QFile::encodeName(path).toStdString();
}

// The file a drag carries, when it carries exactly one local file.
QString DraggedFile(const QMimeData* data)
{
    if (data == nullptr || !data->hasUrls() || data->urls().size() != 1 || !data->urls().front().isLocalFile()) {
        return {};
    }
    return data->urls().front().toLocalFile();
}

QFileDialog* MakeFileDialog(QWidget* parent, const char* name, QFileDialog::AcceptMode mode, const QString& filter)
{
    auto* dialog = new QFileDialog(parent);
    dialog->setObjectName(QString::fromLatin1(name));
    dialog->setAcceptMode(mode);
    // Qt's own dialog rather than the desktop's: the desktop's keeps a list
    // of recent files, and this program writes nothing but the chosen file.
    dialog->setOption(QFileDialog::DontUseNativeDialog);
    dialog->setNameFilter(filter);
    dialog->setDefaultSuffix(QStringLiteral("hex"));
    return dialog;
}

} // namespace

TMainForm::TMainForm(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("MainForm"));
    setWindowTitle(QStringLiteral("Tavrolin for Moskaret"));
    setFixedSize(290, 121);
    ApplyFormLook(this);
    setAcceptDrops(true);

    // No must-exist check: a typed name of a missing file is taken, and
    // fails when it is read.
    OpenDialog1 = MakeFileDialog(this, "OpenDialog1", QFileDialog::AcceptOpen,
                                 QStringLiteral("Intel 8 bit hex file (*.hex)"));
    OpenDialog1->setFileMode(QFileDialog::AnyFile);
    OpenDialog1->installEventFilter(this);
    SaveDialog1 = MakeFileDialog(this, "SaveDialog1", QFileDialog::AcceptSave,
                                 QStringLiteral("Intel 8 bit Hex File (*.hex)"));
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
    StatusBar1->addWidget(statusPanel_, 1);

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    About1 = PopupMenu1->addAction(QStringLiteral("&About"));
    About1->setObjectName(QStringLiteral("About1"));

    Button1 = new QPushButton(QStringLiteral("&About"), this);
    Button1->setObjectName(QStringLiteral("Button1"));
    Button1->setGeometry(208, 16, 57, 33);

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
    return statusPanel_->text();
}

void TMainForm::SetStatus(const QString& text)
{
    statusPanel_->setText(text);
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
        if (OpenDialog1->exec() != QDialog::Accepted || OpenDialog1->selectedFiles().isEmpty()) {
            return;
        }
        LoadFile(OpenDialog1->selectedFiles().front());
    });
}

void TMainForm::LoadFile(const QString& path)
{
    UnsortedList = std::make_unique<TLineList>();
    SortedList = std::make_unique<TLineList>();
    *UnsortedList = ReadTextFile(LocalPath(path));
    SetStatus(QStringLiteral("Ready to sort: Click Sort & Save"));
    btnSave->setEnabled(true);
}

void TMainForm::btnSaveClick()
{
    RunHandler(this, [this] {
        if (!UnsortedList || !SortedList) {
            // Saved already: both lists were released, nothing is left to sort.
            SetStatus(QStringLiteral("Click Open HEX file to be sorted!"));
            return;
        }
        SortedList->Clear();
        SortHexLines(*UnsortedList, *SortedList);
        // Only once the pass has succeeded: a refused file must not be
        // reported as sorted.
        SetStatus(QStringLiteral("Sorting Completed!"));

        if (SaveDialog1->exec() != QDialog::Accepted || SaveDialog1->selectedFiles().isEmpty()) {
            return;
        }
        const QString path = SaveDialog1->selectedFiles().front();
        WriteTextFile(LocalPath(path), *SortedList);
        SetStatus(QDir::toNativeSeparators(path) + QStringLiteral(" sorted!"));
        UnsortedList.reset();
        SortedList.reset();
    });
}

void TMainForm::About1Click()
{
    RunHandler(this, [this] {
        TfrmAbout frmAbout(this);
        frmAbout.exec();
    });
}

bool TMainForm::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == OpenDialog1 && event->type() == QEvent::Show) {
        OpenDialog1Show();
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

void TMainForm::dragEnterEvent(QDragEnterEvent* event)
{
    if (!DraggedFile(event->mimeData()).isEmpty()) {
        event->acceptProposedAction();
    }
}

// A dropped file is opened as if it had been chosen in the open dialog.
void TMainForm::dropEvent(QDropEvent* event)
{
    const QString path = DraggedFile(event->mimeData());
    if (path.isEmpty()) {
        return;
    }
    event->acceptProposedAction();
    OpenFile(path);
}

void TMainForm::OpenFile(const QString& path)
{
    // Later, so that an error box does not open in the middle of a drag or
    // of a call from the desktop.
    QTimer::singleShot(0, this, [this, path] {
        RunHandler(this, [this, &path] {
            OpenDialog1Show(); // what the dialog's showing would have said
            LoadFile(path);
        });
    });
}
