// SPDX-License-Identifier: MIT
#include "hexsort/Options.h"

#include "tavrolin/version.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <optional>
#include <string_view>
#include <vector>

namespace tavrolin {

namespace {

constexpr const char* kBugAddress = "developers@tavrolin.invalid";
constexpr const char* kHomePage = "https://tavrolin.invalid/";

// A usage fault the parser lets through: an option given an empty value, as
// in --output= (which the parser would otherwise take to mean "the next
// argument is the value"). Arguments after "--" are names, not options.
std::optional<std::string> EmptyOptionValue(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument == "--") {
            break;
        }
        if (argument.size() > 3 && argument.substr(0, 2) == "--" && argument.back() == '=' &&
            argument.find('=') == argument.size() - 1) {
            return std::string(argument.substr(0, argument.size() - 1)) + ": the value is empty";
        }
    }
    return std::nullopt;
}

// What the parser left over: an option it does not know, or a second FILE.
// Only the first is named, so that a long list is not echoed back whole.
std::optional<std::string> Unexpected(const std::vector<std::string>& remaining)
{
    bool operands = false; // after "--", everything is a FILE
    for (const std::string& argument : remaining) {
        if (argument == "--" && !operands) {
            operands = true;
        } else if (!operands && argument.size() > 1 && argument[0] == '-') {
            return "unknown option '" + argument + "'";
        } else {
            return "extra operand '" + argument + "'";
        }
    }
    return std::nullopt;
}

// A rule between two options, declared to the parser, with what the user is
// told when a command line breaks it.
struct TRule {
    enum class TKind { Excludes, Needs };
    CLI::Option* Option;
    TKind Kind;
    CLI::Option* Other;
    const char* Message;

    [[nodiscard]] bool BrokenBy() const
    {
        return Option->count() > 0 && (Other->count() > 0) == (Kind == TKind::Excludes);
    }
};

// What the parser's values leave open: empty names, "-" (standard input)
// where a file is needed or given twice, and several FILEs where one output
// takes only one.
std::optional<std::string> FaultOfValues(const THexsortOptions& options, bool outputGiven)
{
    if (outputGiven && options.Output.empty()) {
        return "--output: the value is empty";
    }
    const std::vector<std::string>& inputs = options.Inputs;
    if (std::find(inputs.begin(), inputs.end(), std::string()) != inputs.end()) {
        return "FILE: the file name is empty";
    }
    const auto standardInputs = std::count(inputs.begin(), inputs.end(), "-");
    if (options.InPlace && standardInputs > 0) {
        return "--in-place needs a FILE";
    }
    if (standardInputs > 1) {
        return "standard input (-) can be read only once";
    }
    if (inputs.size() > 1 && !options.InPlace && !options.Check && !options.Lint) {
        return "extra operand '" + inputs[1] + "'";
    }
    return std::nullopt;
}

} // namespace

TCommandLine ParseCommandLine(int argc, char** argv)
{
    // The parser reads the options and holds their rules; help, version and
    // every message are this program's own, in the form command-line tools
    // share.
    CLI::App app{"", "hexsort"};
    CLI::Option* help = app.set_help_flag("-h,--help");
    app.set_version_flag("--version", std::string());
    app.allow_extras();
    app.allow_windows_style_options(false); // so that /path/fw.hex is a file on Windows too
    TCommandLine line;
    THexsortOptions& options = line.Options;
    options.Inputs.clear(); // standard input, when no FILE is given
    CLI::Option* file = app.add_option("FILE", options.Inputs);
    CLI::Option* output = app.add_option("-o,--output", options.Output);
    CLI::Option* inPlace = app.add_flag("-i,--in-place", options.InPlace);
    CLI::Option* check = app.add_flag("--check", options.Check);
    CLI::Option* lint = app.add_flag("--lint", options.Lint);
    CLI::Option* strict = app.add_flag("--strict", options.Strict);
    app.add_flag("--full-address", options.FullAddress);
    app.add_flag("-q,--quiet", options.Quiet);

    // In the order they are reported when a command line breaks several.
    const TRule rules[] = {
        {inPlace, TRule::TKind::Excludes, check, "--in-place and --check do not go together"},
        {inPlace, TRule::TKind::Excludes, output, "--in-place and --output do not go together"},
        {inPlace, TRule::TKind::Needs, file, "--in-place needs a FILE"},
        {check, TRule::TKind::Excludes, output, "--check writes nothing, so it takes no --output"},
        {lint, TRule::TKind::Excludes, inPlace, "--lint and --in-place do not go together"},
        {lint, TRule::TKind::Excludes, check, "--lint and --check do not go together"},
        {lint, TRule::TKind::Excludes, output, "--lint writes nothing, so it takes no --output"},
        {lint, TRule::TKind::Needs, file, "--lint needs a FILE"},
        {strict, TRule::TKind::Excludes, lint, "--strict is for sorting; --lint and --strict do not go together"},
        {strict, TRule::TKind::Excludes, check, "--strict is for sorting; --check and --strict do not go together"},
    };
    for (const TRule& rule : rules) {
        if (rule.Kind == TRule::TKind::Excludes) {
            rule.Option->excludes(rule.Other);
        } else {
            rule.Option->needs(rule.Other);
        }
    }

    const auto usage = [&line](std::string fault) {
        line.Action = TCommandLine::TAction::Usage;
        line.Fault = std::move(fault);
        return line;
    };
    if (std::optional<std::string> fault = EmptyOptionValue(argc, argv)) {
        return usage(std::move(*fault));
    }
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        line.Action = TCommandLine::TAction::Help;
        return line;
    } catch (const CLI::CallForVersion&) {
        // The version is called for as it is read, before the help flag is
        // looked at; help, given too, wins.
        line.Action = help->count() > 0 ? TCommandLine::TAction::Help : TCommandLine::TAction::Version;
        return line;
    } catch (const CLI::ParseError& error) {
        // One of the rules above, told in its own words (an unknown option
        // or an extra operand goes first, as when no rule is broken), or the
        // parser's own fault (a value missing, say).
        if (dynamic_cast<const CLI::ExcludesError*>(&error) != nullptr ||
            dynamic_cast<const CLI::RequiresError*>(&error) != nullptr) {
            if (std::optional<std::string> fault = Unexpected(app.remaining())) {
                return usage(std::move(*fault));
            }
            for (const TRule& rule : rules) {
                if (rule.BrokenBy()) {
                    return usage(rule.Message);
                }
            }
        }
        return usage(error.what());
    }
    if (std::optional<std::string> fault = Unexpected(app.remaining())) {
        return usage(std::move(*fault));
    }
    if (options.Inputs.empty()) {
        options.Inputs.emplace_back("-");
    }
    if (std::optional<std::string> fault = FaultOfValues(options, output->count() > 0)) {
        return usage(std::move(*fault));
    }
    return line;
}

