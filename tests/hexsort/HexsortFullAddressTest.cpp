// SPDX-License-Identifier: MIT
// hexsort --full-address as a program: streams, files, --check, what it says
// when the 16-bit sort refuses a file, and the memory image of firmware files
// as an independent reader (srec_cmp, from srecord) loads them.

#include "tests/support/HexsortRunner.h"
#include "tests/support/Samples.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Two linear segments written high one first, and a start record.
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

TEST(HexsortFullAddress, SortsBetweenFilesAndStreams)
{
    TTempFolder folder;
    const std::string unsorted = Lines(kTwoSegments);
    const std::string sorted = Lines(kTwoSegmentsSorted);
    WriteBytes(folder / "in.hex", unsorted);
    struct TCase {
        const char* Name;
        std::string Arguments;
        std::string Input;
    };
    const TCase cases[] = {
        {"file to standard output", "--full-address in.hex", ""},
        {"standard input to standard output", "--full-address", unsorted},
        {"dash for both, quiet", "-q --full-address - -o -", unsorted},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = Hexsort(folder, c.Arguments, c.Input);
        EXPECT_EQ(run.Status, 0);
        EXPECT_EQ(run.Out, sorted);
        EXPECT_EQ(run.Err, "");
    }
    const TRun toFile = Hexsort(folder, "in.hex --full-address -o out.hex");
    EXPECT_EQ(toFile.Status, 0);
    EXPECT_EQ(toFile.Out, "");
    EXPECT_EQ(ReadBytes(folder / "out.hex"), sorted);
    EXPECT_EQ(Hexsort(folder, "-i --full-address in.hex").Status, 0);
    EXPECT_EQ(ReadBytes(folder / "in.hex"), sorted);
    EXPECT_EQ(folder.Listing(), "in.hex;out.hex;");
}

// The warnings say what the source lacks, though the output always ends
// with one end-of-file line.
TEST(HexsortFullAddress, WarnsOfFilesWithoutRecordsOrEndRecord)
{
    TTempFolder folder;
    struct TCase {
        const char* Name;
        std::string Text;
        std::string Out;
        std::string Warning;
    };
    const TCase cases[] = {
        {"an empty file", "", ":00000001FF\r\n", "holds no records"},
        {"only NUL padding", std::string("\0\0\x1A\r\n", 5), ":00000001FF\r\n", "holds no records"},
        {"no end-of-file record", ":0100100022cd\r\n", ":0100100022CD\r\n:00000001FF\r\n", "has no end-of-file record"},
        {"an end record written as the default one", ":0100100022cd\r\n:00000001ff\r\n",
         ":0100100022CD\r\n:00000001FF\r\n", ""},
        {"an end record of its own, first of two", ":0100100022cd\r\n:00000001fe\r\n:00000001FF\r\n",
         ":0100100022CD\r\n:00000001FE\r\n", ""},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteBytes(folder / "in.hex", c.Text);
        const TRun run = Hexsort(folder, "--full-address in.hex");
        EXPECT_EQ(run.Status, 0);
        EXPECT_EQ(run.Out, c.Out);
        EXPECT_EQ(run.Err, c.Warning.empty() ? "" : "hexsort: warning: in.hex " + c.Warning + "\n");
        const TRun fromStdin = Hexsort(folder, "--full-address -o out.hex", c.Text);
        EXPECT_EQ(fromStdin.Status, 0);
        EXPECT_EQ(fromStdin.Err, c.Warning.empty() ? "" : "hexsort: warning: <stdin> " + c.Warning + "\n");
        EXPECT_EQ(ReadBytes(folder / "out.hex"), c.Out);
        const TRun quiet = Hexsort(folder, "-q --full-address in.hex");
        EXPECT_EQ(quiet.Out, c.Out);
        EXPECT_EQ(quiet.Err, "");
    }
}

