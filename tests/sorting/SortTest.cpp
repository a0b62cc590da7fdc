// SPDX-License-Identifier: MIT
#include "runtime/Parallel.h"
#include "sorting/HexSort.h"
#include "sorting/PartitionTree.h"
#include "sorting/QuickSort.h"
#include "sorting/RenderInBlocks.h"
#include "sorting/TextSortPass.h"
#include "sorting/ReadingRule.h"
#include "tests/sorting/ReferenceSort.h"
#include "tests/support/Adversary.h"
#include "tests/support/HexInputs.h"
#include "tests/support/LineLists.h"

#include <gtest/gtest.h>

#include <cctype>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <optional>
#include <random>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

using tavrolin::CompareHexValues;
using tavrolin::kBlockScans;
using tavrolin::kDefaultTreeQuickSortDepth;
using tavrolin::LinesOfText;
using tavrolin::ParseHexLine;
using tavrolin::SetBlockScan;
using tavrolin::SetParallelScale;
using tavrolin::SetTreeQuickSortDepth;
using tavrolin::SortHexLines;
using tavrolin::TBlockScan;
using tavrolin::THexError;
using tavrolin::THexValue;
using tavrolin::TLineList;
using tavrolin::TStringOutput;

namespace {

using TLines = std::vector<std::string>;

TLines Sorted(const TLines& source)
{
    TLineList destination;
    SortHexLines(ListOf(source), destination);
    return destination.ToStrings();
}

// The depth at which the quicksort turns a range over to the partition tree,
// for as long as it lives.
class TTreeDepth {
public:
    explicit TTreeDepth(unsigned depth) { SetTreeQuickSortDepth(depth); }
    ~TTreeDepth() { SetTreeQuickSortDepth(kDefaultTreeQuickSortDepth); }
    TTreeDepth(const TTreeDepth&) = delete;
    TTreeDepth& operator=(const TTreeDepth&) = delete;
};

// Depths that send ranges to the tree at once, after a few partitions, and
// the default, which the files below reach only where the splits are poor.
constexpr unsigned kTreeDepths[] = {0, 1, 3, kDefaultTreeQuickSortDepth};

TLines SortedAtDepth(const TLines& source, unsigned depth)
{
    const TTreeDepth setting(depth);
    return Sorted(source);
}

const std::string kData0000 = ":10000000000102030405060708090A0B0C0D0E0F78";
const std::string kData0010 = ":10001000101112131415161718191A1B1C1D1E1F68";
const std::string kData0020 = ":10002000202122232425262728292A2B2C2D2E2F58";
const std::string kLinear0000 = ":020000040000FA";
const std::string kEnd = ":00000001FF";

struct TSortCase {
    const char* Name;
    TLines Source;
    TLines Expected;
};

TEST(SortHexLines, SortsAndRendersRecords)
{
    const TSortCase cases[] = {
        {"empty source gives two empty lines", {}, {"", ""}},
        {"upper-case fields, data case kept, end line last and twice",
         {":0300300002337a1e", ":00000001ff", ":0400000001020304F2"},
         {":0400000001020304F2", ":0300300002337a1E", ":00000001FF", ":00000001FF"}},
        {"extended-address record lands between data records at its address",
         {kLinear0000, kData0000, kData0010, kEnd},
         {kData0000, kLinear0000, kData0010, kEnd, kEnd}},
        {"equal addresses in a list of two are exchanged once",
         {kData0000, kLinear0000},
         {kLinear0000, kData0000, "", ""}},
        {"end-of-file record in the middle comes out at the end",
         {kData0010, kEnd, kData0000},
         {kData0000, kData0010, kEnd, kEnd}},
        {"of several end-of-file records only the last in sorted order is written",
         {":00000001FF", ":00001001EF", ":00000801F7"},
         {":00001001EF", ":00001001EF"}},
        {"a single checksum character is written back as two digits", {":00000000F"}, {":000000000F", "", ""}},
        {"characters after the checksum are dropped, column 1 becomes a colon",
         {"X00000000FFtrailing junk"},
         {":00000000FF", "", ""}},
        {"type, data characters and checksum are carried, never checked", {":01000007zz12"}, {":01000007zz12", "", ""}},
        {"a count shorter than the line takes the checksum from after the data",
         {":0100000001020304"},
         {":010000000102", "", ""}},
    };
    for (const TSortCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Sorted(c.Source), c.Expected);
    }
}

