// SPDX-License-Identifier: MIT
// LintLines against the plain reading of its checks (ReferenceLint) on many
// small random files that meet every check: records sound and broken in each
// of their fields, addresses that meet so that records overlap with equal
// and with other bytes, bases of both kinds, end-of-file records in every
// place; in both orders, with the work whole and cut into parts.

#include "runtime/Parallel.h"
#include "sorting/Lint.h"
#include "sorting/ReadingRule.h"
#include "sorting/SortPass.h"
#include "tests/sorting/ReferenceLint.h"
#include "tests/support/Samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

using tavrolin::LintLines;
using tavrolin::TLineList;
using tavrolin::TOrder;

// RandomFile uses it both inside a file and as its closing line. In a file without faults it is
// the one spelling of the end-of-file record.
const std::string kEnd = ":00000001FF";

// The parallel scale for as long as it lives, 1 again after it.
struct TScale {
    // The scale is one setting for the whole process. The destructor puts back 1 and not the value
    // found here, so these objects must not be nested. A copy would set 1 while the original still
    // lives, hence no copying.
    explicit TScale(std::size_t scale) noexcept { tavrolin::SetParallelScale(scale); }
    ~TScale() { tavrolin::SetParallelScale(1); }
    TScale(const TScale&) = delete;
    TScale& operator=(const TScale&) = delete;
};