// The 16-bit sort's segment refusal, and only it, is followed by a line
// pointing to --full-address, --quiet or not; refusals of the full-address
// order are reported as any other and write nothing.
TEST(HexsortFullAddress, SegmentRefusalPointsToFullAddress)
{
    TTempFolder folder;
    WriteBytes(folder / "two.hex", Lines(kTwoSegments));
    WriteBytes(folder / "a\x1B.hex", Lines(kTwoSegments));
    WriteBytes(folder / "clash.hex", ":0100100011DE\r\n:0100100022CD\r\n:00000001FF\r\n");
    WriteBytes(folder / "bad.hex", ":00000001FF\r\n:10000000zz\r\n");
    WriteBytes(folder / "keep.hex", "OLD\r\n");
    const std::string twoFiles = ":0100000011EE\r\n:00000001FF\r\n:0100100022CD\r\n:00000001FF\r\n";
    WriteBytes(folder / "cat.hex", twoFiles);
    const std::string hint = " by full address, segment by segment\n";
    struct TCase {
        const char* Name;
        std::string Arguments;
        std::string Input;
        std::string Err;
    };
    const TCase cases[] = {
        {"16-bit, to a file", "two.hex -o keep.hex", "",
         "hexsort: two.hex:4: " + kRefusal + "\nhexsort: note: --full-address sorts two.hex" + hint},
        {"16-bit, in place, quiet", "-q -i two.hex", "",
         "hexsort: two.hex:4: " + kRefusal + "\nhexsort: note: --full-address sorts two.hex" + hint},
        {"16-bit, standard input", "", Lines(kTwoSegments),
         "hexsort: <stdin>:4: " + kRefusal + "\nhexsort: note: --full-address sorts <stdin>" + hint},
        {"16-bit, a name with an escape character", "'a\x1B.hex'", "",
         "hexsort: a\\x1B.hex:4: " + kRefusal + "\nhexsort: note: --full-address sorts a\\x1B.hex" + hint},
        {"16-bit, another fault", "bad.hex", "", "hexsort: bad.hex:2: '$' is not a valid integer value\n"},
        {"full address, different bytes at one address", "--full-address clash.hex -o keep.hex", "",
         "hexsort: clash.hex:2: Lines 1 and 2 write different bytes to address 0x00000010\n"},
        {"full address, in place", "--full-address -i clash.hex", "",
         "hexsort: clash.hex:2: Lines 1 and 2 write different bytes to address 0x00000010\n"},
        {"full address, a conversion error", "--full-address bad.hex", "",
         "hexsort: bad.hex:2: '$' is not a valid integer value\n"},
        {"full address, data that is not hex digits", "--full-address", ":01000000G0F0\r\n",
         "hexsort: <stdin>:1: Line 1 holds data that is not hex digits\n"},
        {"full address, a record that runs on past offset FFFF under an 04 base", "--full-address",
         Lines({":020000040801F1", Record(0, 0x0000, std::vector<std::uint8_t>(16, 0x11)), ":020000040800F2",
                Record(0, 0xFFF8, std::vector<std::uint8_t>(16, 0x22)), ":00000001FF"}),
         "hexsort: <stdin>:4: Lines 2 and 4 write different bytes to address 0x08010000\n"},
        {"full address, a record after the end-of-file record", "--full-address",
         ":0100000011EE\r\n:00000001FF\r\n:0100100022CD\r\n",
         "hexsort: <stdin>:3: Line 3 follows the end-of-file record on line 2\n"},
        {"full address, two files one after the other, in place, quiet", "-q --full-address -i cat.hex", "",
         "hexsort: cat.hex:3: Line 3 follows the end-of-file record on line 2\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = Hexsort(folder, c.Arguments, c.Input);
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(run.Err, c.Err);
    }
    EXPECT_EQ(ReadBytes(folder / "keep.hex"), "OLD\r\n");
    EXPECT_EQ(ReadBytes(folder / "two.hex"), Lines(kTwoSegments));
    EXPECT_EQ(ReadBytes(folder / "cat.hex"), twoFiles);
    EXPECT_EQ(folder.Listing(), "a\x1B.hex;bad.hex;cat.hex;clash.hex;keep.hex;two.hex;");
}

// --check --full-address: data records by base, then address; start records
// after them; end-of-file records only at the end. A file the full-address
// order refuses is reported as sorting reports it.
TEST(HexsortFullAddress, ChecksTheFullAddressOrder)
{
    TTempFolder folder;
    const std::string ext0800 = Record(4, 0, {0x08, 0x00});
    const std::string ext0801 = Record(4, 0, {0x08, 0x01});
    const std::string data00 = Record(0, 0x0000, {1});
    const std::string data10 = Record(0, 0x0010, {2});
    const std::string start = Record(5, 0, {0x08, 0x00, 0x01, 0x31});
    const std::string end = ":00000001FF";
    struct TCase {
        const char* Name;
        std::string Text;
        int Status;
        std::string Err;
    };
    const TCase cases[] = {
        {"hexsort's own output", Lines(kTwoSegmentsSorted), 0, ""},
        {"bases by type 02 and 04, one base set twice, lower case and LF",
         ":020000021000ec\n" + data10 + "\n:020000040001f9\n:0100200003dc\n" + ext0801 + "\n" + data00 + "\n" + start +
             "\n" + end + "\n" + end + "\n",
         0, ""},
        {"a base group with no extended record, then one", Lines({data00, data10, ext0800, data00}), 0,
         "hexsort: warning: f.hex has no end-of-file record\n"},
        {"a trailing extended record", Lines({data00, ext0801, start, ext0800, end}), 0, ""},
        {"an empty file", "", 0, "hexsort: warning: f.hex holds no records\n"},
        {"the 16-bit order of two segments", Lines({ext0800, data00, ext0801, data00, data10, end}), 0, ""},
        {"an address going down in a group", Lines({ext0800, data10, data00, end}), 1,
         "hexsort: f.hex is not sorted: line 3 (address 08000000+0000) comes after address 08000000+0010\n"},
        {"a base going down", Lines({ext0801, data00, ext0800, data10, end}), 1,
         "hexsort: f.hex is not sorted: line 4 (address 08000000+0010) comes after address 08010000+0000\n"},
        {"data after a start record", Lines({data00, start, data10, end}), 1,
         "hexsort: f.hex is not sorted: line 3 (address 00000000+0010) comes after a start record\n"},
        {"a start record after the end, which loaders never load", Lines({data00, end, start}), 1,
         "hexsort: f.hex:3: Line 3 follows the end-of-file record on line 2\n"},
        {"an extended record after the end", Lines({data00, end, end, ext0800}), 1,
         "hexsort: f.hex:4: Line 4 follows the end-of-file record on line 2\n"},
        {"what the full-address order refuses, though in order", Lines({data00, ":0100000002FD", end}), 1,
         "hexsort: f.hex:2: Lines 1 and 2 write different bytes to address 0x00000000\n"},
        {"in order, but a record runs on past offset FFFF under an 04 base into the next",
         Lines({ext0800, Record(0, 0xFFFF, {1, 2}), ext0801, data00, end}), 1,
         "hexsort: f.hex:4: Lines 2 and 4 write different bytes to address 0x08010000\n"},
        {"an unknown record type", Lines({data00, ":00000006FA", end}), 1,
         "hexsort: f.hex:2: Line 2 has the unknown record type 06\n"},
        {"empty lines at the end, which the full-address order never writes", Lines({data00, "", ""}), 1,
         "hexsort: f.hex:2: '$' is not a valid integer value\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteBytes(folder / "f.hex", c.Text);
        const TRun run = Hexsort(folder, "--check --full-address f.hex");
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_EQ(run.Err, c.Err);
        EXPECT_EQ(run.Out, "");
    }
    const TRun fromStdin = Hexsort(folder, "--full-address --check -q", Lines(kTwoSegments));
    EXPECT_EQ(fromStdin.Status, 1);
    EXPECT_EQ(fromStdin.Err,
              "hexsort: <stdin> is not sorted: line 4 (address 08000000+0010) comes after address 08010000+0010\n");
    EXPECT_EQ(folder.Listing(), "f.hex;");
}

// Firmware as a linker writes it: each section a run of 16-byte records
// (none across a 64 KiB line), the sections in an order of their own rather
// than by address, an extended-address record wherever the segment changes.
struct TSection {
    std::uint32_t Address;
    std::size_t Size;
};
std::string Firmware(std::vector<TSection> runs, unsigned extendedType, std::uint32_t seed,
                     const std::string& start = "")
{
    std::mt19937 random(seed);
    std::shuffle(runs.begin(), runs.end(), random);
    std::vector<std::string> lines;
    std::uint32_t segment = 0;
    for (const TSection& run : runs) {
        for (std::uint32_t at = run.Address; at < run.Address + run.Size;) {
            const std::uint32_t next = std::min<std::uint32_t>(
                {at + 16, static_cast<std::uint32_t>(run.Address + run.Size), (at | 0xFFFF) + 1});
            if (at >> 16 != segment) {
                segment = at >> 16;
                const std::uint32_t value = extendedType == 2 ? segment << 12 : segment;
                lines.push_back(Record(
                    extendedType, 0, {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xFF)}));
            }
            std::vector<std::uint8_t> data(next - at);
            for (std::uint8_t& byte : data) {
                byte = static_cast<std::uint8_t>(random());
            }
            lines.push_back(Record(0, at, data));
            at = next;
        }
    }
    if (!start.empty()) {
        lines.push_back(start);
    }
    lines.push_back(":00000001FF");
    return Lines(lines);
}

// Sorted by full address, each file loads what it loaded before, as srec_cmp
// reads both; the 16-bit sort refuses every one of them.
TEST(HexsortFullAddress, KeepsTheMemoryImageOfFirmwareFiles)
{
    TTempFolder folder;
    ASSERT_EQ(std::system("srec_cmp -version >/dev/null 2>&1"), 0) << "needs srec_cmp (Debian's srecord)";
    struct TCase {
        const char* Name;
        std::string Text;
    };
    const TCase cases[] = {
        // avr-objcopy without -R .eeprom: flash, then EEPROM under 04 0081.
        {"AVR flash and EEPROM",
         Firmware({{0x0000, 0x68}, {0x0068, 0x5A0}, {0x0608, 0x2E}, {0x810000, 0x40}, {0x810040, 0x13}}, 4, 1)},
        // An ATmega2560 image above 64 KiB, segments by type 02, a run across
        // the 64 KiB line.
        {"ATmega2560 above 64 KiB",
         Firmware({{0x00000, 0xE4}, {0x000E4, 0x1200}, {0x0FF00, 0x230}, {0x1E000, 0x400}, {0x3F000, 0x800}}, 2, 2)},
        // An STM32 image: flash at 0x08000000 over two segments, option
        // bytes, the entry point.
        {"STM32 flash at 0x08000000",
         Firmware(
             {{0x08000000, 0x1C4}, {0x080001C4, 0x2400}, {0x0800FF80, 0x300}, {0x08020000, 0x54}, {0x1FFFC000, 0x10}},
             4, 3, Record(5, 0, {0x08, 0x00, 0x01, 0xC5}))},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteBytes(folder / "in.hex", c.Text);
        const TRun refused = Hexsort(folder, "in.hex");
        EXPECT_EQ(refused.Status, 1);
        EXPECT_NE(refused.Err.find("would move out of its extended address segment"), std::string::npos) << refused.Err;

        const TRun sorted = Hexsort(folder, "--full-address in.hex -o out.hex");
        ASSERT_EQ(sorted.Status, 0) << sorted.Err;
        EXPECT_EQ(sorted.Err, "");
        EXPECT_NE(ReadBytes(folder / "out.hex"), c.Text);
        const std::string compare = "cd '" + folder.Path().string() +
                                    "' && srec_cmp -disable-sequence-warnings in.hex -intel out.hex -intel >said 2>&1";
        EXPECT_EQ(std::system(compare.c_str()), 0) << ReadBytes(folder / "said");
        // srec_cmp tells start addresses that differ, not one that is lost.
        const std::size_t start = c.Text.find(":04000005");
        if (start != std::string::npos) {
            EXPECT_NE(ReadBytes(folder / "out.hex").find(c.Text.substr(start, 19)), std::string::npos);
        }
        const TRun checked = Hexsort(folder, "--check --full-address out.hex");
        EXPECT_EQ(checked.Status, 0) << checked.Err;
    }
}

} // namespace