struct TErrorCase {
    const char* Name;
    TLines Source;
    std::string Message;
    std::size_t Line;
};

TEST(SortHexLines, RefusesFaultyLinesWithTheirMessage)
{
    const TErrorCase cases[] = {
        {"empty line", {""}, "'$' is not a valid integer value (empty line)", 1},
        {"count", {":G0000000FF"}, "'$G0' is not a valid integer value (count, columns 2-3: not hex digits)", 1},
        {"address", {":0000x000FF"}, "'$00x0' is not a valid integer value (address, columns 4-7: not hex digits)", 1},
        {"type", {":0000000-FF"}, "'$0-' is not a valid integer value (record type, columns 8-9: not hex digits)", 1},
        {"checksum",
         {":00000000 F"},
         "'$ F' is not a valid integer value (checksum, columns 10-11: not hex digits)",
         1},
        {"count checked before address",
         {":GG00x000FF"},
         "'$GG' is not a valid integer value (count, columns 2-3: not hex digits)",
         1},
        {"line cut inside the address",
         {":000x"},
         "'$0x' is not a valid integer value (address, columns 4-7: not hex digits)",
         1},
        {"count promising more data than the line holds",
         {":10000000AABB"},
         "'$' is not a valid integer value (checksum, columns 42-43: the line ends before it)",
         1},
        {"sign is no digit",
         {":+1000000FF"},
         "'$+1' is not a valid integer value (count, columns 2-3: not hex digits)",
         1},
        {"fault on a later line, earlier lines good",
         {kData0000, kEnd, ":000000"},
         "'$' is not a valid integer value (record type, columns 8-9: the line ends before it)",
         3},
        {"data record carried into another 64 KiB segment",
         {":020000040000FA", kData0010, ":020000040001F9", kData0020, kEnd},
         "Line 4 would move out of its extended address segment; this file cannot be sorted by 16-bit address",
         4},
        {"single non-zero linear base losing its place at the front",
         {":020000040800F2", kData0000, kData0010, kEnd},
         "Line 2 would move out of its extended address segment; this file cannot be sorted by 16-bit address",
         2},
        {"unreadable base data equals no number, not even zero",
         {":0200100400zz00", ":10000000000102030405060708090A0B0C0D0E0F78"},
         "Line 2 would move out of its extended address segment; this file cannot be sorted by 16-bit address",
         2},
        {"conversion faults are reported before segment faults",
         {":020000040800F2", kData0000, ":G"},
         "'$G' is not a valid integer value (count, columns 2-3: not hex digits)",
         3},
    };
    for (const TErrorCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TLineList destination{"kept"};
        try {
            SortHexLines(ListOf(c.Source), destination);
            ADD_FAILURE() << "no error";
        } catch (const THexError& error) {
            EXPECT_EQ(error.what(), c.Message);
            EXPECT_EQ(error.Line(), c.Line);
        }
        EXPECT_EQ(destination.ToStrings(), TLines{"kept"});
    }
}

// Lines that end exactly at the checksum or inside it, each in a heap block
// of exactly its own size, so that the sanitizer build catches a read of even
// one character past the end.
TEST(ParseHexLine, ReadsLinesCutAtTheChecksumWithinThem)
{
    struct TCase {
        const char* Name;
        std::string Line;
        int Checksum; // -1: refused, the checksum missing
    };
    const std::string data16 = "000102030405060708090A0B0C0D0E0F";
    const TCase cases[] = {
        {"whole line", ":0100000041BE", 0xBE},
        {"one checksum digit", ":01000000411", 0x1},
        {"no checksum", ":0100000041", -1},
        {"one checksum digit, no data", ":00000001F", 0xF},
        {"one checksum digit after 16 bytes", ":10000000" + data16 + "7", 0x7},
        {"one checksum digit after 255 bytes", ":FF000000" + std::string(510, 'A') + "C", 0xC},
        {"no checksum after 255 bytes", ":FF000000" + std::string(510, 'A'), -1},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::unique_ptr<char[]> block(new char[c.Line.size()]);
        std::copy(c.Line.begin(), c.Line.end(), block.get());
        const std::string_view line(block.get(), c.Line.size());
        try {
            const THexValue record = ParseHexLine(line, 7);
            EXPECT_EQ(record.Checksum, c.Checksum);
            EXPECT_EQ(record.Data.size(), 2U * record.ByteCount);
        } catch (const THexError& error) {
            EXPECT_EQ(c.Checksum, -1) << error.what();
            EXPECT_EQ(error.Message(), "'$' is not a valid integer value");
            EXPECT_TRUE(error.Detail().starts_with("checksum, columns ")) << error.Detail();
            EXPECT_TRUE(error.Detail().ends_with(": the line ends before it")) << error.Detail();
            EXPECT_EQ(error.Line(), 7U);
        }
    }
}

