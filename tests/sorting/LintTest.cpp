// SPDX-License-Identifier: MIT
// Every problem of a file, each with its line: one small file a message, the
// messages of one line in their order, and nothing at all for what the sort
// writes from a sound file.

#include "runtime/Parallel.h"
#include "sorting/HexValue.h"
#include "sorting/Lint.h"
#include "sorting/ReadingRule.h"
#include "sorting/SortPass.h"
#include "tests/support/Samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using tavrolin::LinesOfText;
using tavrolin::LintLines;
using tavrolin::TLineList;
using tavrolin::TOrder;
using tavrolin::TSortPass;
using tavrolin::TStringOutput;

// Holds LintLines to exact lists of messages: two tables of small files written by hand, then two
// tests on random files from fixed seeds. Lint turns the calls LintLines makes into texts such as
// "1: empty line", and the tables compare whole lists, so a missing, extra or misplaced message
// fails. SoundFile feeds the test that sorts a file and lints what was written. The last test
// keeps its own map of written bytes and compares the overlap messages alone. Both random tests go
// through both orders, since the order changes which messages a file gets.
const std::string kEnd = ":00000001FF";

// What LintLines reports for lines, one "LINE: MESSAGE" a problem ("file:
// MESSAGE" for the whole file).
std::vector<std::string> Lint(const std::vector<std::string>& lines, TOrder order = TOrder::Address16)
{
    TLineList list;
    for (const std::string& line : lines) {
        list.Append(line);
    }
    std::vector<std::string> problems;
    const std::size_t count = LintLines(list, order, [&problems](std::size_t line, std::string_view message) {
        // Line numbers count from 1, which leaves 0 free for a problem of the whole file: 0 with
        // "no records" becomes "file: no records".
        problems.push_back((line == 0 ? "file" : std::to_string(line)) + ": " + std::string(message));
    });
    // The returned count has to agree with the number of calls made, so each use of this helper
    // checks that too.
    EXPECT_EQ(count, problems.size());
    return problems;
}

// Type 0 is a data record; address is the 16-bit offset, to which the base in force is added.
std::string Data(unsigned address, const std::vector<std::uint8_t>& bytes)
{
    return Record(0, address, bytes);
}

// The checksum's sum, eight digits at a time, against one pair at a time:
// every length a record's data and checksum can have, the longest past the
// point where the sum is put together, digits of both cases and every kind
// of character that is no digit (a byte with its high bit set among them)
// at every place.
TEST(Lint, SumsTheBytesOfDigitsOfEveryLength)
{
    std::mt19937 random(2612);
    const std::string digits = "0123456789ABCDEFabcdef";
    for (std::size_t pairs = 0; pairs <= 256; ++pairs) {
        std::string text(2 * pairs, '0');
        int expected = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            text[i] = digits[random() % digits.size()];
        }
        for (std::size_t i = 0; i < pairs; ++i) {
            expected += tavrolin::DataByte(text, i);
        }
        ASSERT_EQ(tavrolin::HexByteSum(text), expected) << text;
        ASSERT_EQ(tavrolin::HexByteSum(std::string(2 * pairs, pairs % 2 == 0 ? 'F' : 'f')),
                  static_cast<int>(255 * pairs)); // the largest sums
        for (const char bad : {'G', 'g', '/', ':', '@', '`', ' ', '\x80', '\xC6', '\0'}) {
            for (std::size_t at = 0; at < text.size(); at += 1 + text.size() / 20) {
                std::string faulty = text;
                faulty[at] = bad;
                ASSERT_EQ(tavrolin::HexByteSum(faulty), -1) << faulty;
            }
        }
    }
    EXPECT_EQ(tavrolin::HexByteSum("ABC"), -1); // an odd count
}

