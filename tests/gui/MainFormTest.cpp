// SPDX-License-Identifier: MIT
#include "sorting/FullAddressSort.h"
#include "tests/support/Samples.h"
#include "tests/support/TempFolder.h"
#include "tests/gui/GuiTest.h"
#include "ui/Busy.h"
#include "ui/DesktopService.h"
#include "ui/ErrorBox.h"
#include "ui/FileDialog.h"
#include "ui/MainUnit.h"
#include "ui/about.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <future>
#include <regex>
#include <sstream>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

using tavrolin::ApplicationTitle;
using tavrolin::ErrorBoxText;
using tavrolin::FirstFolder;
using tavrolin::IsBusy;
using tavrolin::SetBusyHookForTests;
using tavrolin::SortHexLinesByFullAddress;
using tavrolin::TDesktopService;
using tavrolin::TfrmAbout;
using tavrolin::TLineList;
using tavrolin::TMainForm;

using namespace std::string_literals;

namespace {

// The folder's names but one wine's ReplaceFileW may leave behind: it moves
// the file it replaces to a fresh name of GetTempFileName's ("rf", up to four
// hex digits, ".tmp") and removes that without looking whether it could,
// which fails while anything else has the file open, as whatever follows the
// folder's changes may for a moment on a busy machine. Windows' own
// replacement leaves no such file; this program's temporary files begin with
// a dot, and are still counted.
std::string ListingAfterReplacing(const TTempFolder& folder)
{
    static const std::regex wineLeftover("rf[0-9A-F]{1,4}\\.tmp", std::regex::icase);
    std::istringstream names(folder.Listing());
    std::string kept;
    for (std::string name; std::getline(names, name, ';');) {
        if (!std::regex_match(name, wineLeftover)) {
            kept += name + ";";
        }
    }
    return kept;
}

// Counts the events of one type that reach a widget while it lives.
class TEventCounter final : public QObject {
public:
    TEventCounter(QWidget& widget, QEvent::Type type, int& count) : widget_(widget), type_(type), count_(count)
    {
        widget_.installEventFilter(this);
    }
    ~TEventCounter() override { widget_.removeEventFilter(this); }

protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        if (event->type() == type_) {
            ++count_;
        }
        return false;
    }

private:
    QWidget& widget_;
    QEvent::Type type_;
    int& count_;
};

// What the window's sorted file writes when it is saved.
std::string Emitted(const tavrolin::TSortPass& sorted)
{
    tavrolin::TStringOutput output;
    sorted.Emit(output);
    return output.Text;
}

QString Q(const std::filesystem::path& path)
{
    return QString::fromStdU16String(path.u16string());
}

// Whether file names are bytes (POSIX) rather than UTF-16 text (Windows).
constexpr bool kNamesAreBytes = std::is_same_v<std::filesystem::path::value_type, char>;

// A name in Greek and Japanese: no one code page holds it.
const QString kUnicodeName = QStringLiteral("\u03A9\u03BC\u03AD\u03B3\u03B1-\u30D5\u30A1\u30A4\u30EB.hex");

std::filesystem::path UnicodeName(const std::filesystem::path& folder)
{
    return folder / std::filesystem::path(kUnicodeName.toStdU16String());
}

// Steps for TModalScript.
TModalScript::TStep Choose(const char* dialogName, const std::filesystem::path& path)
{
    return [dialogName, path](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->objectName(), QString::fromLatin1(dialogName));
        // Typed into the name field, as a user would.
        auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
        ASSERT_NE(name, nullptr);
        name->setText(Q(path));
        static_cast<QDialog*>(dialog)->accept();
        EXPECT_FALSE(dialog->isVisible()) << "the dialog did not take " << path;
        // The name typed is what the dialog chose, not a file still picked
        // in its list.
        EXPECT_EQ(dialog->selectedFiles(), QStringList{QDir::fromNativeSeparators(Q(path))});
    };
}

// Checks where a file dialog starts (its folder, and an empty name field)
// before the step.
TModalScript::TStep StartsIn(const std::filesystem::path& folder, TModalScript::TStep then)
{
    return [folder, then](QWidget* modal) {
        if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            // Both with "/" between names, also on Windows.
            EXPECT_EQ(dialog->directory().absolutePath(), QDir::cleanPath(Q(folder)))
                << dialog->objectName().toStdString();
            auto* name = dialog->findChild<QLineEdit*>("fileNameEdit");
            EXPECT_TRUE(name != nullptr && name->text().isEmpty()) << dialog->objectName().toStdString();
            // Nor is a file picked in its list.
            auto* list = dialog->findChild<QAbstractItemView*>("listView");
            ASSERT_TRUE(list != nullptr && list->selectionModel() != nullptr);
            EXPECT_EQ(list->selectionModel()->selectedRows().size(), 0) << dialog->objectName().toStdString();
        }
        then(modal);
    };
}

TModalScript::TStep Cancel(const char* dialogName)
{
    return [dialogName](QWidget* modal) {
        EXPECT_EQ(modal->objectName(), QString::fromLatin1(dialogName));
        qobject_cast<QDialog*>(modal)->reject();
    };
}

struct TBoxSeen {
    QString Title;
    QString Text;
    QString Explanation; // the second paragraph
    bool Critical = false;
    bool PlainText = false;
    int Buttons = 0;
};

TModalScript::TStep ErrorBox(TBoxSeen& seen)
{
    return [&seen](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        seen.Title = box->windowTitle();
        seen.Text = box->text();
        seen.Explanation = box->informativeText();
        seen.Critical = box->icon() == QMessageBox::Critical;
        seen.PlainText = box->textFormat() == Qt::PlainText;
        seen.Buttons = static_cast<int>(box->buttons().size());
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
    };
}

struct TQuestionSeen {
    QString Title;
    QString Text;
    bool Question = false;
    bool PlainText = false;
    QMessageBox::StandardButtons Buttons;
    bool YesIsDefault = false;
};

// Answers a question box: Enter takes the default answer.
enum class TAnswer { Enter, No };