std::string HelpText()
{
    return std::string("Usage: hexsort [OPTION]... [FILE]\n"
                       "  or:  hexsort --in-place [OPTION]... FILE...\n"
                       "  or:  hexsort --check [OPTION]... [FILE]...\n"
                       "  or:  hexsort --lint [--full-address] [-q] FILE...\n"
                       "Put the records of an Intel HEX file into ascending order of their 16-bit load\n"
                       "address, with the end-of-file record last (written twice); or check files.\n"
                       "\n"
                       "With no FILE, or when FILE is -, read standard input. Several FILEs are each\n"
                       "sorted in place, checked or linted on their own; one that fails does not stop\n"
                       "the others.\n"
                       "\n"
                       "  -o, --output=OUTPUT  write the sorted file to OUTPUT (- for standard output,\n"
                       "                         the default); a file there is replaced only once the\n"
                       "                         new one is complete\n"
                       "  -i, --in-place       replace FILE with its sorted form\n"
                       "      --full-address   sort by full address: the data records under each base\n"
                       "                         that extended-address records (types 02, 04) set,\n"
                       "                         bases ascending, each with the record that sets it,\n"
                       "                         then the start records, then one end-of-file record;\n"
                       "                         for files that span several 64 KiB segments (ARM,\n"
                       "                         AVR above 64 KiB, flash and EEPROM in one file),\n"
                       "                         which the 16-bit sort refuses\n"
                       "      --check          write nothing; exit 0 when the records of FILE are in\n"
                       "                         ascending address order with end-of-file records\n"
                       "                         last (with --full-address: in the order it writes),\n"
                       "                         1 otherwise\n"
                       "      --lint           write nothing; list every problem of each FILE, one a\n"
                       "                         line, as NAME:LINE: MESSAGE on standard output\n"
                       "                         (NAME: MESSAGE for the whole file): lines that are\n"
                       "                         not records, wrong checksums, unknown types, bytes\n"
                       "                         written twice over, records after the end-of-file\n"
                       "                         record, the first record out of order (with\n"
                       "                         --full-address: out of full-address order); and\n"
                       "                         each file's count of them on standard error\n"
                       "      --strict         sort only a file that --lint finds nothing in but the\n"
                       "                         order; for any other, write nothing and name its\n"
                       "                         first problem\n"
                       "  -q, --quiet          give no warnings (with --lint: no counts)\n"
                       "  -h, --help           display this help and exit\n"
                       "      --version        output version information and exit\n"
                       "\n"
                       "Exit status: 0 sorted (with --check: in order; with --lint: no problem),\n"
                       "1 an error (with --check: not in order; with --lint: a problem, or a file that\n"
                       "cannot be read), 2 a usage error.\n"
                       "\n") +
           "Report bugs to: " + kBugAddress + "\n" + "Tavrolin home page: <" + kHomePage + ">\n";
}

std::string VersionText()
{
    return "hexsort (Tavrolin) " TAVROLIN_VERSION "\n"
           "Copyright (C) 2026 The Tavrolin developers\n"
           "License MIT: <https://opensource.org/licenses/MIT>\n"
           "This is free software: you are free to change and redistribute it.\n"
           "There is NO WARRANTY, to the extent permitted by law.\n";
}

} // namespace tavrolin
