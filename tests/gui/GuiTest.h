#pragma once

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <utility>

// Failure messages show a QString as its text.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}

// The home folder the GUI tests run with.
const std::filesystem::path& TestHome();

// Answers the modal windows that open while it lives, one step for each, in
// order. A modal window that opens when no step is left is closed and counted.
class TModalScript {
public:
    using TStep = std::function<void(QWidget*)>;

    explicit TModalScript(std::initializer_list<TStep> steps) : steps_(steps)
    {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }

    // Every step has been taken and no modal window opened unasked.
    [[nodiscard]] bool Done() const { return steps_.empty() && unexpected_ == 0; }
    [[nodiscard]] int Unexpected() const { return unexpected_; }

private:
    void Poll()
    {
        if (current_ && current_->isVisible()) {
            return;
        }
        QWidget* modal = QApplication::activeModalWidget();
        if (modal == nullptr || !modal->isVisible()) {
            return;
        }
        current_ = modal;
        if (steps_.empty()) {
            ++unexpected_;
            if (auto* dialog = qobject_cast<QDialog*>(modal)) {
                dialog->reject();
            } else {
                modal->close();
            }
            return;
        }
        TStep step = std::move(steps_.front());
        steps_.pop_front();
        step(modal);
    }

    std::deque<TStep> steps_;
    QTimer timer_;
    QPointer<QWidget> current_;
    int unexpected_ = 0;
};