TEST(SortHexLines, SortsFilesWhoseExtendedBasesAllStaySound)
{
    // A zero linear base sorts exactly as without one.
    EXPECT_EQ(Sorted({kLinear0000, kData0010, kData0000, kEnd}),
              (TLines{kData0000, kLinear0000, kData0010, kEnd, kEnd}));
    // 02 1000 and 04 0001 give the same base, so a data record may pass
    // from under one to under the other.
    const std::string linear = ":020000040001F9";
    const std::string segment = ":020000021000EC";
    EXPECT_EQ(Sorted({linear, kData0010, segment, kData0020, kEnd}),
              (TLines{segment, linear, kData0010, kData0020, kEnd, kEnd}));
}

TEST(SortHexLines, AppendsToWhatTheDestinationHolds)
{
    TLineList destination{"first"};
    SortHexLines(ListOf({kEnd}), destination);
    EXPECT_EQ(destination.ToStrings(), (TLines{"first", kEnd, kEnd}));
}

TEST(CompareHexValues, ComparesAddressesAsUnsigned)
{
    const THexValue low{0, 0, 0x0001, {}, 0};
    const THexValue high{1, 9, 0xFFFF, "AA", 7};
    EXPECT_EQ(CompareHexValues(low, high), -1);
    EXPECT_EQ(CompareHexValues(high, low), 1);
    EXPECT_EQ(CompareHexValues(high, THexValue{0, 0, 0xFFFF, {}, 0}), 0);
}

