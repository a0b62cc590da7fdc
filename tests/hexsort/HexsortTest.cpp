// SPDX-License-Identifier: MIT
// hexsort as a program. The tables that hold for both orders, the 16-bit one
// and --full-address, give each row's outcome in either order side by side;
// a row for one order alone leaves the other's out (std::nullopt).

#include "tests/support/HexsortRunner.h"
#include "tests/support/Samples.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::string_literals;

// Runs hexsort on files and streams in temporary folders and compares its exit status, its text on
// standard output and standard error, and the files it leaves with the expected ones. Most tests
// are tables: a row holds the input and an outcome for an order, ForEachOrder picks the outcomes
// that are present, and InOrder turns the order into the option that hexsort is given. Tests share
// only constant samples, but the rows within a test share a folder, so what one row writes is
// there for the next. Where a run needs shell redirection or descriptors of its own, the test uses
// std::system or HexsortOn instead of Hexsort.
enum class TOrder { Bits16, FullAddress };

// hexsort's arguments for sorting or checking in order: the order's option,
// then arguments.
std::string InOrder(TOrder order, const std::string& arguments)
{
    // The 16-bit order is what hexsort does without an option, so its arguments pass unchanged.
    // For the other order "--check f.hex" becomes "--full-address --check f.hex"; with no
    // arguments only the option and a trailing space remain, which still means standard input.
    return order == TOrder::FullAddress ? "--full-address " + arguments : arguments;
}

const char* OrderName(TOrder order)
{
    // The text serves only to label failures in a trace, so it can change without touching any
    // expected output.
    return order == TOrder::FullAddress ? "--full-address" : "the 16-bit order";
}

// Calls check(order, expected) for each order the row gives an outcome for
// (its Bits16 and FullAddress), with the order named in the trace.
template <class TRow, class TCheck>
void ForEachOrder(const TRow& row, const TCheck& check)
{
    // A row type needs members called Bits16 and FullAddress that can be tested for a value and
    // dereferenced. If both are present, the 16-bit run comes first, and a check that leaves files
    // behind leaves them for the full-address run.
    for (const TOrder order : {TOrder::Bits16, TOrder::FullAddress}) {
        const auto& expected = order == TOrder::Bits16 ? row.Bits16 : row.FullAddress;
        // Only std::nullopt skips an order. An outcome such as {0, ""} expects success and
        // silence, and is present like any other, so it is still run.
        if (expected) {
            // The trace lasts until this block ends, so it must stand before the call for failures
            // inside check to carry the order's name.
            SCOPED_TRACE(OrderName(order));
            check(order, *expected);
        }
    }
}

// Two linear segments written high one first, and a start record: the
// full-address order sorts them, the 16-bit sort refuses them.
const std::vector<std::string> kTwoSegments = {
    Record(4, 0, {0x08, 0x01}),      // 1: base 0x08010000
    Record(0, 0x0010, {5, 6, 7, 8}), // 2
    Record(4, 0, {0x08, 0x00}),      // 3: base 0x08000000
    Record(0, 0x0010, {1, 2, 3, 4}), // 4
    Record(0, 0x0000, {9, 9, 9, 9}), // 5
    Record(5, 0, {0x08, 0x00, 0x01, 0x31}),
    ":00000001FF",
};
const std::vector<std::string> kTwoSegmentsSorted = {
    kTwoSegments[2], kTwoSegments[4], kTwoSegments[3], kTwoSegments[0],
    kTwoSegments[1], kTwoSegments[5], kTwoSegments[6],
};
const std::string kRefusal = "Line 4 would move out of its extended address segment; "
                             "this file cannot be sorted by 16-bit address";

// Each row runs on each order's sample with that order's arguments, the
// option before, among and after the others; in place comes last, as it
// sorts the sample where it stands.
TEST(Hexsort, SortsBetweenFilesAndStreams)
{
    struct TSample {
        TOrder Order;
        std::string Unsorted;
        std::string Sorted;
    };
    // The two samples need different expected bytes because the full-address order only accepts
    // input that the 16-bit sort refuses here, and the other way round kUnsortedEndLast carries
    // its end record last, where neither order has a record following it to complain about.
    const TSample samples[] = {
        {TOrder::Bits16, kUnsortedEndLast, kSorted},
        {TOrder::FullAddress, Lines(kTwoSegments), Lines(kTwoSegmentsSorted)},
    };
    struct TCase {
        const char* Name;
        std::string Bits16; // the arguments in each order
        std::string FullAddress;
        bool FromStandardInput;
        std::string Written; // the file the sorted bytes go to; empty: standard output
    };
    // The rows depend on each other through the folder. "file to file" creates the out.hex that
    // the final listing expects, and the rows before "in place" need in.hex still unsorted.
    const TCase cases[] = {
        {"file to standard output", "in.hex", "--full-address in.hex", false, ""},
        {"standard input to standard output", "", "--full-address", true, ""},
        {"dash for both", "- -o -", "-q --full-address - -o -", true, ""},
        {"file to file", "in.hex -o out.hex", "in.hex --full-address -o out.hex", false, "out.hex"},
        {"in place", "--in-place in.hex", "-i --full-address in.hex", false, "in.hex"},
    };
    for (const TSample& sample : samples) {
        SCOPED_TRACE(OrderName(sample.Order));
        // A new folder for each sample keeps the out.hex and the sorted in.hex of the first order
        // from being taken for results of the second.
        TTempFolder folder;
        WriteBytes(folder / "in.hex", sample.Unsorted);
        for (const TCase& c : cases) {
            SCOPED_TRACE(c.Name);
            // Rows that name a file get empty standard input, so a run that wrongly read the
            // stream instead of in.hex would not produce the sorted sample.
            const TRun run = Hexsort(folder, sample.Order == TOrder::Bits16 ? c.Bits16 : c.FullAddress,
                                     c.FromStandardInput ? sample.Unsorted : "");
            EXPECT_EQ(run.Status, 0);
            EXPECT_EQ(run.Err, "");
            // The sorted bytes must go to one place only: when a file is written, standard output
            // has to stay empty.
            if (c.Written.empty()) {
                EXPECT_EQ(run.Out, sample.Sorted);
            } else {
                EXPECT_EQ(run.Out, "");
                EXPECT_EQ(ReadBytes(folder / c.Written), sample.Sorted);
            }
        }
        // The listing ends each name with a semicolon. Exactly these two names also means that
        // neither writing out.hex nor sorting in place left a temporary copy behind.
        EXPECT_EQ(folder.Listing(), "in.hex;out.hex;");
    }
}

