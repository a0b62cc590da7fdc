// SPDX-License-Identifier: MIT
#include "hexsort/HexsortCommand.h"

#include "sorting/EightBytes.h"
#include "sorting/Lint.h"
#include "sorting/SortPass.h"
#include "textfile/TextFile.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

namespace tavrolin {

namespace {

constexpr int kExitError = 1;
constexpr int kExitUsage = 2;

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
// Whether every character of text is printable ASCII, eight at a time.
bool AllPrintableAscii(std::string_view text) noexcept
{
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        const std::uint64_t x = LoadEight(text.data() + at);
        if ((x & kHighBits) != 0 || BytesInRange(x, 0x20, 0x7E) != kHighBits) {
            return false;
        }
    }
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(),
                       [](char c) { return c >= 0x20 && c < 0x7F; });
}

void AppendPrintable(std::string& shown, std::string_view text)
{
    if (AllPrintableAscii(text)) {
        shown.append(text); // most messages
        return;
    }
    while (!text.empty()) {
        const auto c = static_cast<unsigned char>(text[0]);
        std::size_t length = 1;
        if (c == '\n') {
            shown += "\\n";
        } else if (c == '\r') {
            shown += "\\r";
        } else if (c == '\t' || (c >= 0x20 && c < 0x7F)) {
            shown += static_cast<char>(c);
        } else if (c >= 0x80 && (length = Utf8Length(text)) != 0 &&
                   !(c == 0xC2 && static_cast<unsigned char>(text[1]) < 0xA0)) {
            shown.append(text.substr(0, length)); // a character, C1 controls (U+0080 to U+009F) excepted
        } else {
            length = 1;
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", c);
            shown += escape;
        }
        text.remove_prefix(length);
    }
}

std::string Printable(std::string_view text)
{
    std::string shown;
    shown.reserve(text.size());
    AppendPrintable(shown, text);
    return shown;
}

void Fail(const std::string& message)
{
    std::cerr << "hexsort: " << Printable(message) << '\n';
}

void Warn(const THexsortOptions& options, const std::string& message)
{
    if (!options.Quiet) {
        std::cerr << "hexsort: warning: " << Printable(message) << '\n';
    }
}

// What reading a file as records found beside its order.
struct TFindings {
    bool AnyRecord = false;
    bool EndOfFileRecord = false;
};

void WarnAbout(const THexsortOptions& options, const std::string& name, const TFindings& findings)
{
    if (!findings.AnyRecord) {
        Warn(options, name + " holds no records");
    } else if (!findings.EndOfFileRecord) {
        Warn(options, name + " has no end-of-file record");
    }
}

// The 16-bit order moves every end-of-file record to the end, so that a
// record after the first of them comes to stand before it.
void WarnAboutAfterEnd(const THexsortOptions& options, const std::string& name, const TAfterEndOfFile& after)
{
    if (after.Line != kNoLine) {
        Warn(options, name + ": line " + std::to_string(std::size_t{after.Line} + 1) +
                          " follows the end-of-file record on line " +
                          std::to_string(std::size_t{after.EndOfFile} + 1) +
                          "; loaders that stop there never loaded it");
    }
}

TOrder OrderOf(const THexsortOptions& options) noexcept
{
    return options.FullAddress ? TOrder::FullAddress : TOrder::Address16;
}

int Check(const THexsortOptions& options, const TLineList& lines, const std::string& name)
{
    const TOrder order = OrderOf(options);
    const TOrderCheck check = CheckOrder(lines, order);
    WarnAbout(options, name, {check.AnyRecord, check.EndOfFileRecord});
    if (check.Fault) {
        Fail(name + " is not sorted: line " + std::to_string(check.Fault->Line) + " (" + check.Fault->What +
             ") comes after " + check.Fault->After);
        if (!options.FullAddress && check.ExtendedAddresses) {
            // Help rather than a warning: --quiet keeps it.
            std::cerr << "hexsort: note: " << Printable(name)
                      << " holds extended addresses; --check --full-address checks it segment by segment\n";
        }
        return kExitError;
    }
    return 0;
}

