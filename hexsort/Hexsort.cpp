#include "hexsort/Hexsort.h"

#include "sorting/HexSort.h"
#include "tavrolin/version.h"
#include "textfile/TextFile.h"

#include <CLI/CLI.hpp>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unistd.h>

namespace {

constexpr int kExitError = 1;
constexpr int kExitUsage = 2;
constexpr std::uint8_t kEndOfFileRecord = 0x01;
constexpr const char* kBugAddress = "developers@tavrolin.invalid";
constexpr const char* kHomePage = "https://tavrolin.invalid/";

struct TOptions {
    std::string Input = "-";
    std::string Output = "-";
    bool InPlace = false;
    bool Check = false;
    bool Quiet = false;
};

// The length of the well-formed UTF-8 sequence at the start of text, or 0
// when it is not one (a stray continuation byte, an overlong form, a
// surrogate, a code point past U+10FFFF, a sequence cut short).
std::size_t Utf8Length(std::string_view text) noexcept
{
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned lead = byte(0);
    std::size_t length = 0;
    unsigned low = 0x80;
    unsigned high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        low = lead == 0xE0 ? 0xA0 : 0x80;
        high = lead == 0xED ? 0x9F : 0xBF;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        low = lead == 0xF0 ? 0x90 : 0x80;
        high = lead == 0xF4 ? 0x8F : 0xBF;
    } else {
        return 0;
    }
    if (text.size() < length || byte(1) < low || byte(1) > high) {
        return 0;
    }
    for (std::size_t i = 2; i < length; ++i) {
        if (byte(i) < 0x80 || byte(i) > 0xBF) {
            return 0;
        }
    }
    return length;
}

// text as a terminal can show it safely: control characters (tab excepted)
// and bytes that are not UTF-8 written as escapes (\n, \r, \xBB), so that a
// stray byte in a file name or a line shows what it is rather than moving
// the cursor or garbling the screen.
std::string Printable(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text[0]);
        std::size_t length = 1;
        if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t' || (c >= 0x20 && c < 0x7F)) {
            shown += static_cast<char>(c);
        } else if (c >= 0x80 && (length = Utf8Length(text)) != 0 && !(c == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0)) {
            shown.append(text.substr(0, length)); // a character, C1 controls (U+0080 to U+009F) excepted
        } else {
            length = 1;
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            shown += escape;
        }
        text.remove_prefix(length);
    }
    return shown;
}

void Fail(const std::string& message)
{
    std::cerr << "hexsort: " << Printable(message) << '\n';
}

void Warn(const TOptions& options, const std::string& message)
{
    if (!options.Quiet) {
        std::cerr << "hexsort: warning: " << Printable(message) << '\n';
    }
}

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

// A usage fault the parser cannot see: an empty name, options that do not go
// together.
std::optional<std::string> Conflict(const TOptions& options, bool outputGiven)
{
    if (outputGiven && options.Output.empty()) {
        return "--output: the value is empty";
    }
    if (options.Input.empty()) {
        return "FILE: the file name is empty";
    }
    if (options.InPlace && options.Check) {
        return "--in-place and --check do not go together";
    }
    if (options.InPlace && outputGiven) {
        return "--in-place and --output do not go together";
    }
    if (options.InPlace && options.Input == "-") {
        return "--in-place needs a FILE";
    }
    if (options.Check && outputGiven) {
        return "--check writes nothing, so it takes no --output";
    }
    return std::nullopt;
}

// Where a record stands in the order --check asks for: its 16-bit address.
std::uint32_t OrderKey(const THexValue& record) noexcept
{
    return record.Address;
}

std::string ShowKey(std::uint32_t key)
{
    char shown[8];
    std::snprintf(shown, sizeof shown, "%04X", static_cast<unsigned>(key));
    return shown;
}

// What reading a file as records found beside its order.
struct TFindings {
    bool AnyRecord = false;
    bool EndOfFileRecord = false;
};

// Whether the records of lines stand in the order sorting gives them: each
// record's key at least the one before it, end-of-file records only after all
// others. Empty lines at the very end are what sorting writes in place of a
// missing end-of-file record; any other line must read as a record, and the
// first that does not is reported as sorting would report it. Returns the
// first record out of order, described for the user, or nothing.
std::optional<std::string> CheckOrder(const TLineList& lines, const std::string& name, TFindings& findings)
{
    std::size_t count = lines.size();
    while (count > 0 && lines[count - 1].empty()) {
        --count;
    }
    std::optional<std::string> fault;
    std::optional<std::uint32_t> previous;
    for (std::size_t i = 0; i < count; ++i) {
        const THexValue record = ParseHexLine(lines[i], i + 1);
        findings.AnyRecord = true;
        if (record.RecType == kEndOfFileRecord) {
            findings.EndOfFileRecord = true;
            continue;
        }
        const std::uint32_t key = OrderKey(record);
        if (!fault && (findings.EndOfFileRecord || (previous && key < *previous))) {
            fault = name + " is not sorted: line " + std::to_string(i + 1) + " (address " + ShowKey(key) +
                    ") comes after " +
                    (findings.EndOfFileRecord ? "the end-of-file record" : "address " + ShowKey(*previous));
        }
        previous = key;
    }
    return fault;
}

