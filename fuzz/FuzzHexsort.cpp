// SPDX-License-Identifier: MIT
// hexsort's whole path: bytes in a file, the command run on it with -o, and
// the bytes it writes (or the message it gives and that it wrote nothing).
// The same bytes then come through standard input, a piece at a time, and
// must give the same outcome; and what was written must pass --check. The
// file is also sorted with work cut into parts from far smaller sizes, which
// must come out the same. With --full-address, the command writes what the
// full-address order gives, or refuses what it refuses, and its output
// passes --check --full-address.

#include "fuzz/Properties.h"
#include "hexsort/HexsortCommand.h"
#include "runtime/Parallel.h"
#include "sorting/FullAddressSort.h"
#include "sorting/QuickSort.h"
#include "textfile/TextFile.h"

#include <algorithm>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

using tavrolin::ParseHexLine;
using tavrolin::ReadTextFile;
using tavrolin::RunHexsort;
using tavrolin::SetBlockScan;
using tavrolin::SetParallelScale;
using tavrolin::TBlockScan;
using tavrolin::TFileError;
using tavrolin::TFullAddressPass;
using tavrolin::THexError;
using tavrolin::THexsortOptions;
using tavrolin::TLineList;
using tavrolin::TStringOutput;

using namespace fuzzcheck;
namespace fs = std::filesystem;