// What --lint writes of a problem: the file, its line, the message.
// A message that cannot quote the line is printable as it stands.
void AppendProblem(std::string& out, std::string_view shownName, std::size_t line, std::string_view message,
                   bool quotesTheLine = true)
{
    const std::size_t at = out.size();
    // The name, ':', up to 20 digits, ": ", the message as it stands and
    // the line break.
    out.resize(at + shownName.size() + 24 + message.size());
    char* next = std::copy(shownName.begin(), shownName.end(), out.data() + at);
    if (line != 0) {
        *next++ = ':';
        next = std::to_chars(next, next + 20, line).ptr;
    }
    *next++ = ':';
    *next++ = ' ';
    if (!quotesTheLine || AllPrintableAscii(message)) { // most messages
        next = std::copy(message.begin(), message.end(), next);
        *next++ = '\n';
        out.resize(static_cast<std::size_t>(next - out.data()));
        return;
    }
    out.resize(static_cast<std::size_t>(next - out.data()));
    AppendPrintable(out, message);
    out += '\n';
}

// --lint's problems, written to standard output as they come.
class TProblemsOut final : public TLintWriter {
public:
    explicit TProblemsOut(std::string shownName) : shownName_(std::move(shownName)) {}

    void Format(std::string& text, std::size_t line, std::string_view message, bool quotesTheLine) const override
    {
        AppendProblem(text, shownName_, line, message, quotesTheLine);
    }

    void Take(const std::string& text) override { output_.Write(text); }

private:
    std::string shownName_;
    TDescriptorOutput output_{STDOUT_FILENO, "standard output"};
};

int Lint(const THexsortOptions& options, const TInputText& input, const std::string& name)
{
    const std::string shownName = Printable(name);
    TProblemsOut out(shownName);
    const std::size_t problems = LintLines(input.Lines(), OrderOf(options), out);
    input.CheckUnchanged();
    if (problems > 0 && !options.Quiet) {
        std::cerr << "hexsort: " << shownName << ": " << problems << (problems == 1 ? " problem" : " problems") << '\n';
    }
    return problems > 0 ? kExitError : 0;
}

// For --strict: refuses a file in which --lint finds a problem that sorting
// does not mend (any but the order), with the first, before anything is
// written.
bool RefusedAsFaulty(const TInputText& input, TOrder order, const std::string& name)
{
    std::string first;
    LintLines(
        input.Lines(), order,
        [&first, &name](std::size_t line, std::string_view message) {
            if (first.empty()) {
                AppendProblem(first, Printable(name), line, message);
            }
        },
        TLintFor::Sorting);
    if (first.empty()) {
        return false;
    }
    std::cerr << "hexsort: " << first; // with its line break
    // Help rather than a warning: --quiet keeps it.
    std::cerr << "hexsort: note: hexsort --lint lists every problem of " << Printable(name) << '\n';
    return true;
}

// Writes what the pass gives, unless the input changed while it was read:
// a file is then not replaced, and standard output is told by the exit
// status and the message.
void Write(const THexsortOptions& options, const std::string& file, const TSortPass& pass, const TInputText& input)
{
    const std::string& target = options.InPlace ? file : options.Output;
    if (target == "-") {
        TDescriptorOutput output(STDOUT_FILENO, "standard output");
        pass.Emit(output);
        input.CheckUnchanged();
    } else {
        TAtomicFile output(PathFromUtf8(target));
        pass.Emit(output);
        input.CheckUnchanged();
        output.Commit();
    }
}

int Sort(const THexsortOptions& options, const std::string& file, const TInputText& input, const std::string& name)
{
    const TOrder order = OrderOf(options);
    if (options.Strict && RefusedAsFaulty(input, order, name)) {
        return kExitError;
    }
    const TSortPass pass(input.Text(), order, [&input]() -> const TLineList& { return input.Lines(); });
    Write(options, file, pass, input);
    WarnAbout(options, name, {pass.HasLines(), pass.HasEndOfFileRecord()});
    WarnAboutAfterEnd(options, name, pass.AfterEndOfFile());
    return 0;
}

