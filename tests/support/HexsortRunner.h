// SPDX-License-Identifier: MIT
#pragma once

// Runs the real hexsort program, as a build script would.

#include "tests/support/TempFolder.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <functional>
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
// program starts (to set a limit, say). A run that has not ended after limit
// is killed and comes back with TimedOut set.
struct TTimedRun : TRun {
    bool TimedOut = false;
};
inline TTimedRun HexsortOn(const TTempFolder& folder, std::vector<std::string> arguments, int in, int out,
                           std::chrono::seconds limit = std::chrono::seconds(60),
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
    TTimedRun run;
    if (child < 0) {
        return run;
    }
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            run.TimedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.Err = ReadBytes(folder / ".stderr");
    std::filesystem::remove(folder / ".stderr");
    return run;
}
