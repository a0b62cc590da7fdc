// SPDX-License-Identifier: MIT
#include "ui/ErrorBox.h"

#include "textfile/TextFile.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QLabel>
#include <QMessageBox>
#include <QString>
#include <QWidget>

#include <exception>
#include <new>

namespace tavrolin {

QString ApplicationTitle()
{
    QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName();
    // With no dot indexOf gives -1, for which left returns the whole name: "TAVROLIN" becomes
    // "Tavrolin", as does "TAVROLIN.exe".
    name = name.left(name.indexOf(u'.'));
    if (name.isEmpty()) {
        return name;
    }
    return name.left(1) + name.mid(1).toLower();
}

QString ErrorBoxText(const QString& message)
{
    if (!message.isEmpty() && message.back() > u'.') {
        return message + u'.';
    }
    return message;
}

void ShowErrorBox(QWidget* parent, const QString& message, const QString& explanation)
{
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(), ErrorBoxText(message), QMessageBox::Ok, parent);
    box.setObjectName(QStringLiteral("ErrorBox"));
    box.setTextFormat(Qt::PlainText);
    if (!explanation.isEmpty()) {
        // Set before the lookup below, because Qt creates this label only when it is given text.
        box.setInformativeText(ErrorBoxText(explanation));
        // Plain text like the message: the explanation names the file.
        if (auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel"))) {
            label->setTextFormat(Qt::PlainText);
        }
    }
    box.exec();
}

void RunHandler(QWidget* parent, const std::function<void()>& work) noexcept
{
    // Inner handlers show the box, and the outer one catches what that throws, since an exception
    // leaving a noexcept function terminates the program.
    try {
        try {
            work();
        } catch (const std::bad_alloc&) {
            ShowErrorBox(parent, QStringLiteral("Out of memory"));
        } catch (const TExplainedError& error) {
            // This handler has to precede the one for std::exception, which would match too and
            // drop the explanation.
            ShowErrorBox(parent, QString::fromLocal8Bit(error.what()), QString::fromLocal8Bit(error.Explanation()));
        } catch (const TFileError& error) {
            ShowErrorBox(parent, QString::fromLocal8Bit(error.what()), QString::fromLocal8Bit(error.Reason()));
        } catch (const std::exception& error) {
            ShowErrorBox(parent, QString::fromLocal8Bit(error.what()));
        } catch (...) {
            ShowErrorBox(parent, QStringLiteral("Unknown error"));
        }
    } catch (...) {
        // Showing the box itself failed; the event loop must still not see it.
    }
}

} // namespace tavrolin
