// hexsort's whole path: bytes in a file, the command run on it with -o, and
// the bytes it writes (or the message it gives and that it wrote nothing).
// The same bytes then come through standard input, a piece at a time, and
// must give the same outcome; and what was written must pass --check. The
// file is also sorted with work cut into parts from far smaller sizes, which
// must come out the same.

#include "fuzz/Properties.h"
#include "hexsort/Hexsort.h"
#include "sorting/Parallel.h"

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
#include <thread>
#include <vector>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

using namespace fuzzcheck;
namespace fs = std::filesystem;

namespace {

const fs::path& Folder()
{
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "hexsort-fuzz-XXXXXX").string();
        return fs::path(::mkdtemp(pattern.data()));
    }();
    return folder;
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

// Runs hexsort with the given arguments, its standard error caught.
TOutcome Run(std::vector<std::string> arguments)
{
    std::ostringstream err;
    std::streambuf* const saved = std::cerr.rdbuf(err.rdbuf());
    std::vector<char*> argv;
    std::string name = "hexsort";
    argv.push_back(name.data());
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    const int status = RunHexsort(static_cast<int>(argv.size() - 1), argv.data());
    std::cerr.rdbuf(saved);
    return {status, err.str()};
}

// Runs hexsort on bytes handed to its standard input through a pipe, in
// pieces of the given size, as a slow writer would.
TOutcome RunOnStream(std::string_view bytes, std::size_t piece, std::vector<std::string> arguments)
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
    TOutcome outcome = Run(std::move(arguments));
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

void CheckFailure(const TOutcome& outcome, const std::string& inArg, std::string_view input)
{
    const std::string& message = outcome.Message;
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
    const TOutcome fromFile = Run({inArg, "-o", outArg});
    const std::string bytes = ReadAll(out);

    SetParallelScale(std::size_t{1} << 10);
    fs::remove(out);
    const TOutcome inParts = Run({inArg, "-o", outArg});
    SetParallelScale(1);
    Require(inParts.Status == fromFile.Status && inParts.Message == fromFile.Message && ReadAll(out) == bytes,
            "the same run with work cut into parts", inParts.Message);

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
        // for no records, an empty last line for no end-of-file record.
        const std::string warning = bytes == "\r\n\r\n"           ? "hexsort: warning: " + inArg + " holds no records\n"
                                    : lines.back().empty() ? "hexsort: warning: " + inArg + " has no end-of-file record\n"
                                                           : "";
        Require(fromFile.Message == warning, "warnings as the output shows", fromFile.Message);

        const TOutcome check = Run({"--check", "-q", outArg});
        Require(check.Status == 0 && check.Message.empty(), "hexsort's own output passes --check", check.Message);
    }

    // The same bytes through standard input.
    fs::remove(out);
    const std::size_t piece = size == 0 ? 1 : 1 + data[0] % 64 * (data[size - 1] % 4 == 0 ? 1024 : 1);
    const TOutcome fromStream = RunOnStream(input, piece, {"-o", outArg});
    const std::string expected = Replaced(
        Replaced(fromFile.Message, "hexsort: " + inArg + ":", "hexsort: <stdin>:"), "file " + inArg + ":",
        "file standard input:");
    Require(fromStream.Status == fromFile.Status && fromStream.Message == Replaced(expected, "warning: " + inArg, "warning: <stdin>"),
            "standard input gives what the file gives", fromStream.Message);
    Require(ReadAll(out) == bytes, "the same bytes from standard input");
    return 0;
}
