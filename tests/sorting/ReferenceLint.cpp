// SPDX-License-Identifier: MIT
// The checks one at a time, a line at a time, memory a byte at a time in a
// map. Borrowed from the engine: the wording of the conversion message
// (the sort's, for a count, address or type it cannot read) and, for the
// 16-bit order's last whole-file check, the sort passes themselves (TSortPass),
// asked whether each order takes the file's records.
#include "tests/sorting/ReferenceLint.h"

#include "sorting/HexValue.h"
#include "sorting/ReadingRule.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>

namespace reference {
namespace {

using tavrolin::TOrder;

// A line that got past the checks of its characters.
struct TRecord {
    std::size_t Line = 0; // from 1
    std::string Text;
    unsigned Count = 0;
    unsigned Address = 0;
    unsigned Type = 0;
    // Holds exactly Count bytes once CheckLine hands the record back, so Data[0] and Data[1] exist
    // wherever Count is 2.
    std::vector<std::uint8_t> Data;
};

// Narrower than std::stoul, which would also take a sign, leading blanks or a 0x prefix; the
// fields are tested with this before they are converted.
bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// True for empty text: a record of count 00 passes with no data, while a field that must be there
// needs its size tested too.
bool AllHexDigits(const std::string& text)
{
    return std::all_of(text.begin(), text.end(), IsHexDigit);
}

// Needs at least one digit and nothing but digits, since stoul throws on empty text and stops
// quietly at the first character it cannot read.
unsigned ValueOf(const std::string& digits)
{
    return static_cast<unsigned>(std::stoul(digits, nullptr, 16));
}

std::string Hex(std::uint32_t value, int digits)
{
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, static_cast<unsigned>(value));
    return buffer;
}

// The characters of line from column (counted from 1), at most length of
// them.
std::string PieceOf(const std::string& line, std::size_t column, std::size_t length)
{
    // Past the end the answer is empty text, where substr would throw; a line that ends inside the
    // piece gives the shorter rest.
    return column > line.size() ? std::string() : line.substr(column - 1, length);
}

// Steps 1 to 8, for line number; the record when the line got past step 5.
std::optional<TRecord> CheckLine(const std::string& line, std::size_t number, TProblems& problems)
{
    const auto tell = [&](const std::string& message) { problems.emplace_back(number, message); };
    if (line.empty()) {
        tell("empty line");
        return std::nullopt;
    }
    // Told, but no reason to stop: the fields are found by column, whatever stands in column 1.
    if (line[0] != ':') {
        tell("the record does not begin with ':'");
    }

    struct TField {
        const char* Name;
        std::size_t Column;
        std::size_t Width;
    };
    const TField fields[] = {{"count", 2, 2}, {"address", 4, 4}, {"record type", 8, 2}};
    unsigned values[3] = {};
    for (int k = 0; k < 3; ++k) {
        const TField& field = fields[k];
        const std::string piece = PieceOf(line, field.Column, field.Width);
        // The size is compared as well because a cut or empty piece can still be all hex digits.
        if (piece.size() == field.Width && AllHexDigits(piece)) {
            values[k] = ValueOf(piece);
            continue;
        }
        // The sort's words for it.
        const char* why = piece.empty() ? "the line ends before it"
                                        : (AllHexDigits(piece) ? "the line ends inside it" : "not hex digits");
        // For ":000x" the address piece is "0x", giving '$0x' with columns 4-7 and "not hex
        // digits": a bad character outranks the line's early end.
        tell("'$" + piece + "' is not a valid integer value (" + field.Name + ", columns " +
             std::to_string(field.Column) + "-" + std::to_string(field.Column + field.Width - 1) + ": " + why + ")");
        // The first unreadable field ends the line's checks, so a bad count hides a bad address.
        return std::nullopt;
    }
    TRecord record;
    record.Line = number;
    record.Text = line;
    record.Count = values[0];
    record.Address = values[1];
    record.Type = values[2];

    // One colon, 2 digits of count, 4 of address, 2 of type and 2 of checksum make 11; count 10 is
    // 16 bytes, so 11 + 32 = 43 characters.
    const std::size_t length = 11 + 2 * std::size_t{record.Count};
    if (line.size() < length) {
        tell("the record is cut short: " + std::to_string(line.size()) + " characters; its count, " +
             Hex(record.Count, 2) + ", calls for " + std::to_string(length));
        return std::nullopt;
    }
    // Extra characters do not cost the line its record; data and checksum are cut by the count and
    // leave them out.
    if (line.size() > length) {
        const std::size_t after = line.size() - length;
        tell(std::to_string(after) + (after == 1 ? " character" : " characters") + " after the checksum");
    }

    const std::string data = line.substr(9, 2 * std::size_t{record.Count});
    const std::string checksum = line.substr(9 + data.size(), 2);
    if (!AllHexDigits(data)) {
        tell("the data holds characters that are not hex digits");
    }
    if (!AllHexDigits(checksum)) {
        tell("the checksum is not hex digits");
    }
    // Tested again after both messages, so that a line faulty in data and checksum gets both
    // before it is dropped.
    if (!AllHexDigits(data) || !AllHexDigits(checksum)) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < data.size(); i += 2) {
        record.Data.push_back(static_cast<std::uint8_t>(ValueOf(data.substr(i, 2))));
    }

