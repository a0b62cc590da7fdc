// SPDX-License-Identifier: MIT
#pragma once

// Runs the real hexsort program, as a build script would.

#include "tests/support/TempFolder.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cerrno>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

// The program under test: the one built beside the tests, or the command
// TAVROLIN_TEST_HEXSORT names (hexsort.exe under wine, through a script that
// makes its messages read as the POSIX build's would).
inline const char* HexsortPath()
{
    const char* other = std::getenv("TAVROLIN_TEST_HEXSORT");
    return other != nullptr && *other != '\0' ? other : HEXSORT_PATH;
}

struct TRun {
    int Status = -1;
    std::string Out;
    std::string Err;
};

// Runs hexsort in folder with the given arguments and standard input; prefix
// goes before it on the shell's command line ("ulimit -f 8;", say).
inline TRun Hexsort(const TTempFolder& folder, const std::string& arguments, const std::string& input = "",
                    const std::string& prefix = "")
{
    WriteBytes(folder / ".stdin", input);
    const std::string command = "cd '" + folder.Path().string() + "' && " + prefix + "'" + HexsortPath() + "' " +
                                arguments + " <.stdin >.stdout 2>.stderr";
    const int status = std::system(command.c_str());
    TRun run;
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Out = ReadBytes(folder / ".stdout");
    run.Err = ReadBytes(folder / ".stderr");
    std::filesystem::remove(folder / ".stdin");
    std::filesystem::remove(folder / ".stdout");
    std::filesystem::remove(folder / ".stderr");
    return run;
}

// Runs hexsort in folder with the given descriptors as its standard input and
// output; its standard error is captured. setup runs in the child before the
// program starts (to set a limit, say). It waits for the program to end,
// however long that takes: a run that never ends is the test's time limit's.
inline TRun HexsortOn(const TTempFolder& folder, std::vector<std::string> arguments, int in, int out,
                      const std::function<void()>& setup = {})
{
    const std::string errPath = (folder / ".stderr").string();
    std::vector<char*> argv{const_cast<char*>("hexsort")};
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (::chdir(folder.Path().c_str()) != 0 || err < 0 || ::dup2(in, 0) < 0 || ::dup2(out, 1) < 0 ||
            ::dup2(err, 2) < 0) {
            ::_exit(127);
        }
        ::signal(SIGPIPE, SIG_DFL);
        if (setup) {
            setup();
        }
        ::execv(HexsortPath(), argv.data());
        ::_exit(127);
    }
    TRun run;
    if (child < 0) {
        return run;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Err = ReadBytes(folder / ".stderr");
    std::filesystem::remove(folder / ".stderr");
    return run;
}

// Starts HEXSORT_PATH with arguments in a child process, every signal at its
// default but those in ignored; its standard error goes to errPath when one
// is given.
inline pid_t StartHexsort(std::vector<std::string> arguments, std::initializer_list<int> ignored = {},
                          const std::string& errPath = {})
{
    std::vector<char*> argv{const_cast<char*>("hexsort")};
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    // A pipe whose end the child holds until exec closes it: the caller goes
    // on once the program has taken the child's place.
    int started[2];
    if (::pipe2(started, O_CLOEXEC) != 0) {
        return -1;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(started[0]);
        for (const int each : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) {
            ::signal(each, SIG_DFL);
        }
        for (const int each : ignored) {
            ::signal(each, SIG_IGN);
        }
        if (!errPath.empty()) {
            const int err = ::open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (err < 0 || ::dup2(err, 2) < 0) {
                ::_exit(127);
            }
        }
        ::execv(HEXSORT_PATH, argv.data());
        ::_exit(127);
    }
    ::close(started[1]);
    char byte = 0;
    while (::read(started[0], &byte, 1) < 0 && errno == EINTR) {
    }
    ::close(started[0]);
    return child;
}

// Catches a running child at a moment of its work that only its traces
// show (a file it has made, how far it has written): stops it again and
// again, each time asking reached while it stands still, until the answer is
// yes. Then it returns true and leaves the child stopped, for the caller to
// kill or signal and continue. A child that ends first gives false, with its
// wait status in status. Nothing depends on how fast the child runs: a
// moment it passes between two looks is seen at the next as a later one.
inline bool StopWhen(pid_t child, const std::function<bool()>& reached, int& status)
{
    for (;;) {
        ::kill(child, SIGSTOP);
        while (::waitpid(child, &status, WUNTRACED) < 0 && errno == EINTR) {
        }
        if (!WIFSTOPPED(status)) {
            return false;
        }
        if (reached()) {
            return true;
        }
        ::kill(child, SIGCONT);
        // Room for the child to get on with its work before the next look.
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
}

// The size of the temporary file hexsort writes in folder while it replaces
// name (".NAME.XXXXXXXX.tmp"), or nothing while there is none.
inline std::optional<std::uintmax_t> TemporaryFileSize(const TTempFolder& folder, const std::string& name)
{
    for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
        const std::string file = entry.path().filename().string();
        if (file.starts_with("." + name + ".") && file.ends_with(".tmp")) {
            return entry.file_size();
        }
    }
    return std::nullopt;
}