// --check asks whether the records stand in order, whatever the letter case
// and line ends: not whether the bytes are the very ones sorting would write.
// In the 16-bit order: by address, end-of-file records last. In the
// full-address order: data records by base, then address; start records
// after them; end-of-file records only at the end; a file that order refuses
// is reported as sorting reports it.
TEST(Hexsort, ChecksWhetherAFileIsSorted)
{
    TTempFolder folder;
    // These pieces are combined into the rows below. The two extended records set the bases
    // 08000000 and 08010000, and the data records hold byte 1 at offset 0000 and byte 2 at offset
    // 0010, so two of them loaded at one address would clash.
    const std::string ext0800 = Record(4, 0, {0x08, 0x00});
    const std::string ext0801 = Record(4, 0, {0x08, 0x01});
    const std::string data00 = Record(0, 0x0000, {1});
    const std::string data10 = Record(0, 0x0010, {2});
    const std::string start = Record(5, 0, {0x08, 0x00, 0x01, 0x31});
    const std::string end = ":00000001FF";
    // Only the 16-bit check is expected to add this, and only when a base other than 0 is in play:
    // the row with an address going down under a base of 0 expects the plain message alone.
    const auto extendedNote = [](const std::string& name) {
        return "hexsort: note: " + name + " holds extended addresses; --check --full-address checks it" +
               " segment by segment\n";
    };
    // Status 0 means the file is in order, even where Err holds a warning, as for a file without
    // an end-of-file record. Status 1 covers both a file out of order and one that cannot be
    // checked.
    struct TVerdict {
        int Status;
        std::string Err;
    };
    struct TCase {
        const char* Name;
        std::string Text;
        std::optional<TVerdict> Bits16;
        std::optional<TVerdict> FullAddress;
    };
    const TCase cases[] = {
        {"hexsort's own output", kSorted, {{0, ""}}, std::nullopt},
        {"lower case, LF line ends, the end record once",
         ":04000000010203f4f2\n:0300300002337a1e\n:00000001ff\n",
         {{0, ""}},
         std::nullopt},
        {"three records at one address, in any order",
         ":0100100022CD\r\n:0100100011DE\r\n:0100100033BC\r\n:00000001FF\r\n:00000001FF\r\n",
         {{0, ""}},
         std::nullopt},
        {"followed by NUL padding", kSorted + "\0\0\0\x1A\x1A\r\n"s, {{0, ""}}, std::nullopt},
        {"no end record: the two empty lines sorting writes",
         ":0100100022CD\r\n\r\n\r\n",
         {{0, "hexsort: warning: f.hex has no end-of-file record\n"}},
         std::nullopt},
        {"hexsort's output of an empty file",
         "\r\n\r\n",
         {{0, "hexsort: warning: f.hex holds no records\n"}},
         std::nullopt},
        {"an address going down",
         ":0100100022CD\r\n:0100200022BD\r\n:01001f0022BE\r\n:00000001FF\r\n",
         {{1, "hexsort: f.hex is not sorted: line 3 (address 001F) comes after address 0020\n"}},
         std::nullopt},
        {"the end record in the middle",
         kUnsorted,
         {{1, "hexsort: f.hex is not sorted: line 3 (address 0000) comes after the end-of-file record\n"}},
         std::nullopt},
        {"a record after the end record",
         ":0100100022CD\r\n:00000001FF\r\n:0100200022BD\r\n",
         {{1, "hexsort: f.hex is not sorted: line 3 (address 0020) comes after the end-of-file record\n"}},
         std::nullopt},
        {"an empty line before the end",
         ":0100100022CD\r\n\r\n:00000001FF\r\n",
         {{1, "hexsort: f.hex:2: '$' is not a valid integer value (empty line)\n"}},
         std::nullopt},
        {"a line that is no record, after an address going down",
         kUnsorted + "zz\r\n",
         {{1, "hexsort: f.hex:4: '$z' is not a valid integer value (count, columns 2-3: not hex digits)\n"}},
         std::nullopt},
        {"segments in the full-address order, a base set",
         Lines({ext0801, data10, ext0800, data00, end}),
         {{1,
           "hexsort: f.hex is not sorted: line 3 (address 0000) comes after address 0010\n" + extendedNote("f.hex")}},
         std::nullopt},
        {"segments in the 16-bit order, a base going down",
         Lines({ext0801, data00, ext0800, data10, end}),
         {{0, ""}},
         {{1, "hexsort: f.hex is not sorted: line 4 (address 08000000+0010) comes after address 08010000+0000\n"}}},
        {"an address going down under a base of 0",
         Lines({Record(4, 0, {0, 0}), data10, data00, end}),
         {{1, "hexsort: f.hex is not sorted: line 3 (address 0000) comes after address 0010\n"}},
         std::nullopt},
        {"hexsort's own output of two segments", Lines(kTwoSegmentsSorted), std::nullopt, {{0, ""}}},
        {"bases by type 02 and 04, one base set twice, lower case and LF",
         ":020000021000ec\n" + data10 + "\n:020000040001f9\n:0100200003dc\n" + ext0801 + "\n" + data00 + "\n" + start +
             "\n" + end + "\n" + end + "\n",
         std::nullopt,
         {{0, ""}}},
        {"a base group with no extended record, then one",
         Lines({data00, data10, ext0800, data00}),
         std::nullopt,
         {{0, "hexsort: warning: f.hex has no end-of-file record\n"}}},
        {"a trailing extended record", Lines({data00, ext0801, start, ext0800, end}), std::nullopt, {{0, ""}}},
        {"an empty file", "", std::nullopt, {{0, "hexsort: warning: f.hex holds no records\n"}}},
        {"the 16-bit order of two segments",
         Lines({ext0800, data00, ext0801, data00, data10, end}),
         std::nullopt,
         {{0, ""}}},
        {"an address going down in a group",
         Lines({ext0800, data10, data00, end}),
         std::nullopt,
         {{1, "hexsort: f.hex is not sorted: line 3 (address 08000000+0000) comes after address 08000000+0010\n"}}},
        {"data after a start record",
         Lines({data00, start, data10, end}),
         std::nullopt,
         {{1, "hexsort: f.hex is not sorted: line 3 (address 00000000+0010) comes after a start record\n"}}},
        {"a start record after the end, which loaders never load",
         Lines({data00, end, start}),
         std::nullopt,
         {{1, "hexsort: f.hex:3: Line 3 follows the end-of-file record on line 2\n"}}},
        {"an extended record after the end",
         Lines({data00, end, end, ext0800}),
         std::nullopt,
         {{1, "hexsort: f.hex:4: Line 4 follows the end-of-file record on line 2\n"}}},
        {"what the full-address order refuses, though in order",
         Lines({data00, ":0100000002FD", end}),
         std::nullopt,
         {{1, "hexsort: f.hex:2: Lines 1 and 2 write different bytes to address 0x00000000\n"}}},
        {"in order, but a record runs on past offset FFFF under an 04 base into the next",
         Lines({ext0800, Record(0, 0xFFFF, {1, 2}), ext0801, data00, end}),
         std::nullopt,
         {{1, "hexsort: f.hex:4: Lines 2 and 4 write different bytes to address 0x08010000\n"}}},
        {"an unknown record type",
         Lines({data00, ":00000006FA", end}),
         std::nullopt,
         {{1, "hexsort: f.hex:2: Line 2 has the unknown record type 06\n"}}},
        {"empty lines at the end, which the full-address order never writes",
         Lines({data00, "", ""}),
         std::nullopt,
         {{1, "hexsort: f.hex:2: '$' is not a valid integer value (empty line)\n"}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ForEachOrder(c, [&](TOrder order, const TVerdict& expected) {
            // The file is written again for each order, so a run that altered it could not spoil
            // the next one, and the comparison at the end of the block shows that checking leaves
            // the bytes alone.
            WriteBytes(folder / "f.hex", c.Text);
            const TRun run = Hexsort(folder, InOrder(order, "--check f.hex"));
            EXPECT_EQ(run.Status, expected.Status);
            EXPECT_EQ(run.Err, expected.Err);
            EXPECT_EQ(run.Out, "");
            EXPECT_EQ(ReadBytes(folder / "f.hex"), c.Text);
        });
    }
    const TRun fromStdin = Hexsort(folder, "--check", kUnsorted);
    EXPECT_EQ(fromStdin.Status, 1);
    EXPECT_EQ(fromStdin.Err,
              "hexsort: <stdin> is not sorted: line 3 (address 0000) comes after the end-of-file record\n");
    EXPECT_EQ(Hexsort(folder, "--check -", kSorted).Status, 0);
    // The note is help, kept under --quiet; type-02 bases count as type-04 ones do.
    const TRun segmented =
        Hexsort(folder, "--check -q", Lines({Record(2, 0, {0x10, 0x00}), data10, Record(2, 0, {0x20, 0x00}), data00}));
    EXPECT_EQ(segmented.Status, 1);
    EXPECT_EQ(segmented.Err, "hexsort: <stdin> is not sorted: line 3 (address 0000) comes after address 0010\n" +
                                 extendedNote("<stdin>"));
    const TRun fullFromStdin = Hexsort(folder, "--full-address --check -q", Lines(kTwoSegments));
    EXPECT_EQ(fullFromStdin.Status, 1);
    EXPECT_EQ(fullFromStdin.Err,
              "hexsort: <stdin> is not sorted: line 4 (address 08000000+0010) comes after address 08010000+0010\n");
    EXPECT_EQ(folder.Listing(), "f.hex;");
}

// Whatever hexsort writes, --check finds sorted: files full of equal
// addresses, end records anywhere, any letter case and line end.
TEST(Hexsort, ItsOwnOutputAlwaysPassesTheCheck)
{
    TTempFolder folder;
    // The fixed seed makes a failing round come back in the next run of the same build, and the
    // round number in the trace tells which one it was.
    std::mt19937 random(11);
    const char* const breaks[] = {"\r\n", "\n", "\r"};
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        std::string text;
        // The count runs from 0 to 299, so a round may also sort an empty file, whose output must
        // pass the check like any other.
        const auto records = static_cast<unsigned>(random() % 300);
        for (unsigned i = 0; i < records; ++i) {
            // Half of the draws are data and a sixth each are types 01, 03 and 05. Types 02 and 04
            // are left out because the 16-bit sort can refuse files with extended addresses, and
            // each round needs a sort that succeeds.
            const unsigned types[] = {0, 0, 0, 1, 3, 5};
            const unsigned type = types[random() % 6];
            char line[64];
            // Addresses are one of eight values, 0000 to 0070 in steps of 10 hex, so a few hundred
            // records hold many ties. The two formats differ in the letter case of the data and
            // the checksum. The last byte is random instead of computed, so the test also relies
            // on hexsort sorting records whose checksum does not match. A line takes 15 characters
            // and the terminating NUL, well within the buffer.
            std::snprintf(line, sizeof line, random() % 2 ? ":02%04X%02X%04x%02X" : ":02%04X%02X%04X%02x",
                          static_cast<unsigned>(random() % 8) * 0x10, type, static_cast<unsigned>(random() & 0xFFFF),
                          static_cast<unsigned>(random() & 0xFF));
            text += line;
            text += breaks[random() % 3];
        }
        WriteBytes(folder / "in.hex", text);
        // The test stops here if sorting fails, since out.hex could then be absent or still be the
        // output of the round before, and checking it would say nothing about this one.
        ASSERT_EQ(Hexsort(folder, "-q in.hex -o out.hex").Status, 0);
        const TRun check = Hexsort(folder, "--check -q out.hex");
        EXPECT_EQ(check.Status, 0) << check.Err;
    }
}

// A file either order refuses is reported, with exit status 1, and nothing
// is written. The 16-bit sort's segment refusal, and only it, is followed by
// a line pointing to --full-address, --quiet or not; refusals of the
// full-address order are reported as any other.
TEST(Hexsort, ReportsErrorsAndWritesNothing)
{
    TTempFolder folder;
    WriteBytes(folder / "bad.hex", ":00000001FF\r\n:10000000zz\r\n");
    // This file is the output of several failing runs. Its bytes are compared after the table, so
    // an output opened or emptied before the input was accepted would show.
    WriteBytes(folder / "keep.hex", kUnsorted);
    WriteBytes(folder / "two.hex", Lines(kTwoSegments));
    WriteBytes(folder / "a\x1B.hex", Lines(kTwoSegments));
    WriteBytes(folder / "clash.hex", ":0100100011DE\r\n:0100100022CD\r\n:00000001FF\r\n");
    const std::string twoFiles = ":0100000011EE\r\n:00000001FF\r\n:0100100022CD\r\n:00000001FF\r\n";
    WriteBytes(folder / "cat.hex", twoFiles);
    // Failures to open or create a file are expected with the full path, while faults in a line
    // name the file as it was given on the command line.
    const std::string badPath = (folder / "missing.hex").string();
    const std::string badLine =
        "hexsort: bad.hex:2: '$' is not a valid integer value (checksum, columns 42-43: the line ends before it)\n";
    const auto segmentRefusal = [](const std::string& name) {
        return "hexsort: " + name + ":4: " + kRefusal + "\nhexsort: note: --full-address sorts " + name +
               " by full address, segment by segment\n";
    };
    const std::string clash = "hexsort: clash.hex:2: Lines 1 and 2 write different bytes to address 0x00000010\n";
    struct TCase {
        const char* Name;
        std::string Arguments;
        std::string Input;
        std::optional<std::string> Bits16; // what hexsort says
        std::optional<std::string> FullAddress;
    };
    const TCase cases[] = {
        {"bad line to a file", "bad.hex -o keep.hex", "", badLine, std::nullopt},
        {"bad line in place", "-i bad.hex", "", badLine, std::nullopt},
        {"bad line to standard output, a fault other than a segment's: no note", "bad.hex", "", badLine, badLine},
        {"missing input", "missing.hex -o keep.hex", "",
         "hexsort: Cannot open file " + badPath + ": No such file or directory\n", std::nullopt},
        {"output folder missing", "keep.hex -o gone/out.hex", "",
         "hexsort: Cannot create file " + (folder / "gone/out.hex").string() + ": No such file or directory\n",
         std::nullopt},
        {"an empty line on standard input", "", "\r\n",
         "hexsort: <stdin>:1: '$' is not a valid integer value (empty line)\n", std::nullopt},
        // Two segments, which the full-address order sorts.
        {"two segments, to a file", "two.hex -o keep.hex", "", segmentRefusal("two.hex"), std::nullopt},
        {"two segments, in place, quiet", "-q -i two.hex", "", segmentRefusal("two.hex"), std::nullopt},
        {"two segments on standard input", "", Lines(kTwoSegments), segmentRefusal("<stdin>"), std::nullopt},
        {"two segments, a name with an escape character", "'a\x1B.hex'", "", segmentRefusal("a\\x1B.hex"),
         std::nullopt},
        // What the full-address order refuses and the 16-bit sort takes.
        {"different bytes at one address", "clash.hex -o keep.hex", "", std::nullopt, clash},
        {"different bytes at one address, in place", "-i clash.hex", "", std::nullopt, clash},
        {"data that is not hex digits", "", ":01000000G0F0\r\n", std::nullopt,
         "hexsort: <stdin>:1: Line 1 holds data that is not hex digits\n"},
        {"a record that runs on past offset FFFF under an 04 base", "",
         Lines({":020000040801F1", Record(0, 0x0000, std::vector<std::uint8_t>(16, 0x11)), ":020000040800F2",
                Record(0, 0xFFF8, std::vector<std::uint8_t>(16, 0x22)), ":00000001FF"}),
         std::nullopt, "hexsort: <stdin>:4: Lines 2 and 4 write different bytes to address 0x08010000\n"},
        {"a record after the end-of-file record", "", ":0100000011EE\r\n:00000001FF\r\n:0100100022CD\r\n", std::nullopt,
         "hexsort: <stdin>:3: Line 3 follows the end-of-file record on line 2\n"},
        {"two files one after the other, in place, quiet", "-q -i cat.hex", "", std::nullopt,
         "hexsort: cat.hex:3: Line 3 follows the end-of-file record on line 2\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ForEachOrder(c, [&](TOrder order, const std::string& expected) {
            const TRun run = Hexsort(folder, InOrder(order, c.Arguments), c.Input);
            EXPECT_EQ(run.Status, 1);
            EXPECT_EQ(run.Err, expected);
            // Standard output must stay empty on failure, so that a caller who pipes it on never
            // receives part of a file.
            EXPECT_EQ(run.Out, "");
        });
    }
    // These comparisons come after all the rows, so together they cover each refused run: neither
    // an output file nor a file sorted in place was changed.
    EXPECT_EQ(ReadBytes(folder / "keep.hex"), kUnsorted);
    EXPECT_EQ(ReadBytes(folder / "bad.hex"), ":00000001FF\r\n:10000000zz\r\n");
    EXPECT_EQ(ReadBytes(folder / "two.hex"), Lines(kTwoSegments));
    EXPECT_EQ(ReadBytes(folder / "cat.hex"), twoFiles);
    // The listing shows that no run left a new file or a temporary copy. A row that adds an input
    // file needs its name here as well.
    EXPECT_EQ(folder.Listing(), "a\x1B.hex;bad.hex;cat.hex;clash.hex;keep.hex;two.hex;");
}