// Random files with few distinct addresses and every record type, so that the
// order of equal addresses and the extended-base rule are both exercised.
TLines RandomFile(std::mt19937& random, std::size_t lines, unsigned addresses, bool nonZeroBases)
{
    TLines file;
    std::uniform_int_distribution<unsigned> address(0, addresses - 1);
    std::uniform_int_distribution<unsigned> type(0, 5);
    std::uniform_int_distribution<unsigned> base(0, 2);
    for (std::size_t i = 0; i < lines; ++i) {
        char line[64];
        const unsigned kind = type(random);
        const unsigned at = address(random) * 0x2F1B & 0xFFFF; // hex letters, and addresses from 0x8000 up
        if (kind == 2 || kind == 4) {
            std::snprintf(line, sizeof line, ":02%04X%02X%04X%02X", at, kind, nonZeroBases ? base(random) : 0U,
                          static_cast<unsigned>(i & 0xFF));
        } else if (kind == 1) {
            std::snprintf(line, sizeof line, ":00%04X01%02x", at, static_cast<unsigned>(i & 0xFF));
        } else {
            std::snprintf(line, sizeof line, ":04%04X%02Xab%06zX%02X", at, kind, i & 0xFFFFFF,
                          static_cast<unsigned>(i & 0xFF));
        }
        file.emplace_back(line);
        // Now and then a damaged line: cut short, or a character that is no digit.
        std::uniform_int_distribution<unsigned> damage(0, 999);
        const unsigned roll = damage(random);
        if (roll < 2) {
            file.back().resize(roll == 0 ? file.back().size() / 2 : file.back().size() - 1);
        } else if (roll < 3) {
            file.back()[std::uniform_int_distribution<std::size_t>(0, file.back().size() - 1)(random)] = 'g';
        } else if (roll < 300) {
            // Lower-case hex, which the output gives in upper case but for the data.
            std::transform(file.back().begin(), file.back().end(), file.back().begin(),
                           [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
        }
    }
    return file;
}

// rounds random files of up to a few thousand lines, sorted by the engine,
// with the build's block scan and with the portable one, and by the plain
// pass.
void MatchThePlainPass(int rounds)
{
    std::mt19937 random(20261222);
    int refused = 0;
    for (int round = 0; round < rounds; ++round) {
        const std::size_t lines =
            static_cast<std::size_t>(round % 50) + static_cast<std::size_t>(round * 8 / rounds) * 400;
        const unsigned addresses = 1U + static_cast<unsigned>(round % 7);
        const TLines file = RandomFile(random, lines, addresses, round % 3 == 0);
        SCOPED_TRACE("round " + std::to_string(round));
        const reference::TResult expected = reference::Sort(file);
        for (const TBlockScan body : kBlockScans) {
            SetBlockScan(body);
            for (const unsigned depth : kTreeDepths) {
                SCOPED_TRACE("tree from depth " + std::to_string(depth) +
                             (body == TBlockScan::Built ? ", the build's block scan" : ", the portable block scan"));
                try {
                    EXPECT_EQ(SortedAtDepth(file, depth), expected.Lines);
                    EXPECT_FALSE(expected.Error);
                } catch (const THexError& error) {
                    refused += depth == 0 && body == TBlockScan::Built ? 1 : 0;
                    EXPECT_EQ(error.what(), expected.Error.value_or("(accepted)"));
                }
            }
            SetBlockScan(TBlockScan::Built);
        }
    }
    EXPECT_GT(refused, 0);
}

TEST(SortHexLines, MatchesThePlainPassOnRandomFiles)
{
    MatchThePlainPass(400);
}

// The same with work cut into parts from a thousandth of the normal sizes,
// so that these small files take every path a large file takes.
TEST(SortHexLines, MatchesThePlainPassWithWorkCutIntoParts)
{
    SetParallelScale(std::size_t{1} << 10);
    MatchThePlainPass(120);
    SetParallelScale(1);
}

// Files large enough to be read in parts at once: the fault reported is still
// the first in the file, and the output still the plain pass's.
TEST(SortHexLines, LargeFilesReadInPartsGiveThePlainResult)
{
    std::mt19937 random(99);
    // RandomFile's files with the damaged lines mended, for a clean start.
    const auto undamaged = [&random](std::size_t lines, unsigned addresses) {
        TLines file = RandomFile(random, lines, addresses, false);
        for (std::string& line : file) {
            if (line.size() < 11 || line.find('g') != std::string::npos) {
                line = ":00000000FF";
            }
        }
        return file;
    };
    TLines file = undamaged(300000, 3);
    const reference::TResult clean = reference::Sort(file);
    ASSERT_FALSE(clean.Error);
    EXPECT_TRUE(Sorted(file) == clean.Lines);

    // Many addresses, each many times: the first partitions are done in parts.
    const TLines many = undamaged(400000, 16);
    const reference::TResult manyExpected = reference::Sort(many);
    ASSERT_FALSE(manyExpected.Error);
    EXPECT_TRUE(Sorted(many) == manyExpected.Lines);
    // The same with the ranges that the threads take sorted through the tree.
    EXPECT_TRUE(SortedAtDepth(many, 3) == manyExpected.Lines);

    file[250000] = ":0G00000000";
    file[200001] = ":000000";
    try {
        (void)Sorted(file);
        FAIL() << "no error";
    } catch (const THexError& error) {
        EXPECT_STREQ(error.what(),
                     "'$' is not a valid integer value (record type, columns 8-9: the line ends before it)");
        EXPECT_EQ(error.Line(), 200002U);
    }
}

// McIlroy's adversary for the quicksort, in the forms a file can take: each
// address once, each repeated side by side, mixed with records at random
// addresses, and with the end-of-file record anywhere. Every record carries
// its own data, so that the order of equal addresses shows in the output.
TEST(SortHexLines, MatchesThePlainPassOnAdversarialFiles)
{
    struct TAdversarialCase {
        const char* Name;
        std::size_t Addresses;
        std::size_t Repeats;   // each address this many times, side by side
        std::size_t RandomGap; // a record at a random address after every so many, 0: none
        bool EndRecord;        // the end-of-file record at a random place
    };
    const TAdversarialCase cases[] = {
        {"each address once", 20000, 1, 0, false},
        {"each address once, end record inside", 6000, 1, 0, true},
        {"each address 15 times", 1000, 15, 0, true},
        {"each address twice", 4000, 2, 0, false},
        {"a random record after each", 6000, 1, 1, false},
        {"a random record after every ten", 8000, 1, 10, true},
        {"three times, a random record after every seven", 2000, 3, 7, true},
    };
    std::mt19937 random(17);
    for (const TAdversarialCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TLines file;
        const std::vector<unsigned> order = hexinputs::MiddlePivotAdversary(c.Addresses);
        char line[64];
        for (const unsigned address : order) {
            for (std::size_t repeat = 0; repeat < c.Repeats; ++repeat) {
                std::snprintf(line, sizeof line, ":03%04X00%06zXFF", address, file.size());
                file.emplace_back(line);
                if (c.RandomGap != 0 && file.size() % (c.RandomGap + 1) == c.RandomGap) {
                    std::snprintf(line, sizeof line, ":03%04X00%06zXEE", static_cast<unsigned>(random() % c.Addresses),
                                  file.size());
                    file.emplace_back(line);
                }
            }
        }
        if (c.EndRecord) {
            const auto place = static_cast<std::ptrdiff_t>(random() % (file.size() + 1));
            file.insert(file.begin() + place, ":00000001FF");
        }
        const reference::TResult expected = reference::Sort(file);
        ASSERT_FALSE(expected.Error);
        for (const unsigned depth : kTreeDepths) {
            SCOPED_TRACE("tree from depth " + std::to_string(depth));
            EXPECT_TRUE(SortedAtDepth(file, depth) == expected.Lines);
        }
    }
}

// Too large for the plain pass, but large enough for the first partitions to
// be done in parts and on threads before the tree takes over: the output is
// the same whichever depth it takes over at.
TEST(SortHexLines, LargeAdversarialFilesSortAlikeAtEveryDepth)
{
    const std::string text = hexinputs::Make("adversary", 300000);
    TLines file;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        file.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    const TLines expected = SortedAtDepth(file, 0);
    ASSERT_EQ(expected.size(), file.size() + 1);
    for (std::size_t i = 1; i + 2 < expected.size(); ++i) {
        ASSERT_LE(expected[i - 1].substr(3, 4), expected[i].substr(3, 4));
    }
    for (const unsigned depth : {4U, 12U, kDefaultTreeQuickSortDepth}) {
        SCOPED_TRACE("tree from depth " + std::to_string(depth));
        EXPECT_TRUE(SortedAtDepth(file, depth) == expected);
    }
}

TEST(SortHexLines, LargeInputsOfEveryShapeKeepEveryRecord)
{
    const std::size_t count = 200000;
    struct TShape {
        const char* Name;
        unsigned (*AddressOf)(std::size_t);
    };
    const TShape shapes[] = {
        {"all at one address", [](std::size_t) { return 0x1234U; }},
        {"ascending", [](std::size_t i) { return static_cast<unsigned>(i & 0xFFFF); }},
        {"descending", [](std::size_t i) { return static_cast<unsigned>(0xFFFF - (i & 0xFFFF)); }},
    };
    for (const TShape& shape : shapes) {
        SCOPED_TRACE(shape.Name);
        TLineList source;
        TLines records;
        for (std::size_t i = 0; i < count; ++i) {
            char line[32];
            std::snprintf(line, sizeof line, ":02%04X00%04zX00", shape.AddressOf(i), i & 0xFFFF);
            source.Append(line);
            records.emplace_back(line);
        }
        TLineList destination;
        SortHexLines(source, destination);
        TLines written = destination.ToStrings();
        ASSERT_EQ(written.size(), count + 2);
        for (std::size_t i = 1; i < count; ++i) {
            ASSERT_LE(written[i - 1].substr(3, 4), written[i].substr(3, 4));
        }
        // No end-of-file record: two empty lines after the records.
        EXPECT_EQ(written[count], "");
        EXPECT_EQ(written[count + 1], "");
        // Each record written as often as it stands in the source (these lines
        // render as they are read): none lost, none written twice.
        written.resize(count);
        std::sort(records.begin(), records.end());
        std::sort(written.begin(), written.end());
        EXPECT_TRUE(written == records);
    }
}

} // namespace

namespace {

// What the pass over the lines of text writes, or nothing when it refuses it.
std::optional<std::string> LinePassOutput(const std::string& text)
{
    try {
        const TLineList lines = LinesOfText(text);
        const tavrolin::THexSortPass pass(lines);
        TStringOutput output;
        pass.Emit(output);
        return output.Text;
    } catch (const THexError&) {
        return std::nullopt;
    }
}

// The random files of the plain-pass comparison, their lines ended by every
// kind of break, the last one or not.
std::string RandomText(std::mt19937& random, const TLines& lines)
{
    const char* const breaks[] = {"\r\n", "\n", "\r"};
    std::string text;
    for (const std::string& line : lines) {
        text += line;
        text += breaks[random() % 3];
    }
    if (random() % 2 == 0 && !text.empty()) {
        text.pop_back();
    }
    return text;
}

} // namespace

// The pass straight from the text writes, byte for byte, what the pass over
// lines writes; it takes no file that pass refuses, and leaves to it only
// files with a line of another form or a base other than 0, at every scale.
TEST(TextSortPass, WritesWhatThePassOverLinesWrites)
{
    for (const std::size_t scale : {std::size_t{1}, std::size_t{1} << 10}) {
        SCOPED_TRACE("scale " + std::to_string(scale));
        SetParallelScale(scale);
        std::mt19937 random(4242);
        int taken = 0;
        for (int round = 0; round < 300; ++round) {
            const std::size_t count =
                static_cast<std::size_t>(round % 40) + static_cast<std::size_t>(round / 100) * 1500;
            const TLines lines = RandomFile(random, count, 1U + static_cast<unsigned>(round % 7), round % 5 == 0);
            const std::string text = RandomText(random, lines);
            SCOPED_TRACE("round " + std::to_string(round));
            const std::optional<std::string> expected = LinePassOutput(text);
            const std::optional<tavrolin::TTextSortPass> pass = tavrolin::TTextSortPass::TryToSort(text);
            if (!pass) {
                continue;
            }
            ++taken;
            ASSERT_TRUE(expected.has_value()) << "took a file the pass over lines refuses";
            TStringOutput output;
            pass->Emit(output);
            EXPECT_EQ(output.Text, *expected);
        }
        EXPECT_GT(taken, 60); // the rest have a damaged line, a base other than 0, or no line

        // Every shape of the generated inputs, large enough for every parallel path.
        for (const std::string_view shape : hexinputs::Shapes()) {
            SCOPED_TRACE(shape);
            const std::string text = hexinputs::Make(shape, 70000);
            const std::optional<tavrolin::TTextSortPass> pass = tavrolin::TTextSortPass::TryToSort(text);
            ASSERT_TRUE(pass.has_value());
            TStringOutput output;
            pass->Emit(output);
            EXPECT_TRUE(output.Text == LinePassOutput(text).value());
            // Sorted once: written again, the same bytes.
            TStringOutput again;
            pass->Emit(again);
            EXPECT_TRUE(again.Text == output.Text);
        }
    }
    SetParallelScale(1);
}

namespace {

// An output that takes a number of writes, then fails every one.
class TFailingOutput final : public tavrolin::TByteOutput {
public:
    explicit TFailingOutput(int writes) : left_(writes) {}

    void Write(std::string_view bytes) override { WriteEach({&bytes, 1}); }
    void WriteEach(std::span<const std::string_view> pieces) override
    {
        if (left_-- <= 0) {
            throw std::runtime_error("disk full");
        }
        for (const std::string_view piece : pieces) {
            Text.append(piece);
        }
    }

    std::string Text;

private:
    int left_;
};

} // namespace

// A block that cannot be rendered, or a run that cannot be handed over,
// ends every thread that renders: the failure reaches the caller, after
// the blocks before it and in their order. Eight threads render 3000 lines;
// 100 are too few for more than one, which hands over eight blocks a run.
TEST(RenderLinesInBlocks, AFailureReachesTheCallerAfterTheBlocksBeforeIt)
{
    SetParallelScale(std::size_t{1} << 10); // a line a block
    constexpr std::size_t kNever = ~std::size_t{0};
    struct TCase {
        std::size_t Lines;
        std::size_t FailedLine; // the line whose rendering fails
        std::size_t FailedRun;  // the run whose handing over fails
    };
    for (const TCase& failure :
         {TCase{3000, 0, kNever}, TCase{3000, 5, kNever}, TCase{3000, 2999, kNever}, TCase{3000, kNever, 0},
          TCase{3000, kNever, 3}, TCase{3000, kNever, 150}, TCase{100, 0, kNever}, TCase{100, 9, kNever},
          TCase{100, 99, kNever}, TCase{100, kNever, 0}, TCase{100, kNever, 3}, TCase{100, kNever, 12}}) {
        const std::size_t kLines = failure.Lines;
        SCOPED_TRACE(std::to_string(kLines) + " lines, line " + std::to_string(failure.FailedLine) + ", run " +
                     std::to_string(failure.FailedRun));
        for (int round = 0; round < 20; ++round) {
            std::string written;
            std::size_t runs = 0;
            const auto render = [&](std::size_t k, std::size_t, char* out) -> std::size_t {
                if (k == failure.FailedLine) {
                    throw std::bad_alloc();
                }
                const std::string line = std::to_string(k);
                std::copy(line.begin(), line.end(), out);
                return line.size();
            };
            const auto deliver = [&](std::span<const std::string_view> blocks,
                                     std::span<const std::vector<std::uint32_t>>) {
                if (runs++ == failure.FailedRun) {
                    throw std::runtime_error("disk full");
                }
                for (const std::string_view block : blocks) {
                    written.append(block);
                }
            };
            const auto run = [&] {
                tavrolin::RenderLinesInBlocks(
                    kLines, [](std::size_t, std::size_t) {}, render, [](std::size_t) { return false; }, false, deliver);
            };
            if (failure.FailedLine != kNever) {
                EXPECT_THROW(run(), std::bad_alloc);
            } else {
                EXPECT_THROW(run(), std::runtime_error);
            }
            std::string expected;
            for (std::size_t k = 0; expected.size() < written.size(); ++k) {
                expected += std::to_string(k) + "\r\n";
            }
            ASSERT_EQ(written, expected);
            if (failure.FailedLine != kNever) {
                EXPECT_LE(written.size(), failure.FailedLine * 6);
            }
        }
    }
    SetParallelScale(1);
}

// A block slow to render keeps the thread that hands over waiting for it,
// and an output slow to take a run sends the threads that render to sleep:
// every line still comes out, in order. A wait that gave up early would lose
// lines or leave threads waiting for ever, which the test's time limit ends.
TEST(RenderLinesInBlocks, WritesEveryLineWhenARenderOrTheOutputStalls)
{
    SetParallelScale(std::size_t{1} << 10); // a line a block, eight threads
    constexpr std::size_t kLines = 400;
    constexpr auto kStall = std::chrono::milliseconds(30); // far longer than the threads look before they sleep
    for (const bool slowOutput : {false, true}) {
        SCOPED_TRACE(slowOutput ? "slow output" : "slow render");
        std::string written;
        std::size_t runs = 0;
        const auto render = [&](std::size_t k, std::size_t, char* out) -> std::size_t {
            if (!slowOutput && (k == 3 || k == 200)) {
                std::this_thread::sleep_for(kStall);
            }
            const std::string line = std::to_string(k);
            std::copy(line.begin(), line.end(), out);
            return line.size();
        };
        const auto deliver = [&](std::span<const std::string_view> blocks,
                                 std::span<const std::vector<std::uint32_t>>) {
            if (slowOutput && (runs == 2 || runs == 50)) {
                std::this_thread::sleep_for(kStall);
            }
            ++runs;
            for (const std::string_view block : blocks) {
                written.append(block);
            }
        };
        tavrolin::RenderLinesInBlocks(
            kLines, [](std::size_t, std::size_t) {}, render, [](std::size_t) { return false; }, false, deliver);
        std::string expected;
        for (std::size_t k = 0; k < kLines; ++k) {
            expected += std::to_string(k) + "\r\n";
        }
        EXPECT_EQ(written, expected);
    }
    SetParallelScale(1);
}

// A write that fails while the lines are written as they are sorted fails
// the pass's Emit; the sort is whole, and a later Emit writes every line.
TEST(TextSortPass, AFailedWriteLeavesTheSortWhole)
{
    SetParallelScale(std::size_t{1} << 10);
    for (const char* shape : {"random", "adversary"}) {
        SCOPED_TRACE(shape);
        const std::string text = hexinputs::Make(shape, 20000);
        const std::string expected = LinePassOutput(text).value();
        for (const int writes : {0, 1, 7, 100}) {
            SCOPED_TRACE(std::to_string(writes) + " writes");
            const std::optional<tavrolin::TTextSortPass> pass = tavrolin::TTextSortPass::TryToSort(text);
            ASSERT_TRUE(pass.has_value());
            TFailingOutput failing(writes);
            EXPECT_THROW(pass->Emit(failing), std::runtime_error);
            EXPECT_TRUE(expected.starts_with(failing.Text));
            TStringOutput output;
            pass->Emit(output);
            EXPECT_TRUE(output.Text == expected);
        }
    }
    SetParallelScale(1);
}
