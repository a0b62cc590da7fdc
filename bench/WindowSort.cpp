// SPDX-License-Identifier: MIT
// Opens IN and saves it sorted to OUT through the window's own code, as a
// user does with Open and Sort & Save, each file dialog answered as soon as
// it shows: for timing the window against hexsort.
//   window_sort [--time] IN OUT
// --time writes on standard output three figures: the seconds from the press
// of Open to the end of Sort & Save, which leaves out the start of the process
// and of Qt; of those, the seconds the two file dialogs were showing, so that
// what is left is the window's own work (the read, the sort and the write);
// and the seconds from the press of Sort & Save to its end.
// Runs on Qt's offscreen platform unless QT_QPA_PLATFORM names another. Any
// message box (an error, the full-address question) ends it with its text
// and exit status 1.

#include "ui/FileDialog.h"
#include "ui/MainUnit.h"

#include <QApplication>
#include <QEvent>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <utility>

using tavrolin::TMainForm;
using tavrolin::UseQtDialogsForTests;

namespace {

class TAnswers final : public QObject {
public:
    using Clock = std::chrono::steady_clock;

    TAnswers(TMainForm& form, QString in, QString out) : form_(form), in_(std::move(in)), out_(std::move(out)) {}

    // The time the file dialogs were showing so far.
    [[nodiscard]] double DialogSeconds() const { return std::chrono::duration<double>(dialogs_).count(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        const bool dialogEvent = watched == form_.OpenDialog1 || watched == form_.SaveDialog1;
        if (dialogEvent && event->type() == QEvent::Hide && shown_) {
            dialogs_ += Clock::now() - *shown_;
            shown_.reset();
        }
        if (event->type() != QEvent::Show) {
            return false;
        }
        if (dialogEvent) {
            shown_ = Clock::now();
            auto* dialog = static_cast<QFileDialog*>(watched);
            const QString path = dialog == form_.OpenDialog1 ? in_ : out_;
            QTimer::singleShot(0, dialog, [dialog, path] {
                dialog->selectFile(path);
                QMetaObject::invokeMethod(dialog, "accept");
            });
        } else if (auto* box = qobject_cast<QMessageBox*>(watched)) {
            std::fprintf(stderr, "window_sort: %s\n", qUtf8Printable(box->text()));
            std::_Exit(1);
        }
        return false;
    }

private:
    TMainForm& form_;
    QString in_;
    QString out_;
    std::optional<Clock::time_point> shown_;
    Clock::duration dialogs_{};
};

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication application(argc, argv);
    const bool timed = argc == 4 && std::strcmp(argv[1], "--time") == 0;
    if (argc != 3 && !timed) {
        std::fprintf(stderr, "usage: window_sort [--time] IN OUT\n");
        return 2;
    }
    char** const paths = argv + (timed ? 2 : 1);
    UseQtDialogsForTests(); // the answers are typed into Qt's own dialogs
    TMainForm form;
    form.show();
    TAnswers answers(form, QString::fromLocal8Bit(paths[0]), QString::fromLocal8Bit(paths[1]));
    application.installEventFilter(&answers);
    const auto start = TAnswers::Clock::now();
    form.btnOpen->click();
    const auto opened = TAnswers::Clock::now();
    form.btnSave->click();
    const auto end = TAnswers::Clock::now();
    const std::chrono::duration<double> took = end - start;
    const std::chrono::duration<double> saving = end - opened;
    if (!form.StatusText().endsWith(QStringLiteral(" sorted!"))) {
        std::fprintf(stderr, "window_sort: %s\n", qUtf8Printable(form.StatusText()));
        return 1;
    }
    if (timed) {
        std::printf("%.4f %.4f %.4f\n", took.count(), answers.DialogSeconds(), saving.count());
    }
    return 0;
}