TModalScript::TStep QuestionBox(TQuestionSeen& seen, TAnswer answer)
{
    return [&seen, answer](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr);
        seen.Title = box->windowTitle();
        seen.Text = box->text();
        seen.Question = box->icon() == QMessageBox::Question;
        seen.PlainText = box->textFormat() == Qt::PlainText;
        seen.Buttons = box->standardButtons();
        seen.YesIsDefault = box->defaultButton() != nullptr && box->defaultButton() == box->button(QMessageBox::Yes);
        if (answer == TAnswer::Enter) {
            QTest::keyClick(box, Qt::Key_Return);
        } else {
            ASSERT_NE(box->button(QMessageBox::No), nullptr);
            QTest::mouseClick(box->button(QMessageBox::No), Qt::LeftButton);
        }
    };
}

TModalScript::TStep AboutBox(std::function<void(TfrmAbout*)> check = {})
{
    return [check](QWidget* modal) {
        auto* about = qobject_cast<TfrmAbout*>(modal);
        ASSERT_NE(about, nullptr);
        if (check) {
            check(about);
        }
        QTest::mouseClick(about->btnOK, Qt::LeftButton);
    };
}

// A file of 2 MiB, so that a save goes through many blocks: 4096 records of
// 255 bytes at addresses 0xFFF down to 0, then its sorted form.
std::pair<std::string, std::string> LargeFileAndSorted()
{
    const auto hex = [](std::string& out, unsigned byte) {
        constexpr char digits[] = "0123456789ABCDEF";
        out += digits[(byte >> 4) & 0xF];
        out += digits[byte & 0xF];
    };
    std::vector<std::string> records;
    for (unsigned address = 0; address < 4096; ++address) {
        std::string line = ":";
        unsigned sum = 0;
        for (const unsigned byte : {255U, address >> 8, address & 0xFF, 0U}) {
            hex(line, byte);
            sum += byte;
        }
        for (unsigned k = 0; k < 255; ++k) {
            const unsigned byte = (address * 7 + k) & 0xFF;
            hex(line, byte);
            sum += byte;
        }
        hex(line, (0x100 - (sum & 0xFF)) & 0xFF);
        records.push_back(line + "\r\n");
    }
    std::string input;
    std::string sorted;
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        input += *it;
    }
    for (const std::string& record : records) {
        sorted += record;
    }
    return {input + ":00000001FF\r\n", sorted + ":00000001FF\r\n:00000001FF\r\n"};
}

class MainForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        form_.show();
        WaitFor("the main window to be shown",
                [this] { return form_.windowHandle() && form_.windowHandle()->isExposed(); });
    }

    // Clicks a button with a script answering the modal windows it opens.
    void Click(QPushButton* button, std::initializer_list<TModalScript::TStep> steps)
    {
        TModalScript script(steps);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_TRUE(script.Done()) << script.Unexpected() << " unexpected modal windows";
    }
    void Open(const std::filesystem::path& path) { Click(form_.btnOpen, {Choose("OpenDialog1", path)}); }
    void SortAndSave(const std::filesystem::path& path) { Click(form_.btnSave, {Choose("SaveDialog1", path)}); }

    TTempFolder folder_;
    TMainForm form_;
};

