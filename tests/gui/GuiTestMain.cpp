// SPDX-License-Identifier: MIT
// Runs the GUI tests inside one QApplication, with a home folder of their own
// so that a test can see whatever Qt would store for the user.

#include "tests/gui/GuiTest.h"
#include "tests/gui/LimitFileSize.h"
#include "ui/FileDialog.h"
#include "ui/FormLook.h"

#include <QApplication>
#include <QDir>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>

using tavrolin::KeepNoSettings;
using tavrolin::SetUpApplication;
using tavrolin::UseQtDialogsForTests;

namespace {
std::filesystem::path home;
}

const std::filesystem::path& TestHome()
{
    return home;
}

int main(int argc, char** argv)
{
    const QTemporaryDir made(QDir::tempPath() + QStringLiteral("/tavrolin-home-XXXXXX"));
    home = std::filesystem::path(made.path().toStdU16String());
    const QByteArray homeText = made.path().toUtf8();
    qputenv("HOME", homeText);
    qputenv("XDG_CONFIG_HOME", homeText + "/.config");
    qputenv("XDG_DATA_HOME", homeText + "/.local/share");
    qputenv("XDG_STATE_HOME", homeText + "/.local/state");
    // wine hands no QT_ variable on to a Windows program: the test list
    // passes those it sets as TAVROLIN_TEST_QT_... as well.
    const QByteArray prefix = "TAVROLIN_TEST_";
    for (const QString& entry : QProcessEnvironment::systemEnvironment().toStringList()) {
        const QByteArray variable = entry.toUtf8();
        const auto equals = variable.indexOf('=');
        if (variable.startsWith(prefix + "QT_") && equals > 0) {
            qputenv(variable.mid(prefix.size(), equals - prefix.size()), variable.mid(equals + 1));
        }
    }
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }

    // No test writes more than this: a save that runs away fails with an
    // error box instead of filling the disk.
    LimitFileSize(64L << 20);

    KeepNoSettings();
    QApplication application(argc, argv);
    SetUpApplication();
    UseQtDialogsForTests();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