    // The address counts as two separate bytes. In :020000040001F9 the bytes before the checksum
    // add up to 07, and 07 + F9 = 100 hex, which leaves 0 modulo 256.
    unsigned sum = record.Count + (record.Address >> 8) + (record.Address & 0xFF) + record.Type;
    for (const std::uint8_t byte : record.Data) {
        sum += byte;
    }
    const unsigned given = ValueOf(checksum);
    if ((sum + given) % 256 != 0) {
        // The outer % 256 matters when the sum is already a multiple of 256: the checksum called
        // for is then 00, not 100.
        tell("the checksum is " + Hex(given, 2) + "; the record's bytes call for " + Hex((256 - sum % 256) % 256, 2));
    }

    if (record.Type > 5) {
        tell("unknown record type " + Hex(record.Type, 2));
    } else if (record.Type == 1) {
        if (record.Count != 0 || record.Address != 0) {
            tell("an end-of-file record must have count 00 and address 0000");
        }
    } else if (record.Type == 2 || record.Type == 4) {
        if (record.Count != 2) {
            tell("an extended address record must hold 2 data bytes");
        }
        if (record.Address != 0) {
            tell("an extended address record's address field must be 0000");
        }
    } else if (record.Type == 3 || record.Type == 5) {
        if (record.Count != 4) {
            tell("a start address record must hold 4 data bytes");
        }
    }

    // Ending exactly at the boundary is allowed: address FFF0 with count 10 gives 10000 hex and
    // passes, FFF1 does not.
    if (record.Type == 0 && record.Address + record.Count > 0x10000) {
        tell("the record runs past the end of its 64 KiB segment");
    }
    // From the checksum comparison on, a problem is only told: the record still takes part in the
    // checks across lines.
    return record;
}

// Whether the 16-bit sort refuses the records for their extended addresses
// and the full-address sort takes them: asked of the sort passes.
bool OnlyTheFullAddressOrderSorts(const std::vector<TRecord>& records)
{
    // Built from the records alone, so lines that CheckLine dropped cannot make a pass refuse the
    // text.
    std::string text;
    for (const TRecord& record : records) {
        text += record.Text + "\r\n";
    }
    const tavrolin::TLineList lines = tavrolin::LinesOfText(text);
    const auto source = [&lines]() -> const tavrolin::TLineList& { return lines; };
    try {
        // Constructing the pass is the whole question; its output is never asked for, and only
        // what it throws counts.
        const tavrolin::TSortPass pass(text, TOrder::Address16, source);
        return false;
    } catch (const tavrolin::TSegmentError&) {
        // refused for its extended addresses
    } catch (const tavrolin::THexError&) {
        return false;
    }
    try {
        const tavrolin::TSortPass pass(text, TOrder::FullAddress, source);
        return true;
    } catch (const tavrolin::THexError&) {
        return false;
    }
}

} // namespace

