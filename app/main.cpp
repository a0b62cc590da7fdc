#include "tavrolin/version.h"
#include "ui/DesktopService.h"
#include "ui/FormLook.h"
#include "ui/MainUnit.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <filesystem>
#include <cstring>

namespace {

void Describe(QCommandLineParser& parser)
{
    parser.setApplicationDescription(QStringLiteral(TAVROLIN_DESCRIPTION));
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
        for (const char* option : {"-h", "-?", "--help", "--help-all", "-v", "--version"}) {
            if (std::strcmp(argv[i], option) == 0) {
                return true;
            }
        }
    }
    return false;
}

// The first file named on the command line, by its bytes (a name need not be
// valid text); Qt's own options are gone from argv by now.
const char* FirstFile(int argc, char** argv)
{
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        if (!optionsEnded && std::strcmp(argv[i], "--") == 0) {
            optionsEnded = true;
        } else if (optionsEnded || argv[i][0] != '-') {
            return argv[i];
        }
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    // Past a file size limit a save fails and keeps the earlier file, rather
    // than the program being killed mid-write.
    std::signal(SIGXFSZ, SIG_IGN);

    if (AsksForText(argc, argv)) {
        QCoreApplication core(argc, argv);
        QCoreApplication::setApplicationVersion(QStringLiteral(TAVROLIN_VERSION));
        QCommandLineParser parser;
        Describe(parser);
        parser.process(core); // prints the text and ends the program
        return 0;
    }

    KeepNoSettings();
    StartNoSessionBus();
    QApplication application(argc, argv);
    SetUpApplication();
    QCommandLineParser parser;
    Describe(parser);
    parser.process(application);

    TMainForm MainForm;
    auto* desktop = new TDesktopService(MainForm); // owned by the window
    desktop->Register();
    MainForm.show();
    if (const char* file = FirstFile(argc, argv); file != nullptr && !parser.positionalArguments().isEmpty()) {
        MainForm.OpenFileLater(std::filesystem::path(file), QFile::decodeName(file));
    }
    return QApplication::exec();
}
