// SPDX-License-Identifier: MIT
#pragma once

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QThread>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

// Failure messages show a QString as its text.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// The home folder the GUI tests run with.
const std::filesystem::path& TestHome();

// Processes events until ready() holds, however long that takes: the test's
// own time limit ends a wait that never ends. A wait that goes on for a while
// says once on standard error what it waits for, so that a test stopped by
// that limit shows where it stood.
inline void WaitFor(const char* what, const std::function<bool()>& ready)
{
    QElapsedTimer clock;
    clock.start();
    bool told = false;
    while (!ready()) {
        if (!told && clock.hasExpired(10'000)) {
            told = true;
            std::fprintf(stderr, "still waiting for %s\n", what);
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
}

// Answers the modal windows that open while it lives, one step for each, in
// order. A modal window that opens when no step is left is closed and counted.
// A step that fails, or returns with its window still open (every step ends by
// answering its window), fails the test at once: every window the script
// answered is closed, and so is every modal window that opens after, so that
// the code under test returns.
class TModalScript {
public:
    using TStep = std::function<void(QWidget*)>;

    explicit TModalScript(std::initializer_list<TStep> steps) : steps_(steps)
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }
    ~TModalScript() { CloseAll(); }
    TModalScript(const TModalScript&) = delete;
    TModalScript& operator=(const TModalScript&) = delete;

    // Every step has been taken, none failed, and no modal window opened unasked.
    [[nodiscard]] bool Done() const { return steps_.empty() && unexpected_ == 0 && !failed_; }
    [[nodiscard]] int Unexpected() const { return unexpected_; }
    // Every step has been taken, or one failed: nothing more will happen.
    [[nodiscard]] bool Over() const { return steps_.empty() || failed_; }

private:
    static int FailuresSoFar()
    {
        const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
        return test == nullptr ? 0 : test->result()->total_part_count();
    }

    static void Close(QWidget* modal)
    {
        if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject();
        } else {
            modal->close();
        }
    }

    void CloseAll()
    {
        for (auto it = answered_.rbegin(); it != answered_.rend(); ++it) {
            if (*it && (*it)->isVisible()) {
                Close(*it);
            }
        }
    }

    void Fail(const std::string& what)
    {
        failed_ = true;
        ADD_FAILURE() << "modal script step " << taken_ << ", on " << current_->metaObject()->className() << ' '
                      << current_->objectName().toStdString() << ": " << what;
        CloseAll();
    }

    void Poll()
    {
        if (current_ && current_->isVisible()) {
            return; // closed by Fail, or on its way out
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) {
            return;
        }
        current_ = modal;
        if (failed_) {
            Close(modal);
            return;
        }
        if (steps_.empty()) {
            ++unexpected_;
            Close(modal);
            return;
        }
        TStep step = std::move(steps_.front());
        steps_.pop_front();
        ++taken_;
        answered_.emplace_back(modal);
        const int failuresBefore = FailuresSoFar();
        step(modal);
        if (FailuresSoFar() != failuresBefore && current_) {
            Fail("the step failed (see above)");
        } else if (current_ && current_->isVisible()) {
            Fail("the step left its window open");
        }
    }

    std::deque<TStep> steps_;
    QTimer timer_;
    QPointer<QWidget> current_;
    std::vector<QPointer<QWidget>> answered_;
    int taken_ = 0;
    int unexpected_ = 0;
    bool failed_ = false;
};