// A random file's text. Each file picks how often its lines go wrong (never,
// now and then, often) and what its data bytes are: a function of their
// full address (records that meet agree), one of two values (they agree and
// disagree), or anything.
std::string RandomFile(std::mt19937& random)
{
    // Gives 0 to below - 1, so below must not be 0. Every choice draws from the one generator, so
    // a draw added or removed here changes all that follows, later files included.
    const auto pick = [&random](unsigned below) { return static_cast<unsigned>(random() % below); };
    const unsigned faultEvery = std::vector<unsigned>{0, 10, 3}[pick(3)];
    const unsigned bytes = pick(3);
    // With faultEvery 0 the test stops before pick, which would otherwise take a remainder by 0.
    // With 10 or 3 it holds about once in that many calls.
    const auto faulty = [&] { return faultEvery != 0 && pick(faultEvery) == 0; };
    // The product is taken modulo 2^32 and its top byte kept, so the byte depends on the full
    // address alone: address 1 gives 9E, address 2 gives 3C.
    const auto byteAt = [](std::uint32_t address) { return static_cast<std::uint8_t>((address * 2654435761U) >> 24); };

    std::uint32_t base = 0; // as the sound records set it
    std::vector<std::string> lines;
    const unsigned count = pick(5) == 0 ? 1 + pick(4) : 1 + pick(60);
    // Counts lines made and not turns of the loop, because a turn may end without a line.
    while (lines.size() < count) {
        const unsigned kind = pick(100);
        std::string line;
        if (kind < 45) {
            // Narrow ranges make records meet often. Those from FFC0 on also let a short record
            // run past offset FFFF: 20 bytes at FFF0 end 4 bytes beyond it.
            const unsigned near[] = {pick(64), 0xFFC0 + pick(64), 0x0FF0 + pick(32), pick(0x10000)};
            const unsigned address = near[pick(4)];
            // Lengths stay below 256, as the count field is one byte. Length 0 occurs too.
            std::vector<std::uint8_t> data(pick(12) == 0 ? pick(256) : pick(24));
            for (std::size_t i = 0; i < data.size(); ++i) {
                data[i] = bytes == 0 ? byteAt(base + address + static_cast<unsigned>(i))
                                     : static_cast<std::uint8_t>(bytes == 1 ? pick(2) : pick(256));
            }
            line = Record(0, address, data);
        } else if (kind < 60) {
            // Several of these name the same or neighbouring memory under the two types. Type 2
            // with 1000 and type 4 with 0001 both give base 0x10000, and type 2 with 0FFF gives
            // 0xFFF0, whose offset 0010 is that address again.
            const unsigned values[] = {0x0000, 0x0001, 0x1000, 0xFFFF, 0x0FFF, pick(0x10000)};
            const unsigned value = values[pick(6)];
            const unsigned type = pick(2) == 0 ? 2 : 4;
            std::vector<std::uint8_t> data = {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
            if (faulty()) {
                // Gives 0 to 4 bytes, so one time in five the record still has its 2 and stays
                // sound.
                data.resize(pick(5));
            }
            // A record with another length leaves the base alone. Damage done to the finished line
            // further down does not undo this step; base only chooses data bytes, so that affects
            // which overlaps agree and not what either reading reports.
            if (data.size() == 2) {
                base = type == 2 ? value << 4 : value << 16;
            }
            line = Record(type, faulty() ? 1 + pick(0xFFFF) : 0, data);
        } else if (kind < 70) {
            const std::string ends[] = {kEnd, kEnd, kEnd, ":00000001ff", Record(1, 0, {0}), Record(1, 0x10, {})};
            line = ends[faultEvery == 0 ? 0 : pick(6)];
        } else if (kind < 78 && !lines.empty()) {
            // With no line yet there is nothing to repeat, and these kinds fall through to the
            // start records below.
            line = lines.back(); // written twice
        } else if (kind < 84) {
            line = Record(pick(2) == 0 ? 3 : 5, 0, std::vector<std::uint8_t>(faulty() ? pick(7) : 4, 0x12));
        } else if (faultEvery == 0) {
            // The remaining kinds are all faults, so a file without faults draws again.
            continue;
        } else if (kind < 88) {
            // Types 06 to FF, the largest that fit the one-byte field.
            line = Record(6 + pick(250), pick(0x10000), std::vector<std::uint8_t>(pick(4), 0x55));
        } else if (kind < 92) {
            line = "";
        } else {
            for (unsigned n = pick(20); n > 0; --n) {
                // Printable ASCII from the space to '~'. With n at 0 the line stays empty.
                line += static_cast<char>(' ' + pick(95));
            }
        }

        // One thing wrong with it, or none.
        const char notHex[] = {'G', 'g', ' ', '/', ':', '@', '`', 'z', '\x80', '\xC6', '\x7F', '\t'};
        // The check for an empty line comes first because pick(0) and line[0] below need at least
        // one character.
        if (!line.empty() && faulty()) {
            const std::size_t at = pick(static_cast<unsigned>(line.size()));
            switch (pick(8)) {
            case 0: // the checksum another byte
                // The min keeps the position in range on a line of one character, where size - 2
                // would wrap round and replace would throw. Record serves only to spell a byte:
                // characters 9 and 10 are its data. The byte may happen to be the right one.
                line.replace(line.size() - std::min<std::size_t>(2, line.size()), 2,
                             Record(0, 0, {static_cast<std::uint8_t>(pick(256))}).substr(9, 2));
                break;
            case 1:
                line[0] = "x;0 "[pick(4)];
                break;
            case 2:
                // The array holds single characters without a terminator, so sizeof is their
                // number.
                line[at] = notHex[pick(sizeof notHex)];
                break;
            case 3:
                // Always shorter than before, and empty when at is 0.
                line.resize(at);
                break;
            case 4:
                line.append(1 + pick(3), "0F ;x"[pick(5)]);
                break;
            case 5:
                // Changes how the digits are written and not their values, so both readings must
                // treat letter case alike.
                for (char& c : line) {
                    c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
                }
                break;
            case 6:
                // May hit any field or the colon, or write the digit already there.
                line[at] = "0123456789ABCDEFabcdef"[pick(22)];
                break;
            default:
                // Moves all that follows one column to the left, so the later fields are read from
                // the wrong digits.
                line.erase(at, 1);
                break;
            }
        }
        lines.push_back(line);
    }
    // A file without faults always closes with this line, even if one came earlier, so records
    // after the end still occur in it.
    if (faultEvery == 0 || pick(2) == 0) {
        lines.push_back(kEnd);
    }
    const std::string lineBreak = pick(2) == 0 ? "\r\n" : "\n";
    std::string text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        text += lines[i];
        if (i + 1 < lines.size() || pick(2) == 0) {
            text += lineBreak;
        }
    }
    return text;
}

// Bytes outside printable ASCII as \xNN, so that a line shows as it stands.
std::string Shown(std::string_view text)
{
    std::string shown;
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // The backslash is escaped as well, so a literal \x41 in a line cannot be taken for an
        // escaped byte. The unsigned byte keeps characters from 80 up from becoming negative.
        if (byte < 0x20 || byte >= 0x7F || c == '\\') {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            shown += escape;
        } else {
            shown += c;
        }
    }
    return shown;
}