// No case here holds more than one data record, so neither order nor overlap can add a message,
// and both orders must give the same list.
TEST(Lint, GivesEachProblemOfALine)
{
    // Lines must hold at least one line, since the loop below names the case by its front.
    struct TCase {
        std::vector<std::string> Lines; // the end-of-file record follows
        std::vector<std::string> Problems;
    };
    // A sound record to spoil in one place at a time: substr(1) drops its colon so that an X can
    // stand there, and characters added at its end come after the checksum.
    const std::string data = Data(0x0010, {1, 2});
    // A record has 11 + 2 * count characters: the colon, 2 for the count, 4 for the address, 2 for
    // the type, the data and 2 for the checksum. So count 04 calls for 19 and count 01 for 13. The
    // checksum brings the sum of the bytes to 0 modulo 256: 01 + 11 is 12, which calls for EE. An
    // unreadable count, address or type ends the messages of its line, while a missing colon does
    // not, which is why "hello" gets two.
    const TCase cases[] = {
        {{""}, {"1: empty line"}},
        {{"X" + data.substr(1)}, {"1: the record does not begin with ':'"}},
        {{":"}, {"1: '$' is not a valid integer value (count, columns 2-3: the line ends before it)"}},
        {{":1"}, {"1: '$1' is not a valid integer value (count, columns 2-3: the line ends inside it)"}},
        {{":10AB"}, {"1: '$AB' is not a valid integer value (address, columns 4-7: the line ends inside it)"}},
        {{":000000G1FF"}, {"1: '$G1' is not a valid integer value (record type, columns 8-9: not hex digits)"}},
        {{"hello"},
         {"1: the record does not begin with ':'",
          "1: '$el' is not a valid integer value (count, columns 2-3: not hex digits)"}},
        {{":0400000001"}, {"1: the record is cut short: 11 characters; its count, 04, calls for 19"}},
        {{":0100000011"}, {"1: the record is cut short: 11 characters; its count, 01, calls for 13"}},
        {{data + "X"}, {"1: 1 character after the checksum"}},
        {{data + " ;x"}, {"1: 3 characters after the checksum"}},
        {{":01000000GGFF"}, {"1: the data holds characters that are not hex digits"}},
        {{":0100000011ZZ"}, {"1: the checksum is not hex digits"}},
        {{":01000000GGZZ"},
         {"1: the data holds characters that are not hex digits", "1: the checksum is not hex digits"}},
        {{":0100000011FF"}, {"1: the checksum is FF; the record's bytes call for EE"}},
        {{":0100000011ee"}, {}}, // lower case is hex too
        {{Record(6, 0, {})}, {"1: unknown record type 06"}},
        // The end-of-file record that follows stands after this one.
        {{Record(1, 0, {0})},
         {"1: an end-of-file record must have count 00 and address 0000", "2: a record after the end-of-file record"}},
        {{Record(1, 0x10, {})},
         {"1: an end-of-file record must have count 00 and address 0000", "2: a record after the end-of-file record"}},
        {{Record(4, 0, {0})}, {"1: an extended address record must hold 2 data bytes"}},
        {{Record(2, 0x10, {0x10, 0})}, {"1: an extended address record's address field must be 0000"}},
        {{Record(4, 0x10, {1, 0, 0})},
         {"1: an extended address record must hold 2 data bytes",
          "1: an extended address record's address field must be 0000"}},
        {{Record(3, 0, {0, 0})}, {"1: a start address record must hold 4 data bytes"}},
        {{Record(5, 0, {0, 0, 0, 0, 0})}, {"1: a start address record must hold 4 data bytes"}},
        {{Record(3, 0, {0, 0, 1, 0}), Record(5, 0, {0, 0, 1, 0})}, {}},
        {{Data(0xFFFF, {1, 2})}, {"1: the record runs past the end of its 64 KiB segment"}},
        {{Data(0xFFFE, {1, 2})}, {}},
        // Several steps of one line, in their order.
        {{"x0100000011FF ;"},
         {"1: the record does not begin with ':'", "1: 2 characters after the checksum",
          "1: the checksum is FF; the record's bytes call for EE"}},
        {{"x" + Record(6, 0x10, {1}).substr(1) + "!"},
         {"1: the record does not begin with ':'", "1: 1 character after the checksum", "1: unknown record type 06"}},
    };
    for (const TCase& c : cases) {
        // A copy, because the table is const and the end-of-file record still has to be added;
        // without that record each list would also hold "file: no end-of-file record".
        std::vector<std::string> lines = c.Lines;
        SCOPED_TRACE(lines.front());
        lines.push_back(kEnd);
        EXPECT_EQ(Lint(lines), c.Problems);
        EXPECT_EQ(Lint(lines, TOrder::FullAddress), c.Problems);
    }
}

