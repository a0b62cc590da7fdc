// SPDX-License-Identifier: MIT
#pragma once

// hexsort's command line: what it asks for, read by CLI11 behind this
// header, so that the code that runs a request builds without the parser.

#include <string>
#include <vector>

namespace tavrolin {

// What one run of hexsort is asked to do.
struct THexsortOptions {
    // "-" for standard input. Several only for InPlace, Check and Lint,
    // which take each on its own.
    std::vector<std::string> Inputs{"-"};
    std::string Output = "-"; // "-" for standard output
    bool InPlace = false;
    bool Check = false;
    bool Lint = false;
    bool Strict = false; // sort only a file that Lint finds nothing in but the order
    bool FullAddress = false;
    bool Quiet = false;
};

// The command line, read: a run to make, a text to show, or a usage fault.
struct TCommandLine {
    enum class TAction { Run, Help, Version, Usage };
    TAction Action = TAction::Run;
    THexsortOptions Options;
    std::string Fault; // for Usage: the message, without the program's name
};

[[nodiscard]] TCommandLine ParseCommandLine(int argc, char** argv);

// The texts --help and --version show.
[[nodiscard]] std::string HelpText();
[[nodiscard]] std::string VersionText();

} // namespace tavrolin