namespace {

// The folder the runs write in, removed when the program ends.
class TRunFolder {
public:
    TRunFolder()
    {
        std::string pattern = (fs::temp_directory_path() / "hexsort-fuzz-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~TRunFolder()
    {
        std::error_code ignored;
        fs::remove_all(path_, ignored);
    }
    TRunFolder(const TRunFolder&) = delete;
    TRunFolder& operator=(const TRunFolder&) = delete;
    [[nodiscard]] const fs::path& Path() const noexcept { return path_; }

private:
    fs::path path_;
};

const fs::path& Folder()
{
    static const TRunFolder folder;
    return folder.Path();
}

std::size_t Entries(const fs::path& folder)
{
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

std::string ReadAll(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct TOutcome {
    int Status = 0;
    std::string Message;
};

// Runs hexsort with the given options, its standard error caught.
TOutcome Run(const THexsortOptions& options)
{
    std::ostringstream err;
    std::streambuf* const saved = std::cerr.rdbuf(err.rdbuf());
    const int status = RunHexsort(options);
    std::cerr.rdbuf(saved);
    return {status, err.str()};
}

THexsortOptions Sorting(const std::string& input, const std::string& output)
{
    THexsortOptions options;
    options.Inputs = {input};
    options.Output = output;
    return options;
}

// Runs hexsort on bytes handed to its standard input through a pipe, in
// pieces of the given size, as a slow writer would.
TOutcome RunOnStream(std::string_view bytes, std::size_t piece, const THexsortOptions& options)
{
    int fds[2];
    Require(::pipe2(fds, O_CLOEXEC) == 0, "a pipe");
    std::thread writer([bytes, piece, fd = fds[1]] {
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            if (::write(fd, bytes.data() + at, std::min(piece, bytes.size() - at)) < 0) {
                break; // hexsort stopped reading, as it may once the outcome is certain
            }
        }
        ::close(fd);
    });
    const int savedStdin = ::dup(STDIN_FILENO);
    ::dup2(fds[0], STDIN_FILENO);
    ::close(fds[0]);
    TOutcome outcome = Run(options);
    ::dup2(savedStdin, STDIN_FILENO); // closes the pipe's reading end, ending a blocked writer
    ::close(savedStdin);
    writer.join();
    return outcome;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
        text.replace(at, from.size(), to);
    }
    return text;
}

// The line that follows the 16-bit sort's segment refusal.
std::string SegmentNote(const std::string& name)
{
    return "hexsort: note: --full-address sorts " + name + " by full address, segment by segment\n";
}

void CheckFailure(const TOutcome& outcome, const std::string& inArg, std::string_view input)
{
    std::string message = outcome.Message;
    if (message.find(" would move out of its extended address segment; ") != std::string::npos) {
        Require(EndsWith(message, SegmentNote(inArg)), "the segment refusal points to --full-address", message);
        message.resize(message.size() - SegmentNote(inArg).size());
    }
    Require(outcome.Status == 1, "exit status 1 for a bad file");
    Require(EndsWith(message, "\n"), "one line of message", message);
    std::string text = message.substr(0, message.size() - 1);
    Require(text.find('\n') == std::string::npos, "no line break in the message", message);
    const std::string lineForm = "hexsort: " + inArg + ":";
    if (StartsWith(text, lineForm)) {
        const std::string bom = ". Line 1 begins with a UTF-8 byte-order mark";
        if (EndsWith(text, bom)) {
            Require(StartsWith(input, "\xEF\xBB\xBF") && StartsWith(text, lineForm + "1: "), "a byte-order mark there",
                    message);
            text.resize(text.size() - bom.size());
        }
        const std::string rest = text.substr(lineForm.size());
        const std::size_t colon = rest.find(": ");
        Require(colon != std::string::npos && colon > 0 &&
                    rest.substr(0, colon).find_first_not_of("0123456789") == std::string::npos,
                "FILE:LINE: MESSAGE", message);
        Require(IsSortMessage(rest.substr(colon + 2)), "a message of the sort pass", message);
    } else {
        Require(StartsWith(text, "hexsort: ") && IsNulMessage(text.substr(9), inArg), "a NUL message", message);
    }
}

bool Printable(std::string_view text)
{
    return std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c < 0x7F; });
}

void CheckFullAddress(const TOutcome& outcome, const fs::path& in, const std::string& inArg, const fs::path& out)
{
    TLineList lines;
    try {
        lines = ReadTextFile(in);
    } catch (const TFileError&) {
        Require(outcome.Status == 1 && !fs::exists(out), "a file that cannot be read is refused", outcome.Message);
        return;
    }
    try {
        const TFullAddressPass pass(lines);
        TStringOutput expected;
        pass.Emit(expected);
        Require(outcome.Status == 0 && ReadAll(out) == expected.Text, "the full-address order's bytes",
                outcome.Message);
        bool endRecord = false;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            endRecord = endRecord || ParseHexLine(lines[i], i + 1).RecType == 0x01;
        }
        const std::string warning = lines.empty() ? "hexsort: warning: " + inArg + " holds no records\n"
                                    : !endRecord  ? "hexsort: warning: " + inArg + " has no end-of-file record\n"
                                                  : "";
        Require(outcome.Message == warning, "full-address warnings as the source shows", outcome.Message);

        THexsortOptions check = Sorting(out.string(), "-");
        check.Check = true;
        check.FullAddress = true;
        check.Quiet = true;
        const TOutcome checked = Run(check);
        Require(checked.Status == 0 && checked.Message.empty(), "full-address output passes --check --full-address",
                checked.Message);
    } catch (const THexError& error) {
        Require(outcome.Status == 1 && !fs::exists(out) && Entries(Folder()) == 1,
                "a full-address refusal writes nothing", outcome.Message);
        const std::string lineForm = "hexsort: " + inArg + ":" + std::to_string(error.Line()) + ": ";
        Require(StartsWith(outcome.Message, lineForm) && EndsWith(outcome.Message, "\n") &&
                    std::count(outcome.Message.begin(), outcome.Message.end(), '\n') == 1,
                "the refusal on one line, FILE:LINE: MESSAGE", outcome.Message);
        if (Printable(error.what())) {
            Require(outcome.Message == lineForm + error.what() + "\n", "the order's own message", outcome.Message);
        }
    }
}

} // namespace