TEST_F(MainForm, StartsLaidOutAndReadyToOpen)
{
    EXPECT_EQ(form_.windowTitle(), "Tavrolin for Moskaret");
    EXPECT_EQ(form_.size(), QSize(290, 121));
    EXPECT_EQ(form_.minimumSize(), form_.maximumSize());
    EXPECT_FALSE(form_.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(form_.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(form_.font().pointSize(), 8);
    EXPECT_EQ(form_.StatusText(), "Click Open HEX file to be sorted!");
    // The window belongs to its desktop entry and shows its icon.
    EXPECT_EQ(QGuiApplication::desktopFileName(), "org.tavrolin.Tavrolin");
    EXPECT_FALSE(form_.windowIcon().isNull());
    EXPECT_FALSE(form_.windowIcon().pixmap(QSize(48, 48)).isNull());

    struct TButton {
        QPushButton* Button;
        const char* Name;
        const char* Text;
        QRect Geometry;
        bool Enabled;
    };
    for (const TButton& b : {TButton{form_.btnOpen, "btnOpen", "&Open", {60, 17, 81, 27}, true},
                             TButton{form_.btnSave, "btnSave", "&Sort && Save", {60, 52, 81, 27}, false},
                             TButton{form_.Button1, "Button1", "&About", {208, 16, 57, 33}, true}}) {
        SCOPED_TRACE(b.Name);
        EXPECT_EQ(form_.findChild<QPushButton*>(b.Name), b.Button);
        EXPECT_EQ(b.Button->text(), b.Text);
        EXPECT_EQ(b.Button->geometry(), b.Geometry);
        EXPECT_EQ(b.Button->isEnabled(), b.Enabled);
    }
    // The tab order, among the widgets that take focus by tab.
    const auto nextTabStop = [](QWidget* widget) {
        do {
            widget = widget->nextInFocusChain();
        } while (!(widget->focusPolicy() & Qt::TabFocus));
        return widget;
    };
    EXPECT_EQ(nextTabStop(form_.btnOpen), form_.btnSave);
    EXPECT_EQ(nextTabStop(form_.btnSave), form_.Button1);
    EXPECT_EQ(form_.StatusBar1->geometry(), QRect(0, 102, 290, 19));
    EXPECT_EQ(form_.findChild<QStatusBar*>("StatusBar1"), form_.StatusBar1);
    EXPECT_EQ(form_.About1->text(), "&About");
    EXPECT_EQ(form_.PopupMenu1->actions(), QList<QAction*>{form_.About1});

    struct TDialog {
        QFileDialog* Dialog;
        const char* Name;
        QStringList Filters; // the first one selected
    };
    for (const TDialog& d :
         {TDialog{form_.OpenDialog1,
                  "OpenDialog1",
                  {"Intel 8 bit hex file (*.hex)", "Intel HEX files (*.hex *.ihx *.ihex)", "All files (*)"}},
          TDialog{form_.SaveDialog1, "SaveDialog1", {"Intel 8 bit Hex File (*.hex)"}}}) {
        SCOPED_TRACE(d.Name);
        EXPECT_EQ(form_.findChild<QFileDialog*>(d.Name), d.Dialog);
        EXPECT_EQ(d.Dialog->nameFilters(), d.Filters);
        EXPECT_EQ(d.Dialog->selectedNameFilter(), d.Filters.front());
        EXPECT_EQ(d.Dialog->defaultSuffix(), "hex");
        EXPECT_TRUE(d.Dialog->testOption(QFileDialog::DontUseNativeDialog));
    }
    EXPECT_EQ(form_.OpenDialog1->fileMode(), QFileDialog::AnyFile);
    EXPECT_TRUE(form_.SaveDialog1->testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_FALSE(form_.UnsortedList);
    EXPECT_FALSE(form_.SortedList);
}

TEST_F(MainForm, OpensSortsAndSavesThroughEveryState)
{
    WriteBytes(folder_ / "in.hex", kUnsorted);
    Open(folder_ / "in.hex");
    EXPECT_EQ(form_.StatusText(), "Ready to sort: Click Sort & Save");
    EXPECT_TRUE(form_.btnSave->isEnabled());
    // The caption names the file open, the file path property holds it whole.
    EXPECT_EQ(form_.windowTitle(), "in.hex - Tavrolin for Moskaret");
    EXPECT_EQ(form_.windowFilePath(), Q(folder_ / "in.hex"));
    ASSERT_TRUE(form_.UnsortedList);
    EXPECT_EQ(form_.UnsortedList->Lines().size(), 3U);
    EXPECT_FALSE(form_.SortedList); // nothing sorted yet

    SortAndSave(folder_ / "out.hex");
    EXPECT_EQ(ReadBytes(folder_ / "out.hex"), kSorted);
    EXPECT_EQ(form_.StatusText(), Q(folder_ / "out.hex") + " sorted!");
    EXPECT_TRUE(form_.btnSave->isEnabled());
    EXPECT_FALSE(form_.UnsortedList);
    EXPECT_FALSE(form_.SortedList);
    EXPECT_EQ(form_.windowTitle(), "Tavrolin for Moskaret");
    EXPECT_EQ(form_.windowFilePath(), "");

    // Saved: nothing is left to sort, so no dialog opens and nothing is written.
    Click(form_.btnSave, {});
    EXPECT_EQ(form_.StatusText(), "Click Open HEX file to be sorted!");
    EXPECT_EQ(folder_.Listing(), "in.hex;out.hex;");
}

// While Open reads a file (and Sort & Save sorts and writes it) the work
// runs beside the window: the window keeps drawing, shows a busy cursor and
// takes no click, and what was clicked meanwhile is not done afterwards.
TEST_F(MainForm, WhileItWorksTheWindowDrawsShowsItIsBusyAndTakesNoClick)
{
    WriteBytes(folder_ / "in.hex", kUnsorted);
    std::promise<void> release;
    SetBusyHookForTests([released = release.get_future().share()] { released.wait(); });
    int paints = 0;
    TEventCounter counter(form_, QEvent::Paint, paints);
    bool looked = false;
    int paintsBefore = 0;
    // Once Open's read is held back: look, click, ask for a repaint; then,
    // with the work still held, see that the repaint came, and let it go.
    std::function<void()> look;
    std::function<void()> letGo = [&] {
        if (paints == paintsBefore) {
            QTimer::singleShot(1, &form_, letGo);
            return;
        }
        EXPECT_TRUE(IsBusy());
        // A click that was taken would have opened a dialog by now.
        if (QWidget* modal = QApplication::activeModalWidget()) {
            ADD_FAILURE() << "a click opened " << modal->objectName().toStdString() << " while busy";
            modal->close();
        }
        looked = true;
        release.set_value();
    };
    look = [&] {
        if (!IsBusy()) {
            QTimer::singleShot(1, &form_, look);
            return;
        }
        const QCursor* cursor = QApplication::overrideCursor();
        EXPECT_TRUE(cursor != nullptr && cursor->shape() == Qt::WaitCursor);
        // Posted, so that a click that was taken opens its dialog beside
        // this look rather than inside it.
        QTimer::singleShot(0, &form_, [this] { QTest::mouseClick(form_.btnOpen, Qt::LeftButton); });
        QTimer::singleShot(0, &form_, [this] { QTest::mouseClick(form_.btnSave, Qt::LeftButton); });
        paintsBefore = paints;
        form_.update();
        QTimer::singleShot(0, &form_, letGo);
    };
    QTimer::singleShot(0, &form_, look);
    Open(folder_ / "in.hex");
    SetBusyHookForTests({});
    EXPECT_TRUE(looked);
    EXPECT_FALSE(IsBusy());
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(form_.StatusText(), "Ready to sort: Click Sort & Save");
    ASSERT_TRUE(form_.UnsortedList);
    EXPECT_FALSE(form_.SortedList); // the click on Sort & Save was not taken
    SortAndSave(folder_ / "out.hex");
    EXPECT_EQ(ReadBytes(folder_ / "out.hex"), kSorted);
    EXPECT_EQ(folder_.Listing(), "in.hex;out.hex;");
}

// A file opened from the desktop while the save dialog is open takes the
// place of the one being saved: the save then writes nothing, rather than
// the new file's empty result over the name chosen.
TEST_F(MainForm, AFileOpenedWhileTheSaveDialogIsOpenIsNotSavedInItsPlace)
{
    WriteBytes(folder_ / "in.hex", kUnsorted);
    WriteBytes(folder_ / "other.hex", ":00000001FF\r\n");
    Open(folder_ / "in.hex");
    const TModalScript::TStep choose = Choose("SaveDialog1", folder_ / "out.hex");
    Click(form_.btnSave, {[this, &choose](QWidget* modal) {
              form_.OpenFileLater(Q(folder_ / "other.hex"));
              WaitFor("the other file to be opened",
                      [this] { return form_.UnsortedList && form_.UnsortedList->Lines().size() == 1; });
              choose(modal);
          }});
    EXPECT_EQ(form_.StatusText(), "Ready to sort: Click Sort & Save");
    EXPECT_FALSE(form_.SortedList);
    EXPECT_EQ(folder_.Listing(), "in.hex;other.hex;");
}

TEST_F(MainForm, CancellingEitherDialogChangesNothing)
{
    Click(form_.btnOpen, {Cancel("OpenDialog1")});
    EXPECT_EQ(form_.StatusText(), "Open Unsorted Intel Hex Files");
    EXPECT_FALSE(form_.btnSave->isEnabled());
    EXPECT_FALSE(form_.UnsortedList);

    WriteBytes(folder_ / "in.hex", kUnsorted);
    Open(folder_ / "in.hex");
    Click(form_.btnSave, {Cancel("SaveDialog1")});
    EXPECT_EQ(form_.StatusText(), "Sorting Completed!");
    EXPECT_TRUE(form_.btnSave->isEnabled());
    ASSERT_TRUE(form_.UnsortedList && form_.SortedList);
    EXPECT_EQ(Emitted(*form_.SortedList), kSorted);

    // Sorting again after a cancel writes the records once, not twice.
    SortAndSave(folder_ / "out.hex");
    EXPECT_EQ(ReadBytes(folder_ / "out.hex"), kSorted);

    Open(folder_ / "in.hex");
    Click(form_.btnOpen, {Cancel("OpenDialog1")});
    EXPECT_EQ(form_.StatusText(), "Open Unsorted Intel Hex Files");
    EXPECT_TRUE(form_.btnSave->isEnabled());
    ASSERT_TRUE(form_.UnsortedList);
    EXPECT_EQ(form_.UnsortedList->Lines().size(), 3U);
}

TEST_F(MainForm, FailedOpenShowsTheErrorAndLeavesNothingToSave)
{
    struct TCase {
        const char* Name;
        std::filesystem::path Path;
        std::string Bytes; // written first unless empty
        QString Message;   // how the error box's text begins
        bool Reason;       // the system's reason as its second paragraph
    };
    // A name holding markup must show as typed.
    const TCase cases[] = {
        // No "/" in the name: a separator on Windows.
        {"missing", folder_ / "<b>missing<b>.hex", "", "Cannot open file " + Q(folder_ / "<b>missing<b>.hex") + ".",
         true},
        {"records after a NUL", folder_ / "after-nul.hex", ":00000001FF\r\n\0:00000001FF\r\n"s,
         "Cannot read file " + Q(folder_ / "after-nul.hex") + ": it holds a NUL character", false},
    };
    for (const TCase& c : cases) {
        for (const bool loadedBefore : {false, true}) {
            SCOPED_TRACE(std::string(c.Name) + (loadedBefore ? ", after a file was loaded" : ", with no file loaded"));
            if (!c.Bytes.empty()) {
                WriteBytes(c.Path, c.Bytes);
            }
            WriteBytes(folder_ / "in.hex", kUnsorted);
            if (loadedBefore) {
                Open(folder_ / "in.hex");
            }
            const bool enabledBefore = form_.btnSave->isEnabled();
            TBoxSeen box;
            Click(form_.btnOpen, {Choose("OpenDialog1", c.Path), ErrorBox(box)});
            EXPECT_TRUE(box.Text.startsWith(c.Message)) << box.Text.toStdString();
            // The system's own words (wine's differ from Linux's).
            EXPECT_EQ(!box.Explanation.isEmpty(), c.Reason) << box.Explanation.toStdString();
            EXPECT_TRUE(box.Explanation.isEmpty() || box.Explanation.endsWith(u'.'));
            EXPECT_EQ(box.Title, ApplicationTitle());
            EXPECT_TRUE(box.Critical);
            EXPECT_TRUE(box.PlainText);
            EXPECT_EQ(box.Buttons, 1);
            EXPECT_EQ(form_.StatusText(), "Open Unsorted Intel Hex Files");
            EXPECT_EQ(form_.btnSave->isEnabled(), enabledBefore);
            EXPECT_FALSE(form_.UnsortedList);
            EXPECT_FALSE(form_.SortedList);
            EXPECT_EQ(form_.windowTitle(), "Tavrolin for Moskaret");

            // Nothing to sort: no save dialog, nothing written over any file
            // (a button still disabled takes no click at all).
            Click(form_.btnSave, {});
            EXPECT_EQ(form_.StatusText(),
                      enabledBefore ? "Click Open HEX file to be sorted!" : "Open Unsorted Intel Hex Files");
            EXPECT_EQ(ReadBytes(folder_ / "in.hex"), kUnsorted);
            if (!c.Bytes.empty()) {
                EXPECT_EQ(ReadBytes(c.Path), c.Bytes);
            }
        }
    }
}

TEST_F(MainForm, RefusedFileIsNotReportedAsSorted)
{
    struct TCase {
        const char* Name;
        std::string Bytes;
        QString Message;
        QString Explanation;
        bool OffersFullAddress; // the 16-bit sort refuses it for its segments first
    };
    const TCase cases[] = {
        {"bad field", ":00000001FF\r\n\r\n", "'$' is not a valid integer value.", "Line 2 of bad.hex: empty line.",
         false},
        {"bad field in a file of several segments", ":020000040800F2\r\n:0100000000FF\r\n:G\r\n",
         "'$G' is not a valid integer value.", "Line 3 of bad.hex: count, columns 2-3: not hex digits.", false},
        {"a line cut short", ":0400000005060708\r\n", "'$' is not a valid integer value.",
         "Line 1 of bad.hex: checksum, columns 18-19: the line ends before it.", false},
        {"two records writing different bytes to one address", ":020000040800F2\r\n:0100000000FF\r\n:0100000001FE\r\n",
         "Lines 2 and 3 write different bytes to address 0x08000000.", "", true},
        {"a record after the end-of-file record, which loaders never load",
         ":020000040800F2\r\n:0100100000EF\r\n:00000001FF\r\n:0100000000FF\r\n",
         "Line 4 follows the end-of-file record on line 3.", "", true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteBytes(folder_ / "bad.hex", c.Bytes);
        Open(folder_ / "bad.hex");
        TBoxSeen box;
        TQuestionSeen question;
        if (c.OffersFullAddress) {
            Click(form_.btnSave, {QuestionBox(question, TAnswer::Enter), ErrorBox(box)});
        } else {
            Click(form_.btnSave, {ErrorBox(box)});
        }
        EXPECT_EQ(box.Text, c.Message);
        EXPECT_EQ(box.Explanation, c.Explanation);
        EXPECT_EQ(form_.StatusText(), "Ready to sort: Click Sort & Save");
        EXPECT_TRUE(form_.UnsortedList);
        EXPECT_FALSE(form_.SortedList);
        EXPECT_EQ(folder_.Listing(), "bad.hex;");
    }
}

TEST_F(MainForm, SegmentRefusalOffersTheFullAddressOrder)
{
    // Two 64 KiB segments of an STM32-style image, each out of order, and a
    // start address.
    const TLineList lines{":020000040801F1",     ":04000000AABBCCDDEE", ":020000040800F2", ":040010001122334442",
                          ":040000005566778842", ":0400000508000131BD", ":00000001FF"};
    std::string input;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        input += std::string(lines[i]) + "\r\n";
    }
    TLineList byFullAddress;
    SortHexLinesByFullAddress(lines, byFullAddress);
    std::string sorted;
    for (std::size_t i = 0; i < byFullAddress.size(); ++i) {
        sorted += std::string(byFullAddress[i]) + "\r\n";
    }
    ASSERT_NE(sorted, input);
    const QString expectedQuestion =
        "Line 5 would move out of its extended address segment; this file cannot be sorted by 16-bit address."
        "\n\nSort it by full address instead?";

    WriteBytes(folder_ / "in.hex", input);
    Open(folder_ / "in.hex");
    // Asked before anything is reported as sorted.
    QString statusWhileAsked;
    TQuestionSeen question;
    const TModalScript::TStep answerNo = QuestionBox(question, TAnswer::No);
    Click(form_.btnSave, {[&](QWidget* modal) {
              statusWhileAsked = form_.StatusText();
              answerNo(modal);
          }});
    EXPECT_EQ(statusWhileAsked, "Ready to sort: Click Sort & Save");
    EXPECT_EQ(question.Title, ApplicationTitle());
    EXPECT_EQ(question.Text, expectedQuestion);
    EXPECT_TRUE(question.Question);
    EXPECT_TRUE(question.PlainText);
    EXPECT_EQ(question.Buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_TRUE(question.YesIsDefault);
    // No: no save dialog, nothing written, the file still there to sort.
    EXPECT_EQ(form_.StatusText(), "Ready to sort: Click Sort & Save");
    EXPECT_TRUE(form_.UnsortedList);
    EXPECT_FALSE(form_.SortedList);
    EXPECT_EQ(folder_.Listing(), "in.hex;");

    // Yes, the default: sorted by full address and saved as any sort is.
    question = {};
    Click(form_.btnSave, {QuestionBox(question, TAnswer::Enter), Choose("SaveDialog1", folder_ / "out.hex")});
    EXPECT_EQ(question.Text, expectedQuestion);
    EXPECT_EQ(ReadBytes(folder_ / "out.hex"), sorted);
    EXPECT_EQ(form_.StatusText(), Q(folder_ / "out.hex") + " sorted!");
    EXPECT_FALSE(form_.UnsortedList);
    EXPECT_FALSE(form_.SortedList);
    EXPECT_EQ(ReadBytes(folder_ / "in.hex"), input);

    // A cancelled save after Yes leaves the sorted lines, as for any sort.
    Open(folder_ / "in.hex");
    Click(form_.btnSave, {QuestionBox(question, TAnswer::Enter), Cancel("SaveDialog1")});
    EXPECT_EQ(form_.StatusText(), "Sorting Completed!");
    ASSERT_TRUE(form_.SortedList);
    EXPECT_EQ(Emitted(*form_.SortedList), sorted);
}

TEST_F(MainForm, LongPathStaysReadableInTheStatus)
{
    WriteBytes(folder_ / "in.hex", kUnsorted);
    const std::filesystem::path target = folder_ / (std::string(120, 'x') + "-firmware.hex");
    const QString full = Q(target) + " sorted!";
    auto* panel = form_.StatusBar1->findChild<QLabel*>();
    ASSERT_NE(panel, nullptr);
    Open(folder_ / "in.hex");
    // A short text shows whole.
    const QString ready = "Ready to sort: Click Sort & Save";
    ASSERT_LE(panel->fontMetrics().horizontalAdvance(ready), panel->contentsRect().width())
        << "no room for the text in " << QFontInfo(panel->font()).family().toStdString();
    EXPECT_EQ(panel->text(), ready);
    SortAndSave(target);
    EXPECT_EQ(form_.StatusText(), full);
    EXPECT_EQ(panel->toolTip(), full);
    EXPECT_EQ(panel->accessibleName(), full);
    const QString shown = panel->text();
    EXPECT_LE(panel->fontMetrics().horizontalAdvance(shown), panel->contentsRect().width()) << shown.toStdString();
    EXPECT_TRUE(shown.startsWith(Q(folder_.Path()).left(4))) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith("-firmware.hex sorted!")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
}

TEST_F(MainForm, SaveFailureKeepsTheListsAndTheEarlierFile)
{
    WriteBytes(folder_ / "in.hex", kUnsorted);
    Open(folder_ / "in.hex");
    const std::filesystem::path target = folder_ / "gone" / "out.hex";
    TBoxSeen box;
    Click(form_.btnSave, {Choose("SaveDialog1", target), ErrorBox(box)});
    EXPECT_EQ(box.Text, "Cannot create file " + Q(target) + ".");
    EXPECT_EQ(form_.StatusText(), "Sorting Completed!");
    ASSERT_TRUE(form_.UnsortedList && form_.SortedList);
    EXPECT_EQ(Emitted(*form_.SortedList), kSorted);

    // Still usable: the next save goes through.
    SortAndSave(folder_ / "out.hex");
    EXPECT_EQ(ReadBytes(folder_ / "out.hex"), kSorted);
}

TEST_F(MainForm, WritesTheBytesHexsortWrites)
{
    struct TCase {
        const char* Name;
        std::string Input;
        std::string Output;
    };
    const auto large = LargeFileAndSorted();
    const TCase cases[] = {
        {"real compiler output", ReadBytes(TESTS_DATA_DIR "/blink.ihx"), ReadBytes(TESTS_DATA_DIR "/blink.sorted.hex")},
        {"empty file", "", "\r\n\r\n"},
        {"last line without a line end", ":00000001FF", ":00000001FF\r\n:00000001FF\r\n"},
        {"text after a NUL is padding", ":00000001FF\r\n\0\0\0"s, ":00000001FF\r\n:00000001FF\r\n"},
        {"more than a MiB", large.first, large.second},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteBytes(folder_ / "in.hex", c.Input);
        Open(folder_ / "in.hex");
        // Saving over the opened file replaces it.
        SortAndSave(folder_ / "in.hex");
        const auto size = std::filesystem::file_size(folder_ / "in.hex");
        EXPECT_EQ(size, c.Output.size());
        if (size == c.Output.size()) {
            EXPECT_EQ(ReadBytes(folder_ / "in.hex"), c.Output);
        }
        EXPECT_EQ(ListingAfterReplacing(folder_), "in.hex;");
    }
}

TEST_F(MainForm, DialogsStartWhereTheFileIs)
{
    std::filesystem::create_directories(folder_ / "a");
    std::filesystem::create_directories(folder_ / "b");
    WriteBytes(folder_ / "a" / "in.hex", kUnsorted);

    // Before any file, the working folder.
    Click(form_.btnOpen, {StartsIn(FirstFolder().toStdString(), Choose("OpenDialog1", folder_ / "a" / "in.hex"))});
    // Saving starts in the opened file's folder, with no name filled in.
    Click(form_.btnSave, {StartsIn(folder_ / "a", Choose("SaveDialog1", folder_ / "b" / "out.hex"))});
    ASSERT_EQ(ReadBytes(folder_ / "b" / "out.hex"), kSorted);
    // Opening starts where the last file was saved.
    Click(form_.btnOpen, {StartsIn(folder_ / "b", Choose("OpenDialog1", folder_ / "a" / "in.hex"))});
    // The name typed last time is not offered again: one Return must not
    // overwrite that other file.
    Click(form_.btnSave, {StartsIn(folder_ / "a", Cancel("SaveDialog1"))});
    Click(form_.btnOpen, {StartsIn(folder_ / "a", Cancel("OpenDialog1"))});
}

// Return in a dialog whose name field is empty takes no file: not the file
// opened or saved the last time the dialog showed the same folder, which
// would be opened again, or written over without a question.
TEST_F(MainForm, EmptyNameTakesNoFileFromTheLastTime)
{
    WriteBytes(folder_ / "in.hex", kUnsorted);
    WriteBytes(folder_ / "other.hex", "an earlier version");
    const TModalScript::TStep returnTakesNothing = [](QWidget* modal) {
        QTest::keyClick(modal, Qt::Key_Return);
        EXPECT_TRUE(modal->isVisible()) << modal->objectName().toStdString() << " took a file with no name typed";
        qobject_cast<QDialog*>(modal)->reject();
    };
    Open(folder_ / "in.hex");
    SortAndSave(folder_ / "other.hex");
    WriteBytes(folder_ / "other.hex", "not to be written over");
    Open(folder_ / "in.hex");
    Click(form_.btnSave, {returnTakesNothing});
    EXPECT_EQ(ReadBytes(folder_ / "other.hex"), "not to be written over");
    EXPECT_EQ(form_.StatusText(), "Sorting Completed!");
    Click(form_.btnOpen, {returnTakesNothing});
    EXPECT_EQ(form_.StatusText(), "Open Unsorted Intel Hex Files");
}

TEST(FirstFolder, IsTheWorkingFolderOrHomeWhenStartedAtTheRoot)
{
    const QString working = QDir::currentPath();
    EXPECT_EQ(FirstFolder(), working);
    ASSERT_TRUE(QDir::setCurrent(QDir::rootPath()));
    EXPECT_EQ(FirstFolder(), QDir::homePath());
    ASSERT_TRUE(QDir::setCurrent(working));
}

TEST_F(MainForm, DroppedFileOpensAsIfChosen)
{
    // The source offers a move first: the drop must still be a copy, so that
    // the source never deletes the file.
    const auto drop = [this](const std::variant<std::filesystem::path, QUrl>& file) {
        QMimeData data;
        data.setUrls({std::holds_alternative<QUrl>(file)
                          ? std::get<QUrl>(file)
                          : QUrl::fromLocalFile(Q(std::get<std::filesystem::path>(file)))});
        const Qt::DropActions offered = Qt::MoveAction | Qt::CopyAction;
        QDragEnterEvent enter(QPoint(10, 10), offered, &data, Qt::LeftButton, Qt::NoModifier);
        enter.setDropAction(Qt::MoveAction);
        QApplication::sendEvent(&form_, &enter);
        EXPECT_TRUE(enter.isAccepted());
        EXPECT_EQ(enter.dropAction(), Qt::CopyAction);
        QDragMoveEvent move(QPoint(12, 12), offered, &data, Qt::LeftButton, Qt::NoModifier);
        move.setDropAction(Qt::MoveAction);
        QApplication::sendEvent(&form_, &move);
        EXPECT_TRUE(move.isAccepted());
        EXPECT_EQ(move.dropAction(), Qt::CopyAction);
        QDropEvent dropped(QPointF(12, 12), offered, &data, Qt::LeftButton, Qt::NoModifier);
        dropped.setDropAction(Qt::MoveAction);
        QApplication::sendEvent(&form_, &dropped);
        EXPECT_TRUE(dropped.isAccepted());
        EXPECT_EQ(dropped.dropAction(), Qt::CopyAction);
    };

    WriteBytes(folder_ / "in.hex", kUnsorted);
    {
        TModalScript noBox({}); // an error box would be closed and counted
        drop(folder_ / "in.hex");
        WaitFor("the dropped file to open", [&] { return form_.btnSave->isEnabled() || noBox.Unexpected() > 0; });
        EXPECT_TRUE(noBox.Done());
    }
    EXPECT_EQ(form_.StatusText(), "Ready to sort: Click Sort & Save");
    ASSERT_TRUE(form_.UnsortedList);
    EXPECT_EQ(form_.UnsortedList->Lines().size(), 3U);

    TBoxSeen box;
    {
        TModalScript script({ErrorBox(box)});
        drop(folder_ / "missing.hex");
        WaitFor("the error box for a dropped missing file", [&script] { return script.Over(); });
        EXPECT_TRUE(script.Done());
    }
    EXPECT_EQ(box.Text, "Cannot open file " + Q(folder_ / "missing.hex") + ".");
    EXPECT_EQ(form_.StatusText(), "Open Unsorted Intel Hex Files");
    EXPECT_FALSE(form_.UnsortedList);

    QMimeData text;
    text.setText("not a file");
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form_, &enter);
    EXPECT_FALSE(enter.isAccepted());

    // A name outside any one code page opens too.
    WriteBytes(UnicodeName(folder_.Path()), ":00000001FF\r\n");
    {
        TModalScript noBox({}); // an error box would be closed and counted
        drop(QUrl::fromLocalFile(Q(folder_.Path()) + "/" + kUnicodeName));
        WaitFor("the name outside the code page to open", [&] {
            return (form_.UnsortedList && form_.UnsortedList->Lines().size() == 1) || noBox.Unexpected() > 0;
        });
        EXPECT_TRUE(noBox.Done());
    }
    if (!kNamesAreBytes) {
        return;
    }

    // Where names are bytes, a name that is not valid UTF-8 (Latin-1 "cafe"
    // with an acute e) is opened by its bytes; where it is shown, it reads
    // with U+FFFD.
    const QUrl latin1 = QUrl::fromEncoded(QUrl::fromLocalFile(Q(folder_.Path())).toEncoded() + "/caf%E9.hex");
    WriteBytes(folder_.Path() / "caf\xE9.hex", kUnsorted);
    {
        TModalScript noBox({}); // an error box would be closed and counted
        drop(latin1);
        WaitFor("the Latin-1 name to open", [&] {
            return (form_.UnsortedList && form_.UnsortedList->Lines().size() == 3) || noBox.Unexpected() > 0;
        });
        EXPECT_TRUE(noBox.Done());
    }
    EXPECT_EQ(form_.UnsortedList->Lines().size(), 3U);
    std::filesystem::remove(folder_.Path() / "caf\xE9.hex");
    {
        TModalScript script({ErrorBox(box)});
        drop(latin1);
        WaitFor("the error box for a missing Latin-1 name", [&script] { return script.Over(); });
        EXPECT_TRUE(script.Done());
    }
    EXPECT_EQ(box.Text, "Cannot open file " + Q(folder_.Path()) + "/caf\uFFFD.hex.");
}

TEST_F(MainForm, NamesOutsideTheCodePageOpenAndSave)
{
    WriteBytes(UnicodeName(folder_.Path()), kUnsorted);
    Open(UnicodeName(folder_.Path()));
    ASSERT_TRUE(form_.UnsortedList) << "not opened";
    const std::filesystem::path target = folder_.Path() / std::filesystem::path(u"\u65E5\u672C-sorted.hex");
    SortAndSave(target);
    EXPECT_EQ(form_.StatusText(), Q(target) + " sorted!");
    EXPECT_EQ(ReadBytes(target), kSorted);
}

TEST_F(MainForm, DesktopOpensAFileAsIfChosen)
{
    TDesktopService desktop(form_);
    WriteBytes(folder_ / "in.hex", kUnsorted);
    // Not a local file: nothing happens; then the first local file is opened.
    {
        TModalScript noBox({}); // an error box would be closed and counted
        desktop.Open({"https://example.invalid/a.hex", QUrl::fromLocalFile(Q(folder_ / "in.hex")).toString()}, {});
        WaitFor("the file to open", [&] { return form_.btnSave->isEnabled() || noBox.Unexpected() > 0; });
        EXPECT_TRUE(noBox.Done());
    }
    EXPECT_EQ(form_.StatusText(), "Ready to sort: Click Sort & Save");
    ASSERT_TRUE(form_.UnsortedList);
    EXPECT_EQ(form_.UnsortedList->Lines().size(), 3U);

    // A name outside any one code page opens too.
    WriteBytes(UnicodeName(folder_.Path()), ":00000001FF\r\n:00000001FF\r\n");
    {
        TModalScript noBox({}); // an error box would be closed and counted
        desktop.Open({QUrl::fromLocalFile(Q(folder_.Path()) + "/" + kUnicodeName).toString()}, {});
        WaitFor("the name outside the code page to open", [&] {
            return (form_.UnsortedList && form_.UnsortedList->Lines().size() == 2) || noBox.Unexpected() > 0;
        });
        EXPECT_TRUE(noBox.Done());
    }
    if (!kNamesAreBytes) {
        return;
    }

    // Where names are bytes, a name that is not valid UTF-8 comes
    // percent-encoded, and opens by its bytes.
    WriteBytes(folder_.Path() / "caf\xE9.hex", ":00000001FF\r\n");
    TModalScript noBox({}); // an error box would be closed and counted
    desktop.Open({QString::fromLatin1(QUrl::fromLocalFile(Q(folder_.Path())).toEncoded() + "/caf%E9.hex")}, {});
    WaitFor("the Latin-1 name to open",
            [&] { return (form_.UnsortedList && form_.UnsortedList->Lines().size() == 1) || noBox.Unexpected() > 0; });
    EXPECT_TRUE(noBox.Done());
}

TEST_F(MainForm, AboutBoxShowsItsTextsFreshEachTime)
{
    const QString description = "This program was built to help my friend\n"
                                "to sort Intel Hex file generated by some compiler.";
    Click(form_.Button1, {AboutBox([&](TfrmAbout* about) {
              EXPECT_EQ(about->objectName(), "frmAbout");
              EXPECT_EQ(about->windowTitle(), "About Tavrolin");
              // 269 x 176, or just wide enough for the widest label.
              const int frame = about->frameGeometry().width() - about->width();
              int needed = 269;
              for (const QLabel* label : {about->Label1, about->Label2, about->Label3, about->Label4}) {
                  needed = std::max(needed, label->geometry().right() + 1 + 8 + frame);
              }
              EXPECT_EQ(about->frameGeometry().width(), needed);
              EXPECT_EQ(about->frameGeometry().height(), 176);
              EXPECT_EQ(about->Label1->text(), "Tavrolin");
              EXPECT_EQ(about->Label2->text(), "Version " TAVROLIN_VERSION_TEXT);
              EXPECT_EQ(about->Label3->text(), description);
              EXPECT_EQ(about->Label4->text(), "Free to use.");
              EXPECT_EQ(about->btnOK->text(), "&OK");
              EXPECT_EQ(about->Label3->pos(), QPoint(26, 52));
              QTest::mouseDClick(about->Label3, Qt::LeftButton);
              EXPECT_EQ(about->Label3->text(), "XO XO XO XO XO XO");
          })});
    Click(form_.Button1, {AboutBox([&](TfrmAbout* about) { EXPECT_EQ(about->Label3->text(), description); })});
}

// Run at scale 1, 1.5 and 2 (QT_SCALE_FACTOR) by the test list.
TEST_F(MainForm, AboutBoxShowsEveryTextWhole)
{
    Click(form_.Button1, {AboutBox([this](TfrmAbout* about) {
              for (const QLabel* label : {about->Label1, about->Label2, about->Label3, about->Label4}) {
                  SCOPED_TRACE(label->objectName().toStdString());
                  const QFontMetrics metrics(label->font());
                  // Every line of the text within the label, the label within the box.
                  for (const QString& line : label->text().split(u'\n')) {
                      EXPECT_LE(metrics.horizontalAdvance(line), label->contentsRect().width()) << line.toStdString();
                  }
                  // The last line needs its height, not a whole line's spacing.
                  const auto lines = static_cast<int>(label->text().count(u'\n'));
                  EXPECT_LE(metrics.lineSpacing() * lines + metrics.height(), label->height() + 1);
                  EXPECT_TRUE(about->rect().contains(label->geometry())) << about->width() << " wide";
              }
              EXPECT_TRUE(about->rect().contains(about->btnOK->geometry()));
              // Centred over the main window, whatever width it took.
              const QPoint off = about->frameGeometry().center() - form_.frameGeometry().center();
              EXPECT_LE(off.manhattanLength(), 2) << off.x() << ", " << off.y();
          })});
}

TEST_F(MainForm, EnterPressesTheFocusedButton)
{
    for (const auto key : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(key == Qt::Key_Return ? "Return" : "Enter");
        {
            TModalScript script({Cancel("OpenDialog1")});
            form_.btnOpen->setFocus();
            QTest::keyClick(form_.btnOpen, key);
            EXPECT_TRUE(script.Done());
        }
        {
            TModalScript script({AboutBox()});
            form_.Button1->setFocus();
            QTest::keyClick(form_.Button1, key);
            EXPECT_TRUE(script.Done());
        }
    }
    // A disabled button takes no key.
    TModalScript script({});
    QTest::keyClick(form_.btnSave, Qt::Key_Return);
    EXPECT_TRUE(script.Done());
}

TEST_F(MainForm, ContextMenuOpensTheAboutBoxBeforeTheMenu)
{
    for (const auto reason : {QContextMenuEvent::Mouse, QContextMenuEvent::Keyboard}) {
        SCOPED_TRACE(reason == QContextMenuEvent::Mouse ? "right-click on a button" : "menu key");
        bool menuShownDuringBox = true;
        {
            TModalScript script({AboutBox([&](TfrmAbout*) { menuShownDuringBox = form_.PopupMenu1->isVisible(); })});
            QContextMenuEvent event(reason, QPoint(5, 5), form_.btnOpen->mapToGlobal(QPoint(5, 5)));
            QApplication::sendEvent(form_.btnOpen, &event);
            EXPECT_TRUE(script.Done());
        }
        EXPECT_FALSE(menuShownDuringBox);
        WaitFor("the context menu", [this] { return form_.PopupMenu1->isVisible(); });

        // The menu's one item opens the box once more.
        TModalScript script({AboutBox()});
        form_.About1->trigger();
        EXPECT_TRUE(script.Done());
        form_.PopupMenu1->hide();
    }
}

TEST_F(MainForm, WritesNothingButTheChosenFile)
{
    WriteBytes(folder_ / "in.hex", kUnsorted);
    {
        TMainForm other;
        other.show();
        TModalScript script({Choose("OpenDialog1", folder_ / "in.hex"), Choose("SaveDialog1", folder_ / "out.hex")});
        QTest::mouseClick(other.btnOpen, Qt::LeftButton);
        QTest::mouseClick(other.btnSave, Qt::LeftButton);
        EXPECT_TRUE(script.Done());
    }
    std::vector<std::string> stored;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(TestHome())) {
        if (entry.is_regular_file()) {
            stored.push_back(entry.path().string());
        }
    }
    EXPECT_EQ(stored, std::vector<std::string>{});
    EXPECT_EQ(folder_.Listing(), "in.hex;out.hex;");
}

TEST(ErrorBoxText, AddsAFullStopAfterCharactersThatSortAfterIt)
{
    const std::pair<QString, QString> cases[] = {
        {"Cannot open file /a/b.hex", "Cannot open file /a/b.hex."},
        {"ends with a stop.", "ends with a stop."},
        {"ends with a bracket)", "ends with a bracket)"},
        {"ends with a slash/", "ends with a slash/."},
        {"", ""},
    };
    for (const auto& [message, text] : cases) {
        EXPECT_EQ(ErrorBoxText(message), text);
    }
}

TEST(ApplicationTitle, IsTheProgramFileNameWithLowerCaseAfterItsFirstLetter)
{
    EXPECT_EQ(ApplicationTitle(), "gui_tests");
}

} // namespace