std::string Shown(const reference::TProblems& problems)
{
    std::string shown;
    for (const auto& [line, message] : problems) {
        shown += "    " + (line == 0 ? std::string("file") : std::to_string(line)) + ": " + Shown(message) + "\n";
    }
    return shown;
}

// Every file in both orders, whole and cut into parts (a few records a part,
// and about one), against the reference; the first few files they disagree
// on shown, with both lists. The reference must also have met every check,
// or the files do not test them.
TEST(LintReference, GivesWhatThePlainReadingOfTheChecksGives)
{
    constexpr int kFiles = 3000;
    constexpr int kShown = 5;
    std::mt19937 random(20250611);
    std::vector<std::string> disagreements;
    std::set<std::string> met;
    for (int file = 0; file < kFiles; ++file) {
        const std::string text = RandomFile(random);
        const TLineList lines = tavrolin::LinesOfText(text);
        // Both readings get the lines as cut once by LinesOfText, so a disagreement lies in the
        // checks and not in the cutting.
        std::vector<std::string> source;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            source.emplace_back(lines[i]);
        }
        for (const TOrder order : {TOrder::Address16, TOrder::FullAddress}) {
            // Computed once per order, as the scale has no part in the reference; each scale must
            // give this same list.
            const reference::TProblems expected = reference::Lint(source, order);
            for (const auto& problem : expected) {
                // Collected from the reference alone, so the coverage check at the end does not
                // depend on what LintLines finds.
                met.insert(problem.second);
            }
            for (const std::size_t scale : {std::size_t{1}, std::size_t{1} << 12, std::size_t{1} << 16}) {
                const TScale scaled(scale);
                reference::TProblems found;
                const std::size_t told = LintLines(lines, order, [&found](std::size_t line, std::string_view message) {
                    found.emplace_back(line, message);
                });
                EXPECT_EQ(told, found.size());
                // Order and repeats count, not just which problems were found.
                if (found != expected) {
                    if (disagreements.size() < kShown) {
                        std::ostringstream shown;
                        shown << "file " << file << ", " << (order == TOrder::FullAddress ? "full-address" : "16-bit")
                              << " order, scale " << scale << ":\n";
                        for (const std::string& line : source) {
                            shown << "    " << Shown(line) << "\n";
                        }
                        shown << "  reference:\n" << Shown(expected) << "  LintLines:\n" << Shown(found);
                        disagreements.push_back(shown.str());
                    } else {
                        // An empty entry keeps the count right without storing the text. Each
                        // file, order and scale counts separately, so one file can add up to six.
                        disagreements.emplace_back();
                    }
                }
            }
        }
    }
    for (const std::string& shown : disagreements) {
        if (!shown.empty()) {
            ADD_FAILURE() << shown;
        }
    }
    EXPECT_EQ(disagreements.size(), 0U) << "files and orders in disagreement";

    // Fragments, since the full messages carry numbers that vary. The singular and plural forms
    // after the checksum are listed apart, and neither contains the other.
    const char* const checks[] = {"empty line",
                                  "the record does not begin with ':'",
                                  "(count, columns 2-3: the line ends before it)",
                                  "(count, columns 2-3: the line ends inside it)",
                                  "(address, columns 4-7: not hex digits)",
                                  "(address, columns 4-7: the line ends inside it)",
                                  "(record type, columns 8-9: not hex digits)",
                                  "the record is cut short: ",
                                  "1 character after the checksum",
                                  "characters after the checksum",
                                  "the data holds characters that are not hex digits",
                                  "the checksum is not hex digits",
                                  "; the record's bytes call for ",
                                  "unknown record type ",
                                  "an end-of-file record must have count 00 and address 0000",
                                  "an extended address record must hold 2 data bytes",
                                  "an extended address record's address field must be 0000",
                                  "a start address record must hold 4 data bytes",
                                  "the record runs past the end of its 64 KiB segment",
                                  "a record after the end-of-file record",
                                  "another end-of-file record",
                                  " to address 0x",
                                  "out of address order: address ",
                                  "no records",
                                  "no end-of-file record",
                                  "a 16-bit sort would move records"};
    for (const char* check : checks) {
        EXPECT_TRUE(std::any_of(met.begin(), met.end(),
                                [check](const std::string& m) { return m.find(check) != std::string::npos; }))
            << "no file met: " << check;
    }
}

} // namespace