void WarnAbout(const TOptions& options, const std::string& name, const TFindings& findings)
{
    if (!findings.AnyRecord) {
        Warn(options, name + " holds no records");
    } else if (!findings.EndOfFileRecord) {
        Warn(options, name + " has no end-of-file record");
    }
}

int Check(const TOptions& options, const TLineList& lines, const std::string& name)
{
    TFindings findings;
    const std::optional<std::string> fault = CheckOrder(lines, name, findings);
    WarnAbout(options, name, findings);
    if (fault) {
        Fail(*fault);
        return kExitError;
    }
    return 0;
}

int Sort(const TOptions& options, const TLineList& lines, const std::string& name)
{
    const THexSortPass pass(lines);
    const std::string& target = options.InPlace ? options.Input : options.Output;
    if (target == "-") {
        TDescriptorOutput output(STDOUT_FILENO, "standard output");
        pass.Emit(output);
    } else {
        TAtomicFile output(PathFromUtf8(target));
        pass.Emit(output);
        output.Commit();
    }
    WarnAbout(options, name, {!lines.empty(), pass.HasEndOfFileRecord()});
    return 0;
}

bool BeginsWithByteOrderMark(const TLineList& lines)
{
    return !lines.empty() && lines[0].substr(0, 3) == "\xEF\xBB\xBF";
}

int Run(const TOptions& options)
{
    const bool fromStdin = options.Input == "-";
    const std::string inputName = fromStdin ? "<stdin>" : options.Input;
    TLineList lines;
    try {
        lines = fromStdin ? ReadTextStream(STDIN_FILENO, "standard input") : ReadTextFile(PathFromUtf8(options.Input));
        return options.Check ? Check(options, lines, inputName) : Sort(options, lines, inputName);
    } catch (const THexError& error) {
        std::string message = inputName + ":" + std::to_string(error.Line()) + ": " + error.what();
        if (error.Line() == 1 && BeginsWithByteOrderMark(lines)) {
            // The mark's bytes make the first line unreadable as a record;
            // say where they come from.
            message += ". Line 1 begins with a UTF-8 byte-order mark";
        }
        Fail(message);
    } catch (const TFileError& error) {
        Fail(error.WithReason());
    } catch (const std::bad_alloc&) {
        // Reading standard input says so itself when the text does not fit;
        // here it was read whole, and sorting it did not fit.
        Fail(fromStdin ? "standard input is too large to sort in memory (" + std::to_string(lines.Text().size()) +
                             " bytes read)"
                       : "not enough memory to sort " + inputName);
    } catch (const std::exception& error) {
        Fail(error.what());
    }
    return kExitError;
}

std::string HelpText()
{
    return std::string("Usage: hexsort [OPTION]... [FILE]\n"
           "Put the records of an Intel HEX file into ascending order of their 16-bit load\n"
           "address, with the end-of-file record last (written twice).\n"
           "\n"
           "With no FILE, or when FILE is -, read standard input.\n"
           "\n"
           "  -o, --output=OUTPUT  write the sorted file to OUTPUT (- for standard output,\n"
           "                         the default); a file there is replaced only once the\n"
           "                         new one is complete\n"
           "  -i, --in-place       replace FILE with its sorted form\n"
           "      --check          write nothing; exit 0 when the records of FILE are in\n"
           "                         ascending address order with end-of-file records\n"
           "                         last, 1 otherwise\n"
           "  -q, --quiet          give no warnings\n"
           "  -h, --help           display this help and exit\n"
           "      --version        output version information and exit\n"
           "\n"
           "Exit status: 0 sorted (with --check: in order), 1 an error (with --check:\n"
           "not in order), 2 a usage error.\n"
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

// Writes text to standard output: 0, or 1 when it cannot be written.
int Tell(const std::string& text)
{
    try {
        TDescriptorOutput(STDOUT_FILENO, "standard output").Write(text);
        return 0;
    } catch (const TFileError& error) {
        Fail(error.WithReason());
        return kExitError;
    }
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

} // namespace

int RunHexsort(int argc, char** argv)
{
    // The parser reads the options; help, version and every message are this
    // program's own, in the form command-line tools share.
    CLI::App app{"", "hexsort"};
    app.set_help_flag();
    app.allow_extras();
    app.allow_windows_style_options(false); // so that /path/fw.hex is a file on Windows too
    TOptions options;
    bool help = false;
    bool version = false;
    app.add_option("FILE", options.Input);
    CLI::Option* output = app.add_option("-o,--output", options.Output);
    app.add_flag("-i,--in-place", options.InPlace);
    app.add_flag("--check", options.Check);
    app.add_flag("-q,--quiet", options.Quiet);
    app.add_flag("-h,--help", help);
    app.add_flag("--version", version);

    std::optional<std::string> fault;
    try {
        fault = EmptyOptionValue(argc, argv);
        if (!fault) {
            app.parse(argc, argv);
        }
    } catch (const CLI::ParseError& error) {
        fault = error.what();
    }
    if (!fault && (help || version)) {
        return Tell(help ? HelpText() : VersionText());
    }
    if (!fault) {
        fault = Unexpected(app.remaining());
    }
    if (!fault) {
        fault = Conflict(options, output->count() > 0);
    }
    if (fault) {
        Fail(*fault);
        std::cerr << "Try 'hexsort --help' for more information.\n";
        return kExitUsage;
    }
    return Run(options);
}