// Here the cases write their end-of-file records themselves, as its place, its repetition and its
// absence are part of what is tested.
TEST(Lint, GivesEachProblemOfTheOrder)
{
    // Problems is the list for the 16-bit order, and for the full address order as well unless
    // Differs is set.
    struct TCase {
        const char* Name;
        std::vector<std::string> Lines;
        std::vector<std::string> Problems;
        std::vector<std::string> FullAddress{}; // when it differs
        // A flag of its own, because an empty FullAddress could mean either that no problem is
        // expected or that the list was left out.
        bool Differs = false;
    };
    // The bases work out as follows. Type 02 shifts its value by 4 bits and type 04 by 16, so 1000
    // in the one and 0001 in the other both give 0x00010000. Two bytes at offset FFFF then part
    // ways: under type 02 the second wraps to offset 0 and lands at 0x00010000, under type 04 it
    // runs on to 0x00020000. In the latter case the next record, 00020000+0000, is in order by
    // full address but not by its 16 bits, where 0000 follows FFFF.
    const TCase cases[] = {
        {"after the end", {kEnd, Data(0, {1})}, {"2: a record after the end-of-file record"}},
        {"the end written twice", {Data(0, {1}), kEnd, kEnd}, {}},
        {"the end twice, unlike", {kEnd, ":00000001ff"}, {"2: a record after the end-of-file record"}},
        {"ends after a record after the end",
         {kEnd, Data(0, {1}), kEnd, Data(1, {1}), kEnd},
         {"2: a record after the end-of-file record", "3: another end-of-file record",
          "5: another end-of-file record"}},
        // A record after the end gets nothing from the later steps, but
        // counts for the lines after it.
        {"after the end, out of order and overlapping",
         {Data(0x10, {1}), kEnd, Data(0x10, {2}), Data(0x08, {3}), Data(0x10, {4})},
         {"3: a record after the end-of-file record",
          "4: out of address order: address 0008 comes after 0010 on line 3",
          "5: writes 0x04 to address 0x00000010, where line 1 wrote 0x01"},
         {"3: a record after the end-of-file record",
          "4: out of address order: address 00000000+0008 comes after 00000000+0010 on line 3",
          "5: writes 0x04 to address 0x00000010, where line 1 wrote 0x01"},
         true},
        {"out of order, once",
         {Data(0x20, {1}), Data(0x10, {1}), Data(0x08, {1}), kEnd},
         {"2: out of address order: address 0010 comes after 0020 on line 1"},
         {"2: out of address order: address 00000000+0010 comes after 00000000+0020 on line 1"},
         true},
        // Only data records are in the order.
        {"other types between", {Data(0x20, {1}), Record(5, 0, {0, 0, 0, 0}), Data(0x30, {1}), kEnd}, {}},
        // By full address the base comes first; the 16-bit order sees the
        // addresses alone.
        {"under two bases",
         {Record(4, 0, {0, 1}), Data(0x10, {1}), Record(4, 0, {0, 0}), Data(0x20, {1}), kEnd},
         {"file: a 16-bit sort would move records away from their extended address record; --full-address sorts it"},
         {"4: out of address order: address 00000000+0020 comes after 00010000+0010 on line 2"},
         true},
        {"one base, in order", {Record(4, 0, {0, 1}), Data(0x20, {1}), Data(0x30, {1}), kEnd}, {}},
        // Overlaps by full address: the lowest address of the line, the
        // first earlier line that wrote another byte there.
        {"overlap",
         {Data(0x10, {1, 2, 3}), Data(0x11, {2, 9, 8}), kEnd},
         {"2: writes 0x09 to address 0x00000012, where line 1 wrote 0x03"}},
        {"overlap, equal bytes", {Data(0x10, {1, 2, 3}), Data(0x11, {2, 3, 4}), kEnd}, {}},
        {"overlap with the second of two writers",
         {Data(0x10, {1}), Data(0x10, {2}), Data(0x10, {1}), kEnd},
         {"2: writes 0x02 to address 0x00000010, where line 1 wrote 0x01",
          "3: writes 0x01 to address 0x00000010, where line 2 wrote 0x02"}},
        {"overlap under a type-02 base that wraps round",
         {Record(2, 0, {0x10, 0x00}), Data(0xFFFF, {0xAA, 0xBB}), Record(4, 0, {0, 1}), Data(0, {0x77}), kEnd},
         {"2: the record runs past the end of its 64 KiB segment",
          "4: writes 0x77 to address 0x00010000, where line 2 wrote 0xBB",
          "4: out of address order: address 0000 comes after FFFF on line 2"},
         {"2: the record runs past the end of its 64 KiB segment",
          "4: writes 0x77 to address 0x00010000, where line 2 wrote 0xBB",
          "4: out of address order: address 00010000+0000 comes after 00010000+FFFF on line 2"},
         true},
        {"a type-04 base runs on into the next 64 KiB",
         {Record(4, 0, {0, 1}), Data(0xFFFF, {0xAA, 0xBB}), Record(4, 0, {0, 2}), Data(0, {0x77}), kEnd},
         {"2: the record runs past the end of its 64 KiB segment",
          "4: writes 0x77 to address 0x00020000, where line 2 wrote 0xBB",
          "4: out of address order: address 0000 comes after FFFF on line 2"},
         {"2: the record runs past the end of its 64 KiB segment",
          "4: writes 0x77 to address 0x00020000, where line 2 wrote 0xBB"},
         true},
        {"the 4 GiB wrap round",
         {Record(4, 0, {0xFF, 0xFF}), Data(0xFFFF, {0xAA, 0xBB}), Record(4, 0, {0, 0}), Data(0, {0x77}), kEnd},
         {"2: the record runs past the end of its 64 KiB segment",
          "4: writes 0x77 to address 0x00000000, where line 2 wrote 0xBB",
          "4: out of address order: address 0000 comes after FFFF on line 2"},
         {"2: the record runs past the end of its 64 KiB segment",
          "4: writes 0x77 to address 0x00000000, where line 2 wrote 0xBB",
          "4: out of address order: address 00000000+0000 comes after FFFF0000+FFFF on line 2"},
         true},
        // A record that does not hold 2 data bytes sets no base.
        {"no base from a faulty extended record",
         {Record(4, 0, {0, 1}), Data(0x10, {1}), Record(4, 0, {0}), Data(0x10, {2}), kEnd},
         {"3: an extended address record must hold 2 data bytes",
          "4: writes 0x02 to address 0x00010010, where line 2 wrote 0x01"}},
        {"segment and linear bases alike",
         {Record(2, 0, {0x10, 0}), Data(0x10, {1}), Record(4, 0, {0, 1}), Data(0x10, {2}), kEnd},
         {"4: writes 0x02 to address 0x00010010, where line 2 wrote 0x01"}},
        {"no records",
         {"", ":"},
         {"1: empty line", "2: '$' is not a valid integer value (count, columns 2-3: the line ends before it)",
          "file: no records"}},
        {"nothing at all", {}, {"file: no records"}},
        {"no end", {Data(0, {1})}, {"file: no end-of-file record"}},
        {"faulty lines count for nothing",
         {Data(0, {1}), ":00000000", Data(0, {1})},
         {"2: the record is cut short: 9 characters; its count, 00, calls for 11", "file: no end-of-file record"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(Lint(c.Lines), c.Problems);
        // Falls back on the common list, so a case that leaves out the flag claims that both
        // orders report the same.
        EXPECT_EQ(Lint(c.Lines, TOrder::FullAddress), c.Differs ? c.FullAddress : c.Problems);
    }
}

// A sound file of records in no order: data bytes that are a function of
// their full address (so that records that overlap agree), none past the
// end of its segment, start records, the end-of-file record last; with
// bases (type 02 and 04) when fullAddress, or none or one otherwise, which
// the 16-bit sort takes.
std::string SoundFile(std::mt19937& random, bool fullAddress)
{
    // Gives 0 to below - 1. It divides by below, which therefore must not be 0.
    const auto pick = [&random](unsigned below) { return static_cast<unsigned>(random() % below); };
    // The product is taken modulo 2 to the 32 and its top byte kept: address 1 gives 0x9E, address
    // 2 gives 0x3C. What matters is that the byte depends on nothing but the address, or records
    // that overlap would disagree and the file would not be sound.
    const auto byteAt = [](std::uint32_t address) { return static_cast<std::uint8_t>((address * 2654435761U) >> 24); };
    std::vector<std::string> lines;
    // A single group for the 16-bit order means at most one base, so no record can move from one
    // base to another.
    const unsigned groups = fullAddress ? 1 + pick(5) : 1;
    for (unsigned g = 0; g < groups; ++g) {
        std::uint32_t base = 0;
        if (fullAddress || pick(2) == 0) {
            // One draw in four forces the value 0, a base that is written out but leaves addresses
            // as they are without one.
            const auto value = static_cast<std::uint16_t>(pick(4) == 0 ? 0 : pick(0x10000));
            const bool segment = fullAddress && pick(2) == 0;
            // The value goes in with its high byte first, so 0x1234 is written as the data bytes
            // 12 34.
            lines.push_back(
                Record(segment ? 2 : 4, 0, {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)}));
            // Must follow the type chosen above: 0x1234 gives 0x00012340 as a segment and
            // 0x12340000 as a linear base. The data bytes below are computed from it.
            base = segment ? std::uint32_t{value} << 4 : std::uint32_t{value} << 16;
        }
        std::vector<std::string> data;
        for (unsigned n = pick(40); n > 0; --n) {
            const unsigned count = pick(33);
            // Keeps a record within its segment: with 32 bytes the draw is below 0xFFE1, so the
            // address is at most 0xFFE0 and the last byte falls on 0xFFFF.
            const unsigned address = pick(0x10001 - count);
            std::vector<std::uint8_t> bytes;
            for (unsigned i = 0; i < count; ++i) {
                bytes.push_back(byteAt(base + address + i));
            }
            data.push_back(Data(address, bytes));
        }
        // Only the data of this group is shuffled, after its base record has gone into lines.
        // Shuffling across groups would put records under a base their bytes were not computed
        // for.
        std::shuffle(data.begin(), data.end(), random);
        lines.insert(lines.end(), data.begin(), data.end());
    }
    if (pick(2) == 0) {
        lines.push_back(Record(5, 0, {0x08, 0x00, 0x01, 0x31}));
    }
    lines.push_back(kEnd);
    return Lines(lines);
}

TEST(Lint, FindsNothingInWhatTheSortWritesFromASoundFile)
{
    // The fixed seed repeats the same draws each time, and the one generator runs on through all
    // the files, so adding a draw anywhere changes the files that follow.
    std::mt19937 random(20261225);
    for (int run = 0; run < 300; ++run) {
        for (const TOrder order : {TOrder::Address16, TOrder::FullAddress}) {
            const std::string text = SoundFile(random, order == TOrder::FullAddress);
            SCOPED_TRACE(text);
            const TLineList lines = LinesOfText(text);
            // The file itself is sound but for its order.
            std::vector<std::string> problems;
            LintLines(lines, order,
                      [&problems](std::size_t, std::string_view message) { problems.emplace_back(message); });
            // Being out of order is reported once for a file, however many records are out of
            // place, so one message is the most a sound file can get. The assertion also guards
            // the look at problems[0] against a longer list passing unseen.
            ASSERT_LE(problems.size(), 1U);
            if (!problems.empty()) {
                EXPECT_EQ(problems[0].rfind("out of address order: ", 0), 0U) << problems[0];
            }
            // The return type is spelled out so that the lambda hands back a reference to lines;
            // left to deduction it would return a copy. As lines is captured by reference, it has
            // to outlive pass, which its earlier declaration ensures.
            const TSortPass pass(text, order, [&lines]() -> const TLineList& { return lines; });
            TStringOutput sorted;
            pass.Emit(sorted);
            const TLineList written = LinesOfText(sorted.Text);
            // Drops the message about the order of the input, which would otherwise count against
            // the sorted output.
            problems.clear();
            LintLines(written, order, [&problems](std::size_t line, std::string_view message) {
                problems.push_back(std::to_string(line) + ": " + std::string(message));
            });
            EXPECT_EQ(problems, std::vector<std::string>()) << sorted.Text;
        }
    }
}

// The overlaps of random records under random bases, many of them crossing
// offset FFFF or the 4 GiB, found again address by address: for each data
// line the lowest address where an earlier line wrote another byte, and the
// first such line.
TEST(Lint, FindsOverlapsAsAByteByByteMemoryWould)
{
    std::mt19937 random(1225);
    const auto pick = [&random](unsigned below) { return static_cast<unsigned>(random() % below); };
    for (int run = 0; run < 200; ++run) {
        std::vector<std::string> lines;
        std::vector<std::string> expected;
        // For each full address, the lines that wrote it with their bytes, in line order because
        // records are entered as they are made.
        std::map<std::uint32_t, std::vector<std::pair<std::size_t, std::uint8_t>>> memory; // line, byte
        std::uint32_t base = 0;
        bool segment = false;
        // Together with the draw of 0 or 1 below, this limits a run to two neighbouring values of
        // the table: near 1 gives 0001 or 1000. Read as type 04 and type 02 these are the same
        // base, 0x00010000, so records under different kinds of base overlap too.
        const unsigned near = pick(3); // a few bases, so that records meet
        for (unsigned n = 1 + pick(60); n > 0; --n) {
            if (pick(6) == 0) {
                const std::uint16_t bases[] = {0x0000, 0x0001, 0x1000, 0xFFFF, 0x0FFF};
                const std::uint16_t value = bases[(near + pick(2)) % 5];
                segment = pick(2) == 0;
                lines.push_back(Record(segment ? 2 : 4, 0,
                                       {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)}));
                base = segment ? std::uint32_t{value} << 4 : std::uint32_t{value} << 16;
                continue;
            }
            // Offsets lie in the first or the last 64 of the segment, and a record has up to 39
            // bytes, so many run past FFFF and meet those at the start.
            const unsigned address = pick(2) == 0 ? pick(64) : 0xFFC0 + pick(64);
            std::vector<std::uint8_t> bytes(pick(40));
            for (std::uint8_t& byte : bytes) {
                // Only three byte values, so that overlapping bytes are often equal, which must
                // not be reported, and often different, which must.
                byte = static_cast<std::uint8_t>(pick(3));
            }
            lines.push_back(Data(address, bytes));
            // Taken after the push, so that it is the number of this record counted from 1, as
            // LintLines counts.
            const std::size_t line = lines.size();
            std::optional<std::pair<std::uint32_t, std::string>> lowest;
            for (std::uint32_t i = 0; i < bytes.size(); ++i) {
                // Under a segment base only the offset wraps: base 0x00010000, address FFFF and i
                // = 1 give 0x00010000 again. Under a linear base the whole sum wraps at 32 bits,
                // so FFFF0000 + FFFF + 1 gives 0.
                const std::uint32_t at =
                    segment ? base + ((address + i) & 0xFFFF) : static_cast<std::uint32_t>(base + address + i);
                auto& written = memory[at];
                for (const auto& [earlier, byte] : written) {
                    if (byte != bytes[i]) {
                        // Addresses can fall as i grows, when a record wraps, so the first
                        // conflict met need not be the lowest. A record from 0xFFFFFFFF may
                        // conflict there and then at 0x00000000, which replaces it.
                        if (!lowest || at < lowest->first) {
                            char text[96];
                            std::snprintf(text, sizeof text,
                                          "%zu: writes 0x%02X to address 0x%08X, where line %zu wrote 0x%02X", line,
                                          bytes[i], at, earlier, byte);
                            lowest.emplace(at, text);
                        }
                        // Stops at the earliest line that wrote another byte here, even when a
                        // later conflict at this address did not become the lowest.
                        break;
                    }
                }
                // Entered whether or not it conflicts, after the comparison, so that later lines
                // are held against every earlier writer and not just the latest one.
                written.emplace_back(line, bytes[i]);
            }
            if (lowest) {
                expected.push_back(lowest->second);
            }
        }
        lines.push_back(kEnd);
        // In record order over the few blocks written, and a block at a
        // time in parts at once, as a file over many blocks is taken.
        for (const std::size_t scale : {std::size_t{1}, std::size_t{1} << 12}) {
            tavrolin::SetParallelScale(scale);
            for (const TOrder order : {TOrder::Address16, TOrder::FullAddress}) {
                std::vector<std::string> found;
                for (const std::string& problem : Lint(lines, order)) {
                    // Such files also draw messages about order and segment ends, which this test
                    // does not predict. The overlaps go by full address in both orders, so one
                    // expected list serves for both.
                    if (problem.find(": writes 0x") != std::string::npos) {
                        found.push_back(problem);
                    }
                }
                EXPECT_EQ(found, expected) << Lines(lines) << " at scale " << scale;
            }
        }
        // The scale stays in force until it is set again, so it is put back before the next run
        // and the tests after this one.
        tavrolin::SetParallelScale(1);
    }
}

} // namespace
