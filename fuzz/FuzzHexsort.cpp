// hexsort's whole path: bytes in a file, the command run on it with -o, and
// the bytes it writes (or the message it gives and that it wrote nothing);
// then the same run with work cut into parts from far smaller sizes, which
// must come out the same.

#include "fuzz/Properties.h"
#include "hexsort/Hexsort.h"
#include "sorting/Parallel.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>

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

// What one run of hexsort in -o out gave.
struct TRun {
    int Status = 0;
    std::string Message;
    bool Wrote = false;
    std::string Bytes;
    std::size_t Entries = 0;

    friend bool operator==(const TRun&, const TRun&) = default;
};

TRun Run(const fs::path& in, const fs::path& out)
{
    fs::remove(out);
    std::ostringstream err;
    std::streambuf* const saved = std::cerr.rdbuf(err.rdbuf());
    std::string inArg = in.string();
    std::string outArg = out.string();
    char name[] = "hexsort";
    char dashO[] = "-o";
    char* argv[] = {name, inArg.data(), dashO, outArg.data(), nullptr};
    TRun run;
    run.Status = RunHexsort(4, argv);
    std::cerr.rdbuf(saved);
    run.Message = err.str();
    run.Wrote = fs::exists(out);
    run.Entries = Entries(Folder());
    std::ifstream written(out, std::ios::binary);
    run.Bytes.assign(std::istreambuf_iterator<char>(written), std::istreambuf_iterator<char>());
    return run;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fs::path in = Folder() / "in.hex";
    const fs::path out = Folder() / "out.hex";
    std::ofstream(in, std::ios::binary).write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    const std::string inArg = in.string();

    SetParallelScale(1);
    const TRun plain = Run(in, out);
    SetParallelScale(std::size_t{1} << 10);
    const TRun inParts = Run(in, out);
    SetParallelScale(1);
    Require(inParts == plain, "the same run with work cut into parts", inParts.Message);
    const int status = plain.Status;
    const std::string& message = plain.Message;

    if (status != 0) {
        Require(status == 1, "exit status 1 for a bad file");
        Require(!plain.Wrote && plain.Entries == 1, "nothing written on error", message);
        Require(EndsWith(message, "\n"), "one line of message", message);
        const std::string text = message.substr(0, message.size() - 1);
        const std::string lineForm = "hexsort: " + inArg + ":";
        if (StartsWith(text, lineForm)) {
            const std::string rest = text.substr(lineForm.size());
            const std::size_t colon = rest.find(": ");
            Require(colon != std::string::npos && colon > 0 &&
                        rest.substr(0, colon).find_first_not_of("0123456789") == std::string::npos,
                    "FILE:LINE: MESSAGE", message);
            Require(IsSortMessage(rest.substr(colon + 2)), "a message of the sort pass", message);
        } else {
            Require(StartsWith(text, "hexsort: ") && IsNulMessage(text.substr(9), inArg), "a NUL message", message);
        }
        return 0;
    }

    Require(message.empty(), "silent on success", message);
    const std::string& bytes = plain.Bytes;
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
    return 0;
}
