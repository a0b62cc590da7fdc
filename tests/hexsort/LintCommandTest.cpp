// SPDX-License-Identifier: MIT
// hexsort --lint as a program: every problem of each FILE on standard output,
// each file's count on standard error, files that cannot be read reported
// and passed over; --strict; several FILEs for --in-place and --check.

#include "tests/support/HexsortRunner.h"
#include "tests/support/Samples.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

const std::string kEnd = ":00000001FF";

// A file in which every kind of problem appears, and what --lint says of it.
const std::vector<std::string> kEveryProblem = {
    Record(4, 0, {0, 1}),                                // 1: base 00010000
    Record(0, 0x20, {1, 2}),                             // 2
    Record(0, 0x21, {9}),                                // 3: overlaps line 2
    Record(0, 0x10, {5}),                                // 4: out of order
    "",                                                  // 5
    ":\x01",                                             // 6
    ":0300000001",                                       // 7
    Record(0, 0x40, {1}) + "  ",                         // 8
    ":01005000GG00",                                     // 9
    ":0100600011FF",                                     // 10
    Record(7, 0, {}),                                    // 11
    Record(4, 0x10, {0, 1}),                             // 12
    Record(3, 0, {1}),                                   // 13
    Record(0, 0xFFF0, std::vector<std::uint8_t>(32, 7)), // 14
    kEnd,                                                // 15
    kEnd,                                                // 16: as the 16-bit sort writes it
    Record(0, 0x70, {1}),                                // 17
    ":00000001ff",                                       // 18
    "x" + Record(0, 0x80, {1}).substr(1),                // 19
};
const std::string kEveryProblemReport = "every.hex:3: writes 0x09 to address 0x00010021, where line 2 wrote 0x02\n"
                                        "every.hex:4: out of address order: address 0010 comes after 0021 on line 3\n"
                                        "every.hex:5: empty line\n"
                                        "every.hex:6: '$\\x01' is not a valid integer value (count, columns 2-3: not "
                                        "hex digits)\n"
                                        "every.hex:7: the record is cut short: 11 characters; its count, 03, calls "
                                        "for 17\n"
                                        "every.hex:8: 2 characters after the checksum\n"
                                        "every.hex:9: the data holds characters that are not hex digits\n"
                                        "every.hex:10: the checksum is FF; the record's bytes call for 8E\n"
                                        "every.hex:11: unknown record type 07\n"
                                        "every.hex:12: an extended address record's address field must be 0000\n"
                                        "every.hex:13: a start address record must hold 4 data bytes\n"
                                        "every.hex:14: the record runs past the end of its 64 KiB segment\n"
                                        "every.hex:17: a record after the end-of-file record\n"
                                        "every.hex:18: another end-of-file record\n"
                                        "every.hex:19: the record does not begin with ':'\n";

// Two linear segments, the high one first: out of order by full address,
// and refused by the 16-bit sort.
const std::vector<std::string> kTwoSegments = {
    Record(4, 0, {0x08, 0x01}),
    Record(0, 0x0010, {5, 6, 7, 8}),
    Record(4, 0, {0x08, 0x00}),
    Record(0, 0x0010, {1, 2, 3, 4}),
    kEnd,
};

TEST(Lint, ReportsEveryProblemOfEachFileAndGoesOnPastOnesItCannotRead)
{
    TTempFolder folder;
    WriteBytes(folder / "every.hex", Lines(kEveryProblem));
    WriteBytes(folder / "sound.hex", kSorted);
    WriteBytes(folder / "segments.hex", Lines(kTwoSegments));
    WriteBytes(folder / "nul.hex", kSorted + std::string(1, '\0') + ":00000001FF\r\n");
    struct TCase {
        std::string Arguments;
        std::string Input; // standard input
        int Status;
        std::string Out;
        // The lines of standard error, each the start of one; those that
        // name a file the program could not read go on with its full name
        // and the system's reason.
        std::vector<std::string> Err;
    };
    const std::string segmentsOut =
        "segments.hex: a 16-bit sort would move records away from their extended address record; --full-address sorts "
        "it\n";
    const TCase cases[] = {
        {"--lint every.hex", "", 1, kEveryProblemReport, {"hexsort: every.hex: 15 problems"}},
        {"--lint -q every.hex", "", 1, kEveryProblemReport, {}},
        {"--lint sound.hex", "", 0, "", {}},
        {"--lint sound.hex -",
         kUnsorted,
         1,
         "<stdin>:3: a record after the end-of-file record\n",
         {"hexsort: <stdin>: 1 problem"}},
        {"--lint segments.hex", "", 1, segmentsOut, {"hexsort: segments.hex: 1 problem"}},
        {"--lint --full-address segments.hex",
         "",
         1,
         "segments.hex:4: out of address order: address 08000000+0010 comes after 08010000+0010 on line 2\n",
         {"hexsort: segments.hex: 1 problem"}},
        // One that cannot be read gives the sort's own error and no count,
        // and the run goes on.
        {"--lint missing.hex sound.hex segments.hex nul.hex every.hex -q",
         "",
         1,
         segmentsOut + kEveryProblemReport,
         {"hexsort: Cannot open file ", "hexsort: Cannot read file "}},
        {"--lint sound.hex nul.hex", "", 1, "", {"hexsort: Cannot read file "}},
        {"--lint sound.hex sound.hex", "", 0, "", {}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Arguments);
        const TRun run = Hexsort(folder, c.Arguments, c.Input);
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_EQ(run.Out, c.Out);
        std::vector<std::string> err;
        for (std::size_t at = 0; at < run.Err.size();) {
            const std::size_t end = run.Err.find('\n', at);
            err.push_back(run.Err.substr(at, end - at));
            at = end == std::string::npos ? end : end + 1;
        }
        ASSERT_EQ(err.size(), c.Err.size()) << run.Err;
        for (std::size_t i = 0; i < err.size(); ++i) {
            EXPECT_EQ(err[i].rfind(c.Err[i], 0), 0U) << err[i];
        }
    }
    EXPECT_EQ(folder.Listing(), "every.hex;nul.hex;segments.hex;sound.hex;");
}