// Whether the 16-bit sort refused a file because its records span several
// extended-address segments: what sorting by full address is for.
bool IsSegmentRefusal(const THexError& error)
{
    return dynamic_cast<const TSegmentError*>(&error) != nullptr;
}

bool BeginsWithByteOrderMark(std::string_view text)
{
    return text.substr(0, 3) == "\xEF\xBB\xBF";
}

// Sorts, checks or lints one file: 0, or 1 with the message given.
int RunOn(const THexsortOptions& options, const std::string& file)
{
    const bool fromStdin = file == "-";
    const std::string inputName = fromStdin ? "<stdin>" : file;
    const bool writes = !options.Check && !options.Lint;
    std::optional<TInputText> input;
    // What was read, for the messages: no line is cut for them.
    const auto text = [&input]() { return input ? input->Text() : std::string_view(); };
    if (writes && !options.InPlace && options.Output == "-" &&
        (fromStdin ? IsSameRegularFile(STDOUT_FILENO, STDIN_FILENO)
                   : IsSameRegularFile(STDOUT_FILENO, PathFromUtf8(file)))) {
        // Written to, the input would take in what is written from it.
        Fail("standard output is " + inputName + " itself");
        return kExitError;
    }
    try {
        if (const std::string& target = options.InPlace ? file : options.Output; writes && target != "-") {
            RefuseSharedFolderLinks(PathFromUtf8(target)); // before the input, which may be the file linked to
        }
        input.emplace(fromStdin ? TInputText::FromDescriptor(STDIN_FILENO, "standard input")
                                : TInputText::FromFile(PathFromUtf8(file)));
        try {
            if (options.Lint) {
                return Lint(options, *input, inputName);
            }
            return options.Check ? Check(options, input->Lines(), inputName) : Sort(options, file, *input, inputName);
        } catch (...) {
            // Whatever went wrong, a file that changed under the reader is
            // the cause to report: its faults may not be the file's.
            input->CheckUnchanged();
            throw;
        }
    } catch (const THexError& error) {
        std::string message = inputName + ":" + std::to_string(error.Line()) + ": " + error.what();
        if (error.Line() == 1 && BeginsWithByteOrderMark(text())) {
            // The mark's bytes make the first line unreadable as a record;
            // say where they come from.
            message += ". Line 1 begins with a UTF-8 byte-order mark";
        }
        Fail(message);
        if (!options.FullAddress && IsSegmentRefusal(error)) {
            // Help rather than a warning: --quiet keeps it.
            std::cerr << "hexsort: note: --full-address sorts " << Printable(inputName)
                      << " by full address, segment by segment\n";
        }
    } catch (const TFileError& error) {
        Fail(error.WithReason());
    } catch (const std::bad_alloc&) {
        // Reading standard input says so itself when the text does not fit;
        // here it was read whole, and sorting it did not fit.
        Fail(fromStdin
                 ? "standard input is too large to sort in memory (" + std::to_string(text().size()) + " bytes read)"
                 : "not enough memory to sort " + inputName);
    } catch (const std::length_error& error) {
        Fail(inputName + ": " + error.what()); // a file too large to count: which, among several
    } catch (const std::exception& error) {
        Fail(error.what());
    }
    return kExitError;
}

// Each file on its own, in the order given: one that fails does not stop
// the others.
int Run(const THexsortOptions& options)
{
    int status = 0;
    for (const std::string& file : options.Inputs) {
        status = std::max(status, RunOn(options, file));
    }
    return status;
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

} // namespace

int RunHexsort(const THexsortOptions& options)
{
    return Run(options);
}

int RunHexsort(int argc, char** argv)
{
    const TCommandLine line = ParseCommandLine(argc, argv);
    switch (line.Action) {
    case TCommandLine::TAction::Help:
        return Tell(HelpText());
    case TCommandLine::TAction::Version:
        return Tell(VersionText());
    case TCommandLine::TAction::Usage:
        Fail(line.Fault);
        std::cerr << "Try 'hexsort --help' for more information.\n";
        return kExitUsage;
    case TCommandLine::TAction::Run:
        break;
    }
    return Run(line.Options);
}

} // namespace tavrolin