// As hexsort's main does before it runs: a write into a pipe nobody reads
// any more (the feeder, after hexsort refused its input) fails rather than
// ends the process.
extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/)
{
    std::signal(SIGPIPE, SIG_IGN);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path in = Folder() / "in.hex";
    const fs::path out = Folder() / "out.hex";
    const std::string_view input(reinterpret_cast<const char*>(data), size);
    std::ofstream(in, std::ios::binary).write(input.data(), static_cast<std::streamsize>(size));
    fs::remove(out);

    const std::string inArg = in.string();
    const std::string outArg = out.string();
    const TOutcome fromFile = Run(Sorting(inArg, outArg));
    const std::string bytes = ReadAll(out);

    SetParallelScale(std::size_t{1} << 10);
    fs::remove(out);
    const TOutcome inParts = Run(Sorting(inArg, outArg));
    SetParallelScale(1);
    Require(inParts.Status == fromFile.Status && inParts.Message == fromFile.Message && ReadAll(out) == bytes,
            "the same run with work cut into parts", inParts.Message);
    SetBlockScan(TBlockScan::Portable);
    fs::remove(out);
    const TOutcome portable = Run(Sorting(inArg, outArg));
    SetBlockScan(TBlockScan::Built);
    Require(portable.Status == fromFile.Status && portable.Message == fromFile.Message && ReadAll(out) == bytes,
            "the same run with the portable block scan", portable.Message);

    if (fromFile.Status != 0) {
        CheckFailure(fromFile, inArg, input);
        Require(!fs::exists(out) && Entries(Folder()) == 1, "nothing written on error", fromFile.Message);
    } else {
        Require(EndsWith(bytes, "\r\n"), "ends with CR LF");
        std::vector<std::string_view> lines;
        std::size_t at = 0;
        while (at < bytes.size()) {
            const std::size_t end = bytes.find("\r\n", at);
            Require(end != std::string::npos, "a whole number of CR LF lines");
            const std::string_view line = std::string_view(bytes).substr(at, end - at);
            Require(line.find_first_of("\r\n") == std::string_view::npos, "no stray CR or LF", line);
            lines.push_back(line);
            at = end + 2;
        }
        CheckSortedLines(lines);

        // Warned of exactly when the output shows it: two empty lines alone
        // for no records, an empty last line for no end-of-file record; and
        // of the first record that the source has after its first
        // end-of-file record, which the output moves before it.
        std::string warning = bytes == "\r\n\r\n"    ? "hexsort: warning: " + inArg + " holds no records\n"
                              : lines.back().empty() ? "hexsort: warning: " + inArg + " has no end-of-file record\n"
                                                     : "";
        const TLineList source = ReadTextFile(in);
        std::size_t endOfFile = 0;
        for (std::size_t i = 0; i < source.size(); ++i) {
            const bool isEnd = ParseHexLine(source[i], i + 1).RecType == 0x01;
            if (endOfFile == 0 && isEnd) {
                endOfFile = i + 1;
            } else if (endOfFile != 0 && !isEnd) {
                warning += "hexsort: warning: " + inArg + ": line " + std::to_string(i + 1) +
                           " follows the end-of-file record on line " + std::to_string(endOfFile) +
                           "; loaders that stop there never loaded it\n";
                break;
            }
        }
        Require(fromFile.Message == warning, "warnings as the output and the source show", fromFile.Message);

        THexsortOptions check = Sorting(outArg, "-");
        check.Check = true;
        check.Quiet = true;
        const TOutcome checked = Run(check);
        Require(checked.Status == 0 && checked.Message.empty(), "hexsort's own output passes --check", checked.Message);
    }

    // By full address: what the order gives for the lines of the file.
    THexsortOptions full = Sorting(inArg, outArg);
    full.FullAddress = true;
    fs::remove(out);
    const TOutcome byFull = Run(full);
    CheckFullAddress(byFull, in, inArg, out);

    // The same bytes through standard input.
    fs::remove(out);
    const std::size_t piece = size == 0 ? 1U : 1U + data[0] % 64U * (data[size - 1] % 4U == 0 ? 1024U : 1U);
    const TOutcome fromStream = RunOnStream(input, piece, Sorting("-", outArg));
    const std::string expected = Replaced(Replaced(fromFile.Message, "hexsort: " + inArg + ":", "hexsort: <stdin>:"),
                                          "file " + inArg + ":", "file standard input:");
    Require(fromStream.Status == fromFile.Status &&
                fromStream.Message == Replaced(Replaced(expected, "warning: " + inArg, "warning: <stdin>"),
                                               SegmentNote(inArg), SegmentNote("<stdin>")),
            "standard input gives what the file gives", fromStream.Message);
    Require(ReadAll(out) == bytes, "the same bytes from standard input");
    return 0;
}