// Problems are gathered per line and joined at the end, so those found in the second loop still
// stand beside the same line's earlier ones, and whole-file problems, numbered 0, come last.
TProblems Lint(const std::vector<std::string>& lines, TOrder order)
{
    std::vector<TProblems> ofLine(lines.size()); // each line's, in the order of the steps
    std::vector<TRecord> records;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (std::optional<TRecord> record = CheckLine(lines[i], i + 1, ofLine[i])) {
            records.push_back(std::move(*record));
        }
    }

    // Steps 9 to 11, over the records in line order.
    std::uint32_t base = 0;
    bool segment = false; // the base is a type-02 record's
    bool endSeen = false;
    bool afterEndTold = false;
    // This and dataBefore point into records, which must not grow or move while the loop runs.
    const TRecord* before = nullptr;
    // Keeps each write to an address rather than the latest, so a conflict can name the earliest
    // line that wrote a different byte.
    std::map<std::uint32_t, std::vector<std::pair<std::size_t, std::uint8_t>>> memory; // line, byte, in line order
    const TRecord* dataBefore = nullptr;
    std::uint32_t dataBeforeBase = 0;
    bool outOfOrderTold = false;
    for (const TRecord& record : records) {
        TProblems& problems = ofLine[record.Line - 1];
        const auto tell = [&](const std::string& message) { problems.emplace_back(record.Line, message); };

        // A record of the wrong count leaves the base as it was; the test also guards the reads of
        // Data[0] and Data[1].
        if ((record.Type == 2 || record.Type == 4) && record.Count == 2) {
            segment = record.Type == 2;
            const std::uint32_t value = std::uint32_t{record.Data[0]} << 8 | record.Data[1];
            // Type 02 with 1000 and type 04 with 0001 both give base 0x10000.
            base = segment ? value << 4 : value << 16;
        }

        bool afterEnd = false;
        // An end-of-file record that repeats the record just before it, character for character,
        // is accepted silently.
        const bool writtenTwice = record.Type == 1 && before != nullptr && before->Text == record.Text;
        if (!writtenTwice) {
            // The first record after the end gets this message whatever its type; later on only
            // further end-of-file records are told. afterEnd holds back the conflict and order
            // messages for a record told here.
            if (endSeen && !afterEndTold) {
                tell("a record after the end-of-file record");
                afterEndTold = true;
                afterEnd = true;
            } else if (endSeen && record.Type == 1) {
                tell("another end-of-file record");
                afterEnd = true;
            }
            // Set after the tests above, so the first end-of-file record is not taken for one that
            // follows the end.
            endSeen = endSeen || record.Type == 1;
        }
        before = &record;

        if (record.Type != 0) {
            continue;
        }
        // Where byte i lands: a type-02 base wraps within its segment.
        const auto addressOf = [&](std::uint32_t i) {
            // With base 0x10000 and address FFFF, byte 1 lands at 0x10000 under type 02, but at
            // 0x20000 under type 04.
            return segment ? base + ((record.Address + i) & 0xFFFF)
                           : static_cast<std::uint32_t>(base + record.Address + i);
        };
        std::optional<std::uint32_t> lowest;
        std::string conflict;
        for (std::uint32_t i = 0; i < record.Data.size(); ++i) {
            const std::uint32_t at = addressOf(i);
            for (const auto& [earlier, byte] : memory[at]) {
                if (byte != record.Data[i]) {
                    // Bytes need not land in rising order, since a segment can wrap, so the lowest
                    // conflicting address is sought and only that one is told.
                    if (!lowest || at < *lowest) {
                        lowest = at;
                        conflict = "writes 0x" + Hex(record.Data[i], 2) + " to address 0x" + Hex(at, 8) +
                                   ", where line " + std::to_string(earlier) + " wrote 0x" + Hex(byte, 2);
                    }
                    break;
                }
            }
        }
        // Stored after the comparison, and even when in conflict, so later lines are compared with
        // this write too.
        for (std::uint32_t i = 0; i < record.Data.size(); ++i) {
            memory[addressOf(i)].emplace_back(record.Line, record.Data[i]);
        }
        if (lowest && !afterEnd) {
            tell(conflict);
        }

        const bool full = order == TOrder::FullAddress;
        const auto key = [full](std::uint32_t b, unsigned address) {
            // The base sits above the 16 address bits and so decides first: base 0x10000 with
            // address 0010 gives 0x100000010, which needs 64 bits. The 16-bit order leaves the
            // base out.
            return (full ? std::uint64_t{b} << 16 : 0) | address;
        };
        const auto text = [full](std::uint32_t b, unsigned address) {
            return full ? Hex(b, 8) + "+" + Hex(address, 4) : Hex(address, 4);
        };
        // Equal keys are in order, and only the first step backwards in the file is told.
        if (dataBefore != nullptr && !afterEnd && !outOfOrderTold &&
            key(base, record.Address) < key(dataBeforeBase, dataBefore->Address)) {
            tell("out of address order: address " + text(base, record.Address) + " comes after " +
                 text(dataBeforeBase, dataBefore->Address) + " on line " + std::to_string(dataBefore->Line));
            outOfOrderTold = true;
        }
        dataBefore = &record;
        // Kept beside the record because base may have changed by the time the next data record is
        // compared.
        dataBeforeBase = base;
    }

    TProblems problems;
    for (const TProblems& some : ofLine) {
        problems.insert(problems.end(), some.begin(), some.end());
    }
    // Returns early so that an input without records is not also told that it lacks an end-of-file
    // record.
    if (records.empty()) {
        problems.emplace_back(0, "no records");
        return problems;
    }
    if (std::none_of(records.begin(), records.end(), [](const TRecord& r) { return r.Type == 1; })) {
        problems.emplace_back(0, "no end-of-file record");
    }
    // Asked last and only for the 16-bit order, as it may run two whole sorts.
    if (order == TOrder::Address16 && OnlyTheFullAddressOrderSorts(records)) {
        problems.emplace_back(
            0, "a 16-bit sort would move records away from their extended address record; --full-address sorts it");
    }
    return problems;
}

} // namespace reference