// --strict sorts a file in which --lint finds nothing but the order, which
// sorting mends, and refuses any other with its first problem, writing
// nothing.
TEST(Lint, StrictSortsOnlyAFileWithoutProblems)
{
    TTempFolder folder;
    WriteBytes(folder / "sound.hex", kUnsortedEndLast);
    WriteBytes(folder / "every.hex", Lines(kEveryProblem));
    const TRun sorted = Hexsort(folder, "--strict sound.hex -o out.hex");
    EXPECT_EQ(sorted.Status, 0);
    EXPECT_EQ(sorted.Err, "");
    EXPECT_EQ(ReadBytes(folder / "out.hex"), kSorted);
    for (const char* arguments : {"--strict every.hex -o refused.hex", "--strict -i every.hex", "--strict every.hex",
                                  "--strict -q every.hex"}) {
        SCOPED_TRACE(arguments);
        const TRun run = Hexsort(folder, arguments);
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(run.Err, "hexsort: every.hex:3: writes 0x09 to address 0x00010021, where line 2 wrote 0x02\n"
                           "hexsort: note: hexsort --lint lists every problem of every.hex\n");
    }
    const TRun segments = Hexsort(folder, "--strict --full-address -", kUnsorted);
    EXPECT_EQ(segments.Status, 1);
    EXPECT_EQ(segments.Err, "hexsort: <stdin>:3: a record after the end-of-file record\n"
                            "hexsort: note: hexsort --lint lists every problem of <stdin>\n");
    EXPECT_EQ(ReadBytes(folder / "every.hex"), Lines(kEveryProblem));
    EXPECT_EQ(folder.Listing(), "every.hex;out.hex;sound.hex;");
}

// --in-place and --check take several FILEs, each on its own: all or
// nothing for each, and one that fails stops none of the others.
TEST(Lint, InPlaceAndCheckTakeEachOfSeveralFilesOnItsOwn)
{
    TTempFolder folder;
    const std::string bad = ":0400000001020304F2\r\n:10AB\r\n";
    WriteBytes(folder / "a.hex", kUnsortedEndLast);
    WriteBytes(folder / "bad.hex", bad);
    WriteBytes(folder / "b.hex", kUnsorted);
    const TRun checked = Hexsort(folder, "--check -q a.hex bad.hex b.hex");
    EXPECT_EQ(checked.Status, 1);
    EXPECT_EQ(checked.Err, "hexsort: a.hex is not sorted: line 2 (address 0000) comes after address 0030\n"
                           "hexsort: bad.hex:2: '$' is not a valid integer value (record type, columns 8-9: the line "
                           "ends before it)\n"
                           "hexsort: b.hex is not sorted: line 3 (address 0000) comes after the end-of-file record\n");
    const TRun sorted = Hexsort(folder, "-i -q a.hex bad.hex b.hex");
    EXPECT_EQ(sorted.Status, 1);
    EXPECT_EQ(sorted.Err, "hexsort: bad.hex:2: '$' is not a valid integer value (record type, columns 8-9: the "
                          "line ends before it)\n");
    EXPECT_EQ(ReadBytes(folder / "a.hex"), kSorted);
    EXPECT_EQ(ReadBytes(folder / "bad.hex"), bad);
    EXPECT_EQ(ReadBytes(folder / "b.hex"), kSorted);
    const TRun again = Hexsort(folder, "--check a.hex b.hex");
    EXPECT_EQ(again.Status, 0);
    EXPECT_EQ(again.Err, "");
    EXPECT_EQ(folder.Listing(), "a.hex;b.hex;bad.hex;");
}

} // namespace
