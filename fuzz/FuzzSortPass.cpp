// The reading rule and the sort pass on arbitrary bytes.

#include "fuzz/Properties.h"
#include "sorting/HexSort.h"
#include "sorting/PartitionTree.h"
#include "textfile/TextFile.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

using namespace fuzzcheck;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TLineList source;
    try {
        source = SplitText(bytes, "input");
    } catch (const TFileError& error) {
        Require(IsNulMessage(error.what(), "input"), "a NUL message", error.what());
        return 0;
    }

    TLineList destination{"kept"};
    try {
        SortHexLines(source, destination);
    } catch (const THexError& error) {
        Require(IsSortMessage(error.what()), "a message of the sort pass", error.what());
        Require(error.Line() >= 1 && error.Line() <= source.size(), "the line of the fault is a source line");
        Require(destination.size() == 1 && destination[0] == "kept", "nothing appended on error");
        return 0;
    }

    // The partition tree makes the very exchanges of the scans: with it
    // taking every range at once, after two partitions, or never, the output
    // is the same.
    for (const unsigned depth : {0U, 2U, 1U << 20}) {
        SetTreeQuickSortDepth(depth);
        TLineList again;
        SortHexLines(source, again);
        SetTreeQuickSortDepth(kDefaultTreeQuickSortDepth);
        bool same = again.size() + 1 == destination.size();
        for (std::size_t i = 0; same && i < again.size(); ++i) {
            same = again[i] == destination[i + 1];
        }
        Require(same, "the same output whichever depth the partition tree takes over at");
    }

    std::size_t endRecords = 0;
    for (std::size_t i = 0; i < source.size(); ++i) {
        endRecords += ParseHexLine(source[i], i + 1).RecType == 1 ? 1 : 0;
    }
    Require(destination.size() == 1 + source.size() - endRecords + 2, "every record but the end records, and two");
    std::vector<std::string_view> lines;
    for (std::size_t i = 1; i < destination.size(); ++i) {
        lines.push_back(destination[i]);
    }
    CheckSortedLines(lines);
    return 0;
}
