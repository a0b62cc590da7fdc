// SPDX-License-Identifier: MIT
// The reading rule and the sort pass on arbitrary bytes; then the same again
// with work cut into parts from far smaller sizes, which must come out the
// same, so that the parallel paths are fuzzed against the plain ones.

#include "fuzz/Properties.h"
#include "runtime/Parallel.h"
#include "sorting/HexSort.h"
#include "sorting/PartitionTree.h"
#include "sorting/QuickSort.h"
#include "sorting/TextSortPass.h"
#include "textfile/TextFile.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

using tavrolin::kDefaultTreeQuickSortDepth;
using tavrolin::ParseHexLine;
using tavrolin::SetBlockScan;
using tavrolin::SetParallelScale;
using tavrolin::SetTreeQuickSortDepth;
using tavrolin::SortHexLines;
using tavrolin::SplitText;
using tavrolin::TBlockScan;
using tavrolin::TFileError;
using tavrolin::THexError;
using tavrolin::TLineList;
using tavrolin::TTextSortPass;

using namespace fuzzcheck;

namespace {

// What one pass over the bytes gave.
struct TOutcome {
    std::string ReadError;
    std::string SortError;
    std::size_t SortErrorLine = 0;
    std::vector<std::string> Source;
    std::vector<std::string> Output;

    friend bool operator==(const TOutcome&, const TOutcome&) = default;
};

TOutcome Pass(std::string_view bytes)
{
    TOutcome outcome;
    TLineList source;
    try {
        source = SplitText(bytes, "input");
    } catch (const TFileError& error) {
        outcome.ReadError = error.what();
        return outcome;
    }
    outcome.Source = source.ToStrings();

    TLineList destination{"kept"};
    try {
        SortHexLines(source, destination);
    } catch (const THexError& error) {
        outcome.SortError = error.what();
        outcome.SortErrorLine = error.Line();
        Require(destination.size() == 1 && destination[0] == "kept", "nothing appended on error");
        return outcome;
    }
    for (std::size_t i = 1; i < destination.size(); ++i) {
        outcome.Output.emplace_back(destination[i]);
    }
    return outcome;
}

// The pass straight from the text either leaves the text to the pass over
// lines or writes what that pass writes, and never takes a file it refuses.
void CheckTextPass(std::string_view bytes, const TOutcome& plain)
{
    if (!plain.ReadError.empty()) {
        return;
    }
    RequireTextPassAgrees<TTextSortPass>(bytes, plain.SortError, plain.Output);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    SetParallelScale(1);
    const TOutcome plain = Pass(bytes);
    SetParallelScale(std::size_t{1} << 10);
    const TOutcome inParts = Pass(bytes);
    SetParallelScale(1);
    Require(inParts == plain, "the same outcome with work cut into parts");
    // The portable block scan beside the build's own, both ways.
    SetBlockScan(TBlockScan::Portable);
    const TOutcome portable = Pass(bytes);
    SetParallelScale(std::size_t{1} << 10);
    const TOutcome portableInParts = Pass(bytes);
    SetParallelScale(1);
    SetBlockScan(TBlockScan::Built);
    Require(portable == plain && portableInParts == plain, "the same outcome with the portable block scan");
    CheckTextPass(bytes, plain);
    SetParallelScale(std::size_t{1} << 10);
    CheckTextPass(bytes, plain);
    SetParallelScale(1);

    if (!plain.ReadError.empty()) {
        Require(IsNulMessage(plain.ReadError, "input"), "a NUL message", plain.ReadError);
        return 0;
    }
    if (!plain.SortError.empty()) {
        Require(IsSortMessage(plain.SortError), "a message of the sort pass", plain.SortError);
        Require(plain.SortErrorLine >= 1 && plain.SortErrorLine <= plain.Source.size(),
                "the line of the fault is a source line");
        return 0;
    }

    // The partition tree makes the very exchanges of the scans: with it
    // taking every range at once, after two partitions, or never, the output
    // is the same.
    TLineList source;
    for (const std::string& line : plain.Source) {
        source.Append(line);
    }
    for (const unsigned depth : {0U, 2U, 1U << 20}) {
        SetTreeQuickSortDepth(depth);
        TLineList again;
        SortHexLines(source, again);
        SetTreeQuickSortDepth(kDefaultTreeQuickSortDepth);
        Require(again.ToStrings() == plain.Output, "the same output whichever depth the partition tree takes over at");
    }

    std::size_t endRecords = 0;
    for (std::size_t i = 0; i < plain.Source.size(); ++i) {
        endRecords += ParseHexLine(plain.Source[i], i + 1).RecType == 1 ? 1U : 0U;
    }
    Require(plain.Output.size() == plain.Source.size() - endRecords + 2, "every record but the end records, and two");
    const std::vector<std::string_view> lines(plain.Output.begin(), plain.Output.end());
    CheckSortedLines(lines);
    return 0;
}
