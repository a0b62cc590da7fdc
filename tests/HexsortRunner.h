#pragma once

// Runs the real hexsort program, as a build script would.

#include "tests/TempFolder.h"

#include <cstdlib>
#include <string>

#include <sys/wait.h>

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
    const std::string command = "cd '" + folder.Path().string() + "' && " + prefix + "'" HEXSORT_PATH "' " + arguments +
                                " <.stdin >.stdout 2>.stderr";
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

