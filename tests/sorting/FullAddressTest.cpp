// SPDX-License-Identifier: MIT
#include "runtime/Parallel.h"
#include "sorting/FullAddressSort.h"
#include "sorting/FullAddressText.h"
#include "sorting/TextRecords.h"
#include "sorting/ReadingRule.h"
#include "tests/support/HexInputs.h"
#include "tests/support/LineLists.h"
#include "tests/support/Samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

using tavrolin::LinesOfText;
using tavrolin::SetParallelScale;
using tavrolin::SortHexLinesByFullAddress;
using tavrolin::TFullAddressPass;
using tavrolin::TFullAddressTextPass;
using tavrolin::THexError;
using tavrolin::TLineList;
using tavrolin::TStringOutput;

namespace {

using TLines = std::vector<std::string>;

TLines SortedByFullAddress(const TLines& source)
{
    TLineList destination;
    SortHexLinesByFullAddress(ListOf(source), destination);
    return destination.ToStrings();
}

std::string Linear(unsigned upper)
{
    return Record(4, 0, {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)});
}

std::string Segment(unsigned paragraph)
{
    return Record(2, 0, {static_cast<std::uint8_t>(paragraph >> 8), static_cast<std::uint8_t>(paragraph)});
}

std::string Data(unsigned address, std::uint8_t first, std::size_t length = 4)
{
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < length; ++i) {
        bytes[i] = static_cast<std::uint8_t>(first + i);
    }
    return Record(0, address, bytes);
}

const std::string kEnd = ":00000001FF";

// Memory as a loader sees it: every byte at its full address, and the start
// address records, up to the first end-of-file record. Read independently
// of the engine, the way the format defines it: a record that runs past
// offset FFFF wraps round within its segment under a type-02 base, and runs
// on into the next 64 KiB (modulo 4 GiB) under a type-04 base or none.
struct TImage {
    std::map<std::uint32_t, std::uint8_t> Bytes;
    std::vector<std::string> Starts;
    bool operator==(const TImage&) const = default;
};

TImage Load(const TLines& lines)
{
    TImage image;
    std::uint32_t base = 0;
    bool segment = false;
    for (const std::string& line : lines) {
        if (line.empty()) {
            continue;
        }
        const auto field = [&line](std::size_t at, std::size_t length) {
            return static_cast<std::uint32_t>(std::stoul(line.substr(at, length), nullptr, 16));
        };
        const std::uint32_t count = field(1, 2);
        const std::uint32_t address = field(3, 4);
        const std::uint32_t type = field(7, 2);
        if (type == 1) {
            break;
        }
        if (type == 0) {
            for (std::uint32_t i = 0; i < count; ++i) {
                const std::uint32_t at = segment ? base + ((address + i) & 0xFFFF) : base + address + i;
                image.Bytes[at] = static_cast<std::uint8_t>(field(9 + 2 * i, 2));
            }
        } else if (type == 2) {
            base = field(9, 4) << 4;
            segment = true;
        } else if (type == 4) {
            base = field(9, 4) << 16;
            segment = false;
        } else if (type == 3 || type == 5) {
            image.Starts.push_back(line.substr(9, 2 * count));
        }
    }
    return image;
}

struct TCase {
    const char* Name;
    TLines Source;
    TLines Expected;
};