// Files that sort but would hide a broken build are named on standard error;
// the exit status and what is written stay as they are. The full-address
// order's warnings say what the source lacks, though its output always ends
// with one end-of-file line.
TEST(Hexsort, WarnsOfFilesWithoutRecordsOrEndRecord)
{
    TTempFolder folder;
    struct TSorted {
        std::string Out;
        // An empty text means that no warning is expected. Otherwise it has to begin with in.hex,
        // because the standard input run below cuts off exactly that name.
        std::string Warning; // after "hexsort: warning: ", for in.hex
    };
    struct TCase {
        const char* Name;
        std::string Text;
        std::optional<TSorted> Bits16;
        std::optional<TSorted> FullAddress;
    };
    // An empty file becomes two empty lines in the 16-bit order and a single end-of-file line in
    // the full-address order. In the last row the first of two end records is kept and the second
    // dropped; its letters become upper case, but its checksum FE stays as the source has it.
    const TCase cases[] = {
        {"an empty file",
         "",
         {{"\r\n\r\n", "in.hex holds no records"}},
         {{":00000001FF\r\n", "in.hex holds no records"}}},
        {"only NUL padding",
         "\0\0\x1A\r\n"s,
         {{"\r\n\r\n", "in.hex holds no records"}},
         {{":00000001FF\r\n", "in.hex holds no records"}}},
        {"no end-of-file record",
         ":0100100022cd\r\n",
         {{":0100100022CD\r\n\r\n\r\n", "in.hex has no end-of-file record"}},
         {{":0100100022CD\r\n:00000001FF\r\n", "in.hex has no end-of-file record"}}},
        {"a record after the end-of-file record, which the sort moves before it",
         kUnsorted,
         {{kSorted,
           "in.hex: line 3 follows the end-of-file record on line 2; loaders that stop there never loaded it"}},
         std::nullopt},
        {"through the pass over lines, an extended record after the end",
         ":020000040001f9\r\n:0100100022cd\r\n:00000001FF\r\n:00000001FF\r\n:020000040001F9\r\n",
         {{":020000040001F9\r\n:020000040001F9\r\n:0100100022CD\r\n:00000001FF\r\n:00000001FF\r\n",
           "in.hex: line 5 follows the end-of-file record on line 3; loaders that stop there never loaded it"}},
         std::nullopt},
        {"end-of-file records alone after the first",
         ":0100100022cd\r\n:00000001FF\r\n:00000001ff\r\n",
         {{":0100100022CD\r\n:00000001FF\r\n:00000001FF\r\n", ""}},
         std::nullopt},
        {"an end record written as the default one",
         ":0100100022cd\r\n:00000001ff\r\n",
         std::nullopt,
         {{":0100100022CD\r\n:00000001FF\r\n", ""}}},
        {"an end record of its own, first of two",
         ":0100100022cd\r\n:00000001fe\r\n:00000001FF\r\n",
         std::nullopt,
         {{":0100100022CD\r\n:00000001FE\r\n", ""}}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ForEachOrder(c, [&](TOrder order, const TSorted& expected) {
            WriteBytes(folder / "in.hex", c.Text);
            const std::string warning = expected.Warning.empty() ? "" : "hexsort: warning: " + expected.Warning + "\n";
            const TRun toStdout = Hexsort(folder, InOrder(order, "in.hex"));
            EXPECT_EQ(toStdout.Status, 0);
            EXPECT_EQ(toStdout.Out, expected.Out);
            EXPECT_EQ(toStdout.Err, warning);
            const TRun quiet = Hexsort(folder, InOrder(order, "--quiet in.hex"));
            EXPECT_EQ(quiet.Out, expected.Out);
            EXPECT_EQ(quiet.Err, "");

            // An older output file is replaced all the same.
            WriteBytes(folder / "out.hex", "OLD-FIRMWARE\r\n");
            const TRun toFile = Hexsort(folder, InOrder(order, "-q in.hex -o out.hex"));
            EXPECT_EQ(toFile.Status, 0);
            EXPECT_EQ(toFile.Err, "");
            EXPECT_EQ(ReadBytes(folder / "out.hex"), expected.Out);
            // The old text is put back because the run before has just written the right output
            // here; without it a run from standard input that wrote nothing would still pass.
            WriteBytes(folder / "out.hex", "OLD-FIRMWARE\r\n");
            const TRun fromStdin = Hexsort(folder, InOrder(order, "-o out.hex"), c.Text);
            EXPECT_EQ(fromStdin.Status, 0);
            // The first six characters are "in.hex", so substr(6) keeps the rest: "in.hex holds no
            // records" becomes "<stdin> holds no records".
            EXPECT_EQ(fromStdin.Err,
                      expected.Warning.empty() ? "" : "hexsort: warning: <stdin>" + expected.Warning.substr(6) + "\n");
            EXPECT_EQ(ReadBytes(folder / "out.hex"), expected.Out);
        });
    }
    EXPECT_EQ(folder.Listing(), "in.hex;out.hex;");
}

// A terminal shows what is wrong, not what stray bytes would do to it.
TEST(Hexsort, MessagesShowControlCharactersAndStrayBytesAsEscapes)
{
    TTempFolder folder;
    WriteBytes(folder / "a\nb.hex", ":0\x1B[2J\r\n");
    WriteBytes(folder / "bom.hex", "\xEF\xBB\xBF:00000001FF\r\n");
    WriteBytes(folder / "\xC3\xA9t\xE9.hex", ":\t0\r\n");
    WriteBytes(folder / "c1.hex", ":\xC2\x9B\xC3\x80\r\n");
    struct TCase {
        const char* Name;
        std::string Arguments;
        std::string Err;
    };
    // The value shown is what stands in columns 2-3, the two bytes after the place of the colon.
    // For the byte-order mark EF BB BF that leaves BB BF, as EF stands where the colon should. In
    // the file names C3 A9 is a whole UTF-8 character and stays, while E9 before a dot is not and
    // turns into \xE9. C2 9B is valid UTF-8 but encodes a control character, so both of its bytes
    // are escaped.
    const TCase cases[] = {
        {"a newline in the name, an escape sequence in the line", "'a\nb.hex'",
         "hexsort: a\\nb.hex:1: '$0\\x1B' is not a valid integer value (count, columns 2-3: not hex digits)\n"},
        {"a byte-order mark", "bom.hex",
         "hexsort: bom.hex:1: '$\\xBB\\xBF' is not a valid integer value (count, columns 2-3: not hex digits). Line 1 "
         "begins with a UTF-8 byte-order "
         "mark\n"},
        {"UTF-8 kept, a stray Latin-1 byte escaped, a tab kept", "'\xC3\xA9t\xE9.hex'",
         "hexsort: \xC3\xA9t\\xE9.hex:1: '$\t0' is not a valid integer value (count, columns 2-3: not hex digits)\n"},
        {"a C1 control escaped, the character after it kept", "c1.hex",
         "hexsort: c1.hex:1: '$\\xC2\\x9B' is not a valid integer value (count, columns 2-3: not hex digits)\n"},
        {"a file that cannot be opened", "'gone\r.hex'",
         "hexsort: Cannot open file " + (folder / "gone").string() + "\\r.hex: No such file or directory\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = Hexsort(folder, c.Arguments);
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Err, c.Err);
    }
}

// Status 2 is kept for a command line that cannot be carried out, apart from the 1 that bad input
// and failed files give. Each case must also point to --help and leave the folder as it was.
TEST(Hexsort, UsageErrorsExitWithTwo)
{
    TTempFolder folder;
    WriteBytes(folder / "in.hex", kUnsorted);
    struct TCase {
        std::string Arguments;
        std::string Message; // the first line; empty for the parser's own
    };
    // Where a command line has several faults the expected message fixes which one wins: "-i
    // --check -o out.hex" must complain of --check, while "-i - -o out.hex" must complain of
    // --output before the missing file. Reordering the checks in hexsort would change these rows.
    const TCase cases[] = {
        {"--no-such-option", "unknown option '--no-such-option'"},
        {"-x in.hex", "unknown option '-x'"},
        {"in.hex other.hex third.hex fourth.hex", "extra operand 'other.hex'"},
        {"in.hex -- -o", "extra operand '-o'"},
        {"-i", "--in-place needs a FILE"},
        {"-i in.hex -o out.hex", "--in-place and --output do not go together"},
        {"--check -i in.hex", "--in-place and --check do not go together"},
        {"--check in.hex -o out.hex", "--check writes nothing, so it takes no --output"},
        {"-o", ""},
        // An empty value, as a Makefile's --output=$(OUT) gives with OUT unset.
        {"--output= in.hex", "--output: the value is empty"},
        {"--output=", "--output: the value is empty"},
        {"-o '' in.hex", "--output: the value is empty"},
        {"''", "FILE: the file name is empty"},
        {"-i ''", "FILE: the file name is empty"},
        {"-- ''", "FILE: the file name is empty"},
        {"--check= in.hex", "--check: the value is empty"},
        // Several faults: an unknown word first, then the rules in this order.
        {"--no-such-option -i --check", "unknown option '--no-such-option'"},
        {"-i --check -o out.hex", "--in-place and --check do not go together"},
        {"--check -i", "--in-place and --check do not go together"},
        {"-i - -o out.hex", "--in-place and --output do not go together"},
        {"-i -", "--in-place needs a FILE"},
        {"-i in.hex -", "--in-place needs a FILE"},
        {"--check - in.hex -", "standard input (-) can be read only once"},
        {"--lint", "--lint needs a FILE"},
        {"--lint -q --full-address", "--lint needs a FILE"},
        {"--lint in.hex -o out.hex", "--lint writes nothing, so it takes no --output"},
        {"--lint -i in.hex", "--lint and --in-place do not go together"},
        {"--lint --check in.hex", "--lint and --check do not go together"},
        {"--lint - -", "standard input (-) can be read only once"},
        {"--strict --lint in.hex", "--strict is for sorting; --lint and --strict do not go together"},
        {"--strict --check in.hex", "--strict is for sorting; --check and --strict do not go together"},
        {"-o out.hex in.hex other.hex", "extra operand 'other.hex'"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Arguments);
        const TRun run = Hexsort(folder, c.Arguments);
        EXPECT_EQ(run.Status, 2);
        EXPECT_EQ(run.Out, "");
        const std::string hint = "Try 'hexsort --help' for more information.\n";
        // The wording of the parser's own message is left open. Only the program name in front is
        // compared, and then all that follows the first line break, which must be the hint and
        // nothing more.
        if (c.Message.empty()) {
            EXPECT_EQ(run.Err.rfind("hexsort: ", 0), 0U) << run.Err;
            EXPECT_EQ(run.Err.substr(run.Err.find('\n') + 1), hint);
        } else {
            EXPECT_EQ(run.Err, "hexsort: " + c.Message + "\n" + hint);
        }
    }
    // No out.hex has appeared, although several rows name it as output, so the arguments were
    // refused before any output file was created.
    EXPECT_EQ(folder.Listing(), "in.hex;");
    EXPECT_EQ(ReadBytes(folder / "in.hex"), kUnsorted);
}

TEST(Hexsort, TellsItsVersionAndUsage)
{
    TTempFolder folder;
    const TRun version = Hexsort(folder, "--version");
    EXPECT_EQ(version.Status, 0);
    // The version line is compared whole, up to the first line break, with the version text
    // compiled into the test, so test and program must be built with the same one.
    EXPECT_EQ(version.Out.substr(0, version.Out.find('\n')), "hexsort (Tavrolin) " TAVROLIN_VERSION_TEXT);
    EXPECT_NE(version.Out.find("\nCopyright (C) "), std::string::npos) << version.Out;
    EXPECT_NE(version.Out.find("\nLicense MIT"), std::string::npos) << version.Out;

    const TRun help = Hexsort(folder, "--help");
    EXPECT_EQ(help.Status, 0);
    EXPECT_EQ(help.Err, "");
    EXPECT_EQ(help.Out.rfind("Usage: hexsort [OPTION]... [FILE]\n", 0), 0U) << help.Out;
    for (const char* option :
         {"--output=OUTPUT", "--in-place", "--full-address", "--check", "--quiet", "--help", "--version"}) {
        EXPECT_NE(help.Out.find(option), std::string::npos) << option;
    }
    // The loop measures each line without its line break, against a limit of 80 characters. After
    // the last break lineStart is one past it, so it equals the size of the text only if nothing
    // follows that break.
    std::size_t lineStart = 0;
    for (std::size_t end = help.Out.find('\n'); end != std::string::npos; end = help.Out.find('\n', lineStart)) {
        EXPECT_LE(end - lineStart, 80U) << help.Out.substr(lineStart, end - lineStart);
        lineStart = end + 1;
    }
    EXPECT_EQ(lineStart, help.Out.size()) << "ends with a line break";
    EXPECT_NE(help.Out.find("\nReport bugs to: "), std::string::npos);
    // Help comes before everything else on the line: before reading in.hex, before --version, and
    // before the complaint that -i and --check exclude each other.
    EXPECT_EQ(Hexsort(folder, "-h in.hex --check").Out, help.Out);
    EXPECT_EQ(Hexsort(folder, "--version -h -i --check").Out, help.Out);

    // Output that cannot be written is an error, as for any output.
    for (const char* arguments : {"--help", "--version"}) {
        SCOPED_TRACE(arguments);
        // Writing to /dev/full fails with "No space left on device". The error text goes to a file
        // because the shell, not Hexsort, starts this run.
        const std::string command =
            "cd '" + folder.Path().string() + "' && '" HEXSORT_PATH "' " + arguments + " >/dev/full 2>err";
        const int status = std::system(command.c_str());
        EXPECT_EQ(WEXITSTATUS(status), 1);
        EXPECT_EQ(ReadBytes(folder / "err"), "hexsort: Cannot write to standard output: No space left on device\n");
    }
}

// The memory an Intel HEX file loads, by absolute address, for records of
// types 00, 02 and 04.
std::map<unsigned long, unsigned> MemoryImage(const std::string& text)
{
    // A byte loaded twice keeps the value written last, so two texts give equal maps only if their
    // overlapping records also end with the same value.
    std::map<unsigned long, unsigned> memory;
    unsigned long base = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        // Lines are split at CR LF only, and each line, the last one included, must end with that
        // pair. Text with bare LF has to be converted before it is passed in.
        const std::size_t end = text.find("\r\n", at);
        const std::string line = text.substr(at, end - at);
        at = end + 2;
        // The 16-bit sort writes empty lines at the end when the source has no end-of-file record;
        // they load nothing.
        if (line.empty()) {
            continue;
        }
        // Byte 0 is the count, bytes 1 and 2 the address, byte 3 the type, and the data starts at
        // byte 4, which is at position 1 + 2 * 4 = 9 of the line. The checksum is not looked at.
        const auto byte = [&line](std::size_t i) { return std::stoul(line.substr(1 + 2 * i, 2), nullptr, 16); };
        const unsigned long count = byte(0);
        const unsigned long address = byte(1) * 256 + byte(2);
        const unsigned long type = byte(3);
        if (type == 0) {
            for (unsigned long i = 0; i < count; ++i) {
                // The sum does not wrap at offset FFFF: a record there goes on into the addresses
                // after it.
                memory[base + address + i] = static_cast<unsigned>(byte(4 + i));
            }
        } else if (type == 2) {
            // A base holds until the next record of type 02 or 04 replaces it. The value 1000 hex
            // gives 10000 hex here, and in a type 04 record 0801 gives 08010000.
            base = (byte(4) * 256 + byte(5)) * 16;
        } else if (type == 4) {
            base = (byte(4) * 256 + byte(5)) * 65536;
        }
    }
    return memory;
}

