// Runs the GUI tests inside one QApplication, with a home folder of their own
// so that a test can see whatever Qt would store for the user.

#include "tests/gui/GuiTest.h"
#include "ui/FormLook.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>

#include <sys/resource.h>

namespace {
std::filesystem::path home;
}

const std::filesystem::path& TestHome()
{
    return home;
}

int main(int argc, char** argv)
{
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrolin-home-XXXXXX").string();
    home = ::mkdtemp(pattern.data());
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home / ".local/share").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home / ".local/state").c_str(), 1);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);

    // No test writes more than this: a save that runs away fails with an
    // error box instead of filling the disk.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit fileSize{64L << 20, 64L << 20};
    ::setrlimit(RLIMIT_FSIZE, &fileSize);

    KeepNoSettings();
    QApplication application(argc, argv);
    SetUpApplication();
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
    return result;
}