TEST(FullAddress, OrdersGroupsByBaseThenAddress)
{
    const TCase cases[] = {
        {"empty source gives the end line alone", {}, {kEnd}},
        {"records before any extended record form a base-0 group that opens with nothing",
         {Data(0x0010, 1), Data(0x0000, 2), kEnd},
         {Data(0x0000, 2), Data(0x0010, 1), kEnd}},
        {"linear bases in ascending order, each group led by the line that set it",
         {Linear(0x0801), Data(0x0010, 1), Linear(0x0800), Data(0x0100, 2), Data(0x0000, 3), kEnd},
         {Linear(0x0800), Data(0x0000, 3), Data(0x0100, 2), Linear(0x0801), Data(0x0010, 1), kEnd}},
        {"segment and linear records that name one base form one group",
         {Segment(0x1000), Data(0x0020, 1), Linear(0x0001), Data(0x0010, 2), kEnd},
         {Segment(0x1000), Data(0x0010, 2), Data(0x0020, 1), kEnd}},
        {"an explicit base 0 leads the base-0 group",
         {Data(0x0010, 1), Linear(0x0001), Data(0x0000, 2), Linear(0x0000), Data(0x0000, 3), kEnd},
         {Linear(0x0000), Data(0x0000, 3), Data(0x0010, 1), Linear(0x0001), Data(0x0000, 2), kEnd}},
        {"repeated, superseded and trailing extended records are dropped",
         {Linear(0x0001), Linear(0x0002), Data(0x0000, 1), Linear(0x0002), Data(0x0010, 2), Linear(0x0003), kEnd},
         {Linear(0x0002), Data(0x0000, 1), Data(0x0010, 2), kEnd}},
        {"equal addresses keep their source order, in one group and in a later run of it",
         {Linear(0x0001), Data(0x0000, 7, 2), Data(0x0000, 7, 1), Linear(0x0002), Data(0x0000, 1), Linear(0x0001),
          Data(0x0000, 7, 3), kEnd},
         {Linear(0x0001), Data(0x0000, 7, 2), Data(0x0000, 7, 1), Data(0x0000, 7, 3), Linear(0x0002), Data(0x0000, 1),
          kEnd}},
        {"under an 04 base a record runs on past offset FFFF into the next 64 KiB",
         {Linear(0x0801), Data(0x0000, 9), Linear(0x0800), Data(0x0000, 1), Data(0xFFFC, 5, 8), kEnd},
         {Linear(0x0800), Data(0x0000, 1), Data(0xFFFC, 5, 8), Linear(0x0801), Data(0x0000, 9), kEnd}},
        {"under no extended record too",
         {Data(0xFFFE, 7), Data(0x0000, 1, 2), Linear(0x0001), Data(0x0000, 9, 2), kEnd},
         {Data(0x0000, 1, 2), Data(0xFFFE, 7), Linear(0x0001), Data(0x0000, 9, 2), kEnd}},
        {"and past the top of the 4 GiB round to 0",
         {Linear(0xFFFF), Data(0xFFFE, 3), Data(0x0000, 9, 2), Linear(0x0000), Data(0x0000, 5, 2), kEnd},
         {Linear(0x0000), Data(0x0000, 5, 2), Linear(0xFFFF), Data(0x0000, 9, 2), Data(0xFFFE, 3), kEnd}},
        {"under an 02 base it wraps round to the segment's start, and agrees with what is there",
         {Segment(0x2000), Data(0xFFFE, 5, 4), Data(0x0000, 7, 2), kEnd},
         {Segment(0x2000), Data(0x0000, 7, 2), Data(0xFFFE, 5, 4), kEnd}},
        {"identical duplicates are both kept",
         {Data(0x0000, 5), Data(0x0000, 5)},
         {Data(0x0000, 5), Data(0x0000, 5), kEnd}},
        {"zero-length records sort by their address",
         {":00002000E0", ":00001000F0", kEnd},
         {":00001000F0", ":00002000E0", kEnd}},
        {"start records after the data, in source order",
         {":04000005000000CD2A", Data(0x0010, 1), ":0400000300003800C1", kEnd},
         {Data(0x0010, 1), ":04000005000000CD2A", ":0400000300003800C1", kEnd}},
        {"the first end-of-file line is written once; more of them may follow it",
         {Data(0x0010, 1), ":00000001ff", ":00001001EF", ":00000001FF"},
         {Data(0x0010, 1), ":00000001FF"}},
        {"end-of-file lines alone", {":00001001EF", ":00000001ff"}, {":00001001EF"}},
        {"no end-of-file line: the standard one is added", {Data(0x0010, 1)}, {Data(0x0010, 1), kEnd}},
        {"fields in upper case, data characters as they stand, text after the checksum dropped",
         {":0300300002337a1e junk", kEnd},
         {":0300300002337a1E", kEnd}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TLines sorted = SortedByFullAddress(c.Source);
        EXPECT_EQ(sorted, c.Expected);
        EXPECT_EQ(Load(sorted), Load(c.Source));
    }
}

TEST(FullAddress, RefusesWhatItCannotSortExactly)
{
    struct TRefusal {
        const char* Name;
        TLines Source;
        std::string Message;
        std::size_t Line;
    };
    const TRefusal cases[] = {
        {"conversion errors first, as in the 16-bit pass",
         {":020000FF0001FE", ":00000000zz"},
         "'$zz' is not a valid integer value (checksum, columns 10-11: not hex digits)",
         2},
        {"unknown record type", {Data(0, 1), ":020000060001F7"}, "Line 2 has the unknown record type 06", 2},
        {"extended record with a count other than 2",
         {":0300000400010000F8"},
         "Line 1 holds an extended address record whose data is not 4 hex digits",
         1},
        {"extended record with data that is not hex",
         {":02000002zz01FB"},
         "Line 1 holds an extended address record whose data is not 4 hex digits",
         1},
        {"data that is not hex digits", {Data(0, 1), ":01000000GG00"}, "Line 2 holds data that is not hex digits", 2},
        {"the first faulty line reports",
         {":01000000GG00", ":020000060001F7"},
         "Line 1 holds data that is not hex digits",
         1},
        {"a data record after the end-of-file record, which loaders never load",
         {Data(0x0000, 1), kEnd, ":00001001EF", Data(0x0010, 2), Data(0x0020, 3)},
         "Line 4 follows the end-of-file record on line 2",
         4},
        {"an extended record after it", {kEnd, Linear(0x0001)}, "Line 2 follows the end-of-file record on line 1", 2},
        {"a start record after it",
         {Data(0x0000, 1), kEnd, ":04000005000000CD2A"},
         "Line 3 follows the end-of-file record on line 2",
         3},
        {"after it, before the other faults of its line",
         {kEnd, ":020000060001F7"},
         "Line 2 follows the end-of-file record on line 1",
         2},
        {"after it, but a fault of an earlier line first",
         {":01000000GG00", kEnd, Data(0x0000, 1)},
         "Line 1 holds data that is not hex digits",
         1},
        {"after it, but a conversion error first",
         {kEnd, Data(0x0000, 1), ":00000000zz"},
         "'$zz' is not a valid integer value (checksum, columns 10-11: not hex digits)",
         3},
        {"different bytes at one address: lowest address, first writer, first other writer",
         {Data(0x0010, 1), Data(0x0012, 9), Data(0x0011, 2), Data(0x0012, 3)},
         "Lines 1 and 2 write different bytes to address 0x00000012",
         2},
        {"the first writer is the lowest line, though a later one starts lower",
         {Data(0x0012, 9, 2), Data(0x0010, 1)},
         "Lines 1 and 2 write different bytes to address 0x00000012",
         2},
        {"under an 04 base a record runs on into the next 64 KiB and conflicts there",
         {Linear(0x0801), Data(0x0000, 1, 16), Linear(0x0800), Data(0xFFF8, 0x40, 16)},
         "Lines 2 and 4 write different bytes to address 0x08010000",
         4},
        {"under no extended record too",
         {Data(0xFFFE, 7), Linear(0x0001), Data(0x0000, 1)},
         "Lines 1 and 3 write different bytes to address 0x00010000",
         3},
        {"under an 04 base past the top of the 4 GiB, at 0",
         {Data(0x0000, 1), Linear(0xFFFF), Data(0xFFFE, 7)},
         "Lines 1 and 3 write different bytes to address 0x00000000",
         3},
        {"a record wrapping round its 02 segment conflicts at the segment's start",
         {Segment(0x2000), Data(0x0000, 1), Data(0xFFFE, 7)},
         "Lines 2 and 3 write different bytes to address 0x00020000",
         3},
        {"a conflict at offset FFFF of a wrapping record, named there",
         {Segment(0x2000), Data(0xFFFE, 5, 4), Data(0xFFFF, 9, 1)},
         "Lines 2 and 3 write different bytes to address 0x0002FFFF",
         3},
        {"a record across offset FFFF under an 04 base in a group led by an 02 record",
         {Segment(0x1000), Data(0x0010, 1), Linear(0x0001), Data(0xFFFE, 7)},
         "Line 4 runs past offset FFFF and would load elsewhere under line 1, which sets the same base",
         4},
        {"and under an 02 record in a group led by an 04 one, the first such line named",
         {Linear(0x0002), Data(0x0010, 1), Segment(0x2000), Data(0xFFFE, 7), Data(0xFFFF, 1, 2)},
         "Line 4 runs past offset FFFF and would load elsewhere under line 1, which sets the same base",
         4},
        {"a conflict across an 02 and an 04 base naming the same memory",
         {Segment(0x1000), Data(0x0000, 1), Linear(0x0001), Data(0x0000, 2)},
         "Lines 2 and 4 write different bytes to address 0x00010000",
         4},
        {"a conflict across a base within a segment",
         {Segment(0x1100), Data(0x0000, 1), Linear(0x0001), Data(0x1002, 2)},
         "Lines 2 and 4 write different bytes to address 0x00011002",
         4},
    };
    for (const TRefusal& c : cases) {
        SCOPED_TRACE(c.Name);
        TLineList destination;
        try {
            SortHexLinesByFullAddress(ListOf(c.Source), destination);
            ADD_FAILURE() << "not refused";
        } catch (const THexError& error) {
            EXPECT_EQ(std::string(error.what()), c.Message);
            EXPECT_EQ(error.Line(), c.Line);
        }
        EXPECT_TRUE(destination.empty());
        // The pass straight from the text leaves each of them to this one.
        EXPECT_FALSE(TFullAddressTextPass::TryToSort(Lines(c.Source)));
    }
    // Overlapping records that agree on their bytes are fine.
    EXPECT_EQ(SortedByFullAddress({Data(0x0012, 3), Data(0x0010, 1)}),
              (TLines{Data(0x0010, 1), Data(0x0012, 3), kEnd}));
}

// Random multi-segment files, shuffled in runs as linkers write them: the
// output loads the same memory, and its records run in full-address order.
TEST(FullAddress, KeepsTheMemoryImageOfShuffledMultiSegmentFiles)
{
    std::mt19937 random(12);
    for (int round = 0; round < 200; ++round) {
        SCOPED_TRACE(round);
        const int runs = 1 + static_cast<int>(random() % 8);
        std::vector<TLines> pieces;
        std::set<unsigned> used;
        for (int run = 0; run < runs; ++run) {
            const unsigned upper = random() % 8;
            if (!used.insert(upper).second) {
                continue;
            }
            TLines piece{random() % 2 ? Linear(upper) : Segment(upper << 12)};
            const unsigned start = random() % 0x10000 & ~0xFU;
            const int records = 1 + static_cast<int>(random() % 20);
            for (int r = 0; r < records; ++r) {
                // Disjoint within a run and across runs: each run owns its
                // own segment slot of 64 KiB.
                piece.push_back(
                    Data((start + 16 * static_cast<unsigned>(r)) & 0xFFFF, static_cast<std::uint8_t>(random()), 16));
            }
            pieces.push_back(piece);
        }
        std::shuffle(pieces.begin(), pieces.end(), random);
        TLines source;
        for (const TLines& piece : pieces) {
            std::vector<std::string> records(piece.begin() + 1, piece.end());
            std::shuffle(records.begin(), records.end(), random);
            source.push_back(piece.front());
            source.insert(source.end(), records.begin(), records.end());
        }
        source.push_back(kEnd);
        const TLines sorted = SortedByFullAddress(source);
        EXPECT_EQ(Load(sorted), Load(source));
        EXPECT_EQ(sorted.back(), kEnd);
        // Data records in ascending order of base, then address.
        std::uint64_t base = 0;
        std::uint64_t last = 0;
        for (const std::string& line : sorted) {
            const unsigned type = static_cast<unsigned>(std::stoul(line.substr(7, 2), nullptr, 16));
            if (type == 2 || type == 4) {
                base = std::stoul(line.substr(9, 4), nullptr, 16) << (type == 2 ? 4 : 16);
            } else if (type == 0) {
                const std::uint64_t key = base << 16 | std::stoul(line.substr(3, 4), nullptr, 16);
                EXPECT_LE(last, key) << line;
                last = key;
            }
        }
    }
}

// What the pass over the lines of text writes, or nothing when it refuses it.
std::optional<std::string> LinePassOutput(const std::string& text)
{
    try {
        const TLineList lines = LinesOfText(text);
        const TFullAddressPass pass(lines);
        TStringOutput output;
        pass.Emit(output);
        return output.Text;
    } catch (const THexError&) {
        return std::nullopt;
    }
}

// Whether the pass straight from text takes it; when it does, it must write
// what the pass over lines writes, which must not refuse the text.
bool TextPassAgrees(const std::string& text)
{
    const std::optional<TFullAddressTextPass> pass = TFullAddressTextPass::TryToSort(text);
    if (!pass) {
        return false;
    }
    const std::optional<std::string> expected = LinePassOutput(text);
    EXPECT_TRUE(expected.has_value()) << "took a file the pass over lines refuses";
    TStringOutput output;
    pass->Emit(output);
    EXPECT_TRUE(output.Text == expected.value_or("")) << "differs from the pass over lines";
    return true;
}

// Random files over a few segments in which records often overlap, many at
// one address told apart by their length or the case of their digits: their
// bytes are those of one memory image. An extended record names a base
// within a segment now and then, a record runs past the end of its segment.
// End-of-file lines close the file. A faulty file has one fault, from one
// line on: a damaged line, a line of an unknown type, a record that puts
// another byte at an address, or an end-of-file line before other records.
std::string RandomSegmentsText(std::mt19937& random, std::size_t lines, bool faulty)
{
    const auto roll = [&random](unsigned below) { return static_cast<unsigned>(random() % below); };
    const char* const breaks[] = {"\r\n", "\n", "\r"};
    const bool small = lines < 100;
    const unsigned rare = small ? 50 : 20000; // one line in so many, of the rare kinds
    std::size_t faultAt = faulty && lines > 0 ? roll(static_cast<unsigned>(lines)) : lines;
    const unsigned fault = roll(6);
    const std::size_t endLines = std::min<std::size_t>(lines, roll(3));
    std::string text;
    std::uint32_t base = 0;
    bool inSegment = false;
    for (std::size_t i = 0; i < lines; ++i) {
        std::string line;
        const unsigned kind = roll(100);
        if (i + endLines >= lines || (i == faultAt && fault == 5)) {
            line = Record(1, roll(3), {});
        } else if (kind < 8) {
            const unsigned upper = roll(4);
            const bool segment = kind < 3;
            const unsigned paragraph = roll(rare) < 8 ? upper << 12 | 0x0100 : upper << 12;
            base = segment ? paragraph << 4 : upper << 16;
            inSegment = segment;
            line = segment ? Segment(paragraph) : Linear(upper);
        } else if (kind < 10) {
            line = Record(kind == 8 ? 3 : 5, 0, {1, 2, 3, static_cast<std::uint8_t>(i)});
        } else {
            const unsigned address = roll(rare) == 0 ? 0xFFF8 : roll(small ? 16 : 96) * 4;
            std::vector<std::uint8_t> bytes(roll(20));
            for (std::size_t k = 0; k < bytes.size(); ++k) {
                const auto at = address + static_cast<unsigned>(k);
                const std::uint32_t full = inSegment ? base + (at & 0xFFFF) : base + at;
                bytes[k] = static_cast<std::uint8_t>(full * 2654435761U >> 24);
            }
            if (i >= faultAt && fault == 4 && !bytes.empty()) {
                bytes[roll(static_cast<unsigned>(bytes.size()))] ^= 1; // another byte at one address
                faultAt = lines;
            }
            line = Record(0, address, bytes);
        }
        if (i == faultAt && fault < 4) {
            switch (fault) {
            case 0:
                line.resize(line.size() - 1 - roll(static_cast<unsigned>(line.size() - 1)));
                break;
            case 1:
                line = kind >= 10 && line.size() > 11 ? line.replace(9, 1, "g") : ":01000000GG00";
                break;
            case 2:
                line = ":020000060001F7";
                break;
            default:
                line = ":0300000400010000F8";
                break;
            }
        }
        if (roll(3) == 0) {
            std::transform(line.begin(), line.end(), line.begin(),
                           [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        }
        text += line;
        text += breaks[roll(3)];
    }
    if (roll(2) == 0 && !text.empty()) {
        text.pop_back();
    }
    return text;
}

} // namespace

// The pass straight from the text writes, byte for byte, what the pass over
// lines writes; it takes no file that pass refuses, and leaves to it only
// files it does not take, at every scale.
TEST(FullAddressTextPass, WritesWhatThePassOverLinesWrites)
{
    for (const std::size_t scale : {std::size_t{1}, std::size_t{1} << 10}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        SetParallelScale(scale);
        std::mt19937 random(2612);
        int taken = 0;
        for (int round = 0; round < 300; ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            const std::size_t lines =
                static_cast<std::size_t>(round % 30) + static_cast<std::size_t>(round / 100) * 700;
            taken += TextPassAgrees(RandomSegmentsText(random, lines, round % 3 == 0)) ? 1 : 0;
        }
        EXPECT_GT(taken, 40); // the rest have a damaged line, a conflict, a base within a segment or no line
        EXPECT_TRUE(TextPassAgrees(hexinputs::MakeSegments(70000)));
    }
    SetParallelScale(1);
}

// The text pass on the ordered cases above: it takes each of them but the
// empty file and writes what the pass over lines writes.
TEST(FullAddressTextPass, TakesTheOrderedCases)
{
    EXPECT_TRUE(TextPassAgrees(Lines({Linear(0x0801), Data(0x0010, 1), Linear(0x0800), Data(0x0100, 2), kEnd})));
    EXPECT_TRUE(TextPassAgrees(Lines({Data(0x0000, 5), Data(0x0000, 5), Data(0x0002, 7, 2)})));
    EXPECT_TRUE(TextPassAgrees(Lines({":0300300002337a1e junk", ":04000005000000CD2A", ":00001001EF", ":00000001ff"})));
    EXPECT_FALSE(TextPassAgrees(""));
}

// A mapped text written over while its lines are read, in parts counted
// first, may now cut into more lines than were counted, or fewer: the text is
// not taken, and no reference is written outside its part's room or left
// unwritten. Here the text is written over from the reading itself, in the
// last part, lines ahead of where it reads.
TEST(ReadTextLines, TakesNoTextCutOtherwiseThanCounted)
{
    SetParallelScale(std::size_t{1} << 10);
    const std::string line = Data(0x0000, 1, 16) + "\r\n"; // 45 characters
    const std::size_t lines = 200;
    const struct {
        const char* Name;
        std::size_t Line; // the line written over
        std::string Over;
    } cases[] = {
        {"three lines where one was", lines - 2, ":00000000FFxxxxxx\r\n:00000000FF\r\n:00000000FF\r\n"},
        {"one line where two were", lines - 4, line.substr(0, line.size() - 2) + "  "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_EQ(c.Over.size(), line.size());
        std::string text;
        for (std::size_t i = 0; i < lines; ++i) {
            text += line;
        }
        char* const writable = text.data();
        tavrolin::TRefArray<std::uint64_t> refs;
        const bool taken =
            tavrolin::ReadTextLines(text, refs, [&](std::string_view read, std::size_t start, std::uint64_t& ref) {
                if (start == (c.Line - 1) * line.size()) {
                    std::memcpy(writable + c.Line * line.size(), c.Over.data(), c.Over.size());
                }
                tavrolin::TWellFormedHeader header{};
                ref = start;
                return tavrolin::ReadWellFormed(read, header);
            });
        EXPECT_FALSE(taken);
    }
    SetParallelScale(1);
}