// Two checks support each other: the output must match the stored sorted file byte for byte, and
// it must load the same memory as the unsorted source, which would also expose a stored file that
// was wrong.
TEST(Hexsort, SortsRealCompilerOutputKeepingItsMemoryImage)
{
    TTempFolder folder;
    std::string unsorted = ReadBytes(TESTS_DATA_DIR "/blink.ihx");
    WriteBytes(folder / "blink.ihx", unsorted);
    const TRun run = Hexsort(folder, "blink.ihx");
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, ReadBytes(TESTS_DATA_DIR "/blink.sorted.hex"));

    // The compiler ends lines with LF alone; the image is what matters.
    std::string crlf;
    // Each LF becomes CR LF because MemoryImage finds line ends by that pair alone; the source as
    // it stands could not be split.
    for (char c : unsorted) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    EXPECT_EQ(MemoryImage(run.Out), MemoryImage(crlf));
    // Two empty maps would be equal too, so the size shows that the comparison above had real data
    // to compare.
    EXPECT_GT(MemoryImage(crlf).size(), 150U);
}

} // namespace

// Standard input redirected from a file is read from where it stands, and
// left at its end, as a program that reads it through would leave it.
TEST(Hexsort, StandardInputFromAFileIsReadFromWhereItStands)
{
    TTempFolder folder;
    // "skipped line" and its CR LF are 14 bytes, just what head -c 14 takes from the shared
    // descriptor. Read from the start of the file instead, that line would be an error, as it is
    // no record.
    WriteBytes(folder / "in.hex", "skipped line\r\n:0100020011EC\r\n:0100010022DC\r\n:00000001FF\r\n");
    const std::string command = "cd '" + folder.Path().string() + "' && { head -c 14 >/dev/null; '" + HexsortPath() +
                                "'; cat; } < in.hex > out.hex";
    ASSERT_EQ(std::system(command.c_str()), 0);
    // The records at 0002 and 0001 have changed places. The final cat writes into the same
    // out.hex, so any input that hexsort had left unread would appear after the last line.
    EXPECT_EQ(ReadBytes(folder / "out.hex"), ":0100010022DC\r\n:0100020011EC\r\n:00000001FF\r\n:00000001FF\r\n");
}

