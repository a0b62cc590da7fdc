// SPDX-License-Identifier: MIT
#include "tavrolin/version.h"
#include "textfile/AtomicFile.h"
#include "ui/DesktopService.h"
#include "ui/FormLook.h"
#include "ui/MainUnit.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>

#include <cstring>

namespace {

// Both paths through main call this, so the help printed without a window and the options the
// window program accepts cannot drift apart.
void Describe(QCommandLineParser& parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Puts the records of an Intel HEX file in ascending order of their load address."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("FILE"),
                                 QStringLiteral("An Intel HEX file to open at once, as Open would."),
                                 QStringLiteral("[FILE]"));
}

// --help and --version answer on standard output, with no window system needed.
bool AsksForText(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        // Whole arguments are compared, so a combined form such as -hv is not caught here and
        // reaches the parser only after QApplication exists.
        for (const char* option : {"-h", "-?", "--help", "--help-all", "-v", "--version"}) {
            if (std::strcmp(argv[i], option) == 0) {
                return true;
            }
        }
    }
    return false;
}

} // namespace

int main(int argc, char** argv)
{
    tavrolin::FailWritesPastFileSizeLimit();

    if (AsksForText(argc, argv)) {
        QCoreApplication core(argc, argv);
        // The parser reads the version from the application when it prints --version, so it must
        // be set before process().
        QCoreApplication::setApplicationVersion(QStringLiteral(TAVROLIN_VERSION));
        QCommandLineParser parser;
        Describe(parser);
        parser.process(core); // prints the text and ends the program
        return 0;
    }

    tavrolin::KeepNoSettings();
    tavrolin::StartNoSessionBus();
    QApplication application(argc, argv);
    tavrolin::SetUpApplication();
    QCommandLineParser parser;
    Describe(parser);
    // An unknown option ends the program here with an error, before the window is built.
    parser.process(application);

    // Declared after application, so it is destroyed first, as Qt requires of widgets.
    tavrolin::TMainForm MainForm;
    auto* desktop = new tavrolin::TDesktopService(MainForm); // owned by the window
    desktop->Register();
    MainForm.show();
    // The path comes from the raw argv, while the parser confirms that a positional argument was
    // given.
    if (const auto file = tavrolin::CommandLineFile(argc, argv); file && !parser.positionalArguments().isEmpty()) {
        MainForm.OpenFileLater(file->Path, file->Name);
    }
    return QApplication::exec();
}
