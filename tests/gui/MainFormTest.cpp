#include "tests/TempFolder.h"
#include "tests/gui/GuiTest.h"
#include "ui/Application.h"
#include "ui/DesktopService.h"
#include "ui/MainUnit.h"
#include "ui/about.h"

#include <QAbstractButton>
#include <QAction>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QStatusBar>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

using namespace std::string_literals;

namespace {

const std::string kUnsorted = ":0300300002337a1e\r\n:00000001ff\r\n:0400000001020304F2\r\n";
const std::string kSorted = ":0400000001020304F2\r\n:0300300002337a1E\r\n:00000001FF\r\n:00000001FF\r\n";

QString Q(const std::filesystem::path& path)
{
    return QString::fromStdString(path.string());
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
        seen.Critical = box->icon() == QMessageBox::Critical;
        seen.PlainText = box->textFormat() == Qt::PlainText;
        seen.Buttons = static_cast<int>(box->buttons().size());
        QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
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

class MainForm : public ::testing::Test {
protected:
    void SetUp() override
    {
        form_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&form_));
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
        const char* Filter;
    };
    for (const TDialog& d : {TDialog{form_.OpenDialog1, "OpenDialog1", "Intel 8 bit hex file (*.hex)"},
                             TDialog{form_.SaveDialog1, "SaveDialog1", "Intel 8 bit Hex File (*.hex)"}}) {
        SCOPED_TRACE(d.Name);
        EXPECT_EQ(form_.findChild<QFileDialog*>(d.Name), d.Dialog);
        EXPECT_EQ(d.Dialog->nameFilters(), QStringList{d.Filter});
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
    ASSERT_TRUE(form_.UnsortedList && form_.SortedList);
    EXPECT_EQ(form_.UnsortedList->size(), 3U);
    EXPECT_TRUE(form_.SortedList->empty());

    SortAndSave(folder_ / "out.hex");
    EXPECT_EQ(ReadBytes(folder_ / "out.hex"), kSorted);
    EXPECT_EQ(form_.StatusText(), Q(folder_ / "out.hex") + " sorted!");
    EXPECT_TRUE(form_.btnSave->isEnabled());
    EXPECT_FALSE(form_.UnsortedList);
    EXPECT_FALSE(form_.SortedList);

    // Saved: nothing is left to sort, so no dialog opens and nothing is written.
    Click(form_.btnSave, {});
    EXPECT_EQ(form_.StatusText(), "Click Open HEX file to be sorted!");
    EXPECT_EQ(folder_.Listing(), "in.hex;out.hex;");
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
    EXPECT_EQ(form_.SortedList->size(), 4U);

    // Sorting again after a cancel writes the records once, not twice.
    SortAndSave(folder_ / "out.hex");
    EXPECT_EQ(ReadBytes(folder_ / "out.hex"), kSorted);

    Open(folder_ / "in.hex");
    Click(form_.btnOpen, {Cancel("OpenDialog1")});
    EXPECT_EQ(form_.StatusText(), "Open Unsorted Intel Hex Files");
    EXPECT_TRUE(form_.btnSave->isEnabled());
    ASSERT_TRUE(form_.UnsortedList);
    EXPECT_EQ(form_.UnsortedList->size(), 3U);
}

TEST_F(MainForm, OpenFailureShowsTheErrorAndLeavesNewEmptyLists)
{
    // A name holding markup must show as typed.
    const std::filesystem::path missing = folder_ / "<b>missing<b>.hex"; // no "/": a separator on Windows
    for (const bool loadedBefore : {false, true}) {
        SCOPED_TRACE(loadedBefore ? "after a file was loaded" : "with no file loaded");
        if (loadedBefore) {
            WriteBytes(folder_ / "in.hex", kUnsorted);
            Open(folder_ / "in.hex");
        }
        TBoxSeen box;
        Click(form_.btnOpen, {Choose("OpenDialog1", missing), ErrorBox(box)});
        EXPECT_EQ(box.Text, "Cannot open file " + Q(missing) + ".");
        EXPECT_EQ(box.Title, ApplicationTitle());
        EXPECT_TRUE(box.Critical);
        EXPECT_TRUE(box.PlainText);
        EXPECT_EQ(box.Buttons, 1);
        EXPECT_EQ(form_.StatusText(), "Open Unsorted Intel Hex Files");
        EXPECT_EQ(form_.btnSave->isEnabled(), loadedBefore);
        ASSERT_TRUE(form_.UnsortedList && form_.SortedList);
        EXPECT_TRUE(form_.UnsortedList->empty());
        EXPECT_TRUE(form_.SortedList->empty());
    }
}

TEST_F(MainForm, RefusedFileIsNotReportedAsSorted)
{
    struct TCase {
        const char* Name;
        std::string Bytes;
        QString Message;
    };
    const TCase cases[] = {
        {"bad field", ":00000001FF\r\n\r\n", "'$' is not a valid integer value."},
        {"data carried out of its segment", ":020000040800F2\r\n:0100000000FF\r\n",
         "Line 2 would move out of its extended address segment; this file cannot be sorted by 16-bit address."},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteBytes(folder_ / "bad.hex", c.Bytes);
        Open(folder_ / "bad.hex");
        TBoxSeen box;
        Click(form_.btnSave, {ErrorBox(box)});
        EXPECT_EQ(box.Text, c.Message);
        EXPECT_EQ(form_.StatusText(), "Ready to sort: Click Sort & Save");
        ASSERT_TRUE(form_.SortedList);
        EXPECT_TRUE(form_.SortedList->empty());
        EXPECT_EQ(folder_.Listing(), "bad.hex;");
    }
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
    EXPECT_EQ(form_.SortedList->size(), 4U);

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
    const TCase cases[] = {
        {"real compiler output", ReadBytes(TESTS_DATA_DIR "/blink.ihx"), ReadBytes(TESTS_DATA_DIR "/blink.sorted.hex")},
        {"empty file", "", "\r\n\r\n"},
        {"last line without a line end", ":00000001FF", ":00000001FF\r\n:00000001FF\r\n"},
        {"text after a NUL is padding", ":00000001FF\r\n\0\0\0"s, ":00000001FF\r\n:00000001FF\r\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteBytes(folder_ / "in.hex", c.Input);
        Open(folder_ / "in.hex");
        // Saving over the opened file replaces it.
        SortAndSave(folder_ / "in.hex");
        EXPECT_EQ(ReadBytes(folder_ / "in.hex"), c.Output);
        EXPECT_EQ(folder_.Listing(), "in.hex;");
    }
}

TEST_F(MainForm, DroppedFileOpensAsIfChosen)
{
    const auto drop = [this](const std::filesystem::path& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(Q(path))});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form_, &enter);
        EXPECT_TRUE(enter.isAccepted());
        QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&form_, &dropped);
    };

    WriteBytes(folder_ / "in.hex", kUnsorted);
    drop(folder_ / "in.hex");
    QTRY_VERIFY(form_.btnSave->isEnabled());
    EXPECT_EQ(form_.StatusText(), "Ready to sort: Click Sort & Save");
    ASSERT_TRUE(form_.UnsortedList);
    EXPECT_EQ(form_.UnsortedList->size(), 3U);

    TBoxSeen box;
    {
        TModalScript script({ErrorBox(box)});
        drop(folder_ / "missing.hex");
        QTRY_VERIFY(script.Done());
    }
    EXPECT_EQ(box.Text, "Cannot open file " + Q(folder_ / "missing.hex") + ".");
    EXPECT_EQ(form_.StatusText(), "Open Unsorted Intel Hex Files");
    EXPECT_TRUE(form_.UnsortedList->empty());

    QMimeData text;
    text.setText("not a file");
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &text, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&form_, &enter);
    EXPECT_FALSE(enter.isAccepted());
}

TEST_F(MainForm, DesktopOpensAFileAsIfChosen)
{
    TDesktopService desktop(form_);
    WriteBytes(folder_ / "in.hex", kUnsorted);
    // Not a local file: nothing happens; then the first local file is opened.
    desktop.Open({"https://example.invalid/a.hex", QUrl::fromLocalFile(Q(folder_ / "in.hex")).toString()}, {});
    QTRY_VERIFY(form_.btnSave->isEnabled());
    EXPECT_EQ(form_.StatusText(), "Ready to sort: Click Sort & Save");
    ASSERT_TRUE(form_.UnsortedList);
    EXPECT_EQ(form_.UnsortedList->size(), 3U);
}

TEST_F(MainForm, AboutBoxShowsItsTextsFreshEachTime)
{
    const QString description = "This program was built to help my friend\n"
                                "to sort Intel Hex file generated by some compiler.";
    Click(form_.Button1, {AboutBox([&](TfrmAbout* about) {
              EXPECT_EQ(about->objectName(), "frmAbout");
              EXPECT_EQ(about->windowTitle(), "About Tavrolin");
              EXPECT_EQ(about->frameGeometry().size(), QSize(269, 176));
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
        QTRY_VERIFY(form_.PopupMenu1->isVisible());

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