// Standard output open on the very file standard input is redirected from
// is refused before anything is read or written, through one descriptor or
// two: the file is mapped, and written to it would be read from as it is
// written.
TEST(Hexsort, StandardOutputOnStandardInputsFileIsRefused)
{
    TTempFolder folder;
    const std::string unsorted = ":0100020011EC\r\n:0100010022DC\r\n:00000001FF\r\n";
    WriteBytes(folder / "in.hex", unsorted);
    const std::string path = (folder / "in.hex").string();
    for (const bool oneDescriptor : {true, false}) {
        SCOPED_TRACE(oneDescriptor ? "one descriptor" : "two descriptors");
        // With one descriptor the same open file serves as input and output. With two, the file is
        // opened twice, so equal descriptor numbers are no sign to go by; both cases must be
        // refused alike.
        const int in = ::open(path.c_str(), oneDescriptor ? O_RDWR : O_RDONLY);
        const int out = oneDescriptor ? in : ::open(path.c_str(), O_WRONLY | O_APPEND);
        ASSERT_GE(in, 0);
        ASSERT_GE(out, 0);
        const TRun run = HexsortOn(folder, {}, in, out);
        ::close(in);
        // With one descriptor both names hold the same number, which is already closed, and
        // closing it again would fail or hit another file that had been given that number since.
        if (out != in) {
            ::close(out);
        }
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Err, "hexsort: standard output is <stdin> itself\n");
        // The bytes are compared in each round, so the second one starts from the unchanged file.
        // The append mode matters here: any output would stand after the records and show up in
        // this comparison.
        EXPECT_EQ(ReadBytes(folder / "in.hex"), unsorted);
    }
}
