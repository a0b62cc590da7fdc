// SPDX-License-Identifier: MIT
#include "ui/Busy.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QObject>

#include <exception>
#include <thread>
#include <utility>

namespace tavrolin {

namespace {

// Written only before the worker starts and after it is joined, so work that calls RunBusy or
// IsBusy on the worker's thread reads a settled value.
bool gBusy = false;
std::function<void()> gHook;

// Swallows what a person does to the application while it is busy.
class TInputBlocker final : public QObject {
protected:
    bool eventFilter(QObject* /*watched*/, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
            return true;
        // A close event starts out accepted, so swallowing it alone would let the window close;
        // ignore() refuses it.
        case QEvent::Close:
            event->ignore();
            return true;
        // Painting, timers and the queued quit that ends the loop have to get through.
        default:
            return false;
        }
    }
};

} // namespace

bool IsBusy() noexcept
{
    return gBusy;
}

void SetBusyHookForTests(std::function<void()> hook)
{
    gHook = std::move(hook);
}

void RunBusy(const std::function<void()>& work)
{
    if (gBusy) {
        work();
        return;
    }
    TInputBlocker blocker;
    QCoreApplication::instance()->installEventFilter(&blocker);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    gBusy = true;
    std::exception_ptr failure;
    QEventLoop loop;
    std::thread worker([&work, &failure, &loop, hook = gHook] {
        // An exception leaving a thread's function would terminate the program, so failure carries
        // it to the waiting thread.
        try {
            if (hook) {
                hook();
            }
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        // Queued: the loop below takes it, however soon the work ends.
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    loop.exec();
    // The quit may arrive while the thread is still finishing; joining it here keeps the captured
    // locals alive until it ends.
    worker.join();
    // Input is let back in before the rethrow, so the caller can show an error box that answers.
    gBusy = false;
    QApplication::restoreOverrideCursor();
    QCoreApplication::instance()->removeEventFilter(&blocker);
    if (failure) {
        std::rethrow_exception(failure);
    }
}

} // namespace tavrolin
