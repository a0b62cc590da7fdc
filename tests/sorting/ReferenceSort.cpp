// SPDX-License-Identifier: MIT
#include "tests/sorting/ReferenceSort.h"

#include <cstdio>
#include <memory>

namespace reference {
namespace {

// Sorts the lines of a hex file by 16-bit address in the plainest way, giving either the sorted
// lines or one message. Sort reads each line into a record through Number, whose TFault ends the
// reading at the first bad field. QuickSort then moves pointers only, so the records stay in file
// order and the base over each data record can be compared before and after. Only when no base has
// changed are the lines written anew from the fields.
struct TRecord {
    unsigned Type = 0;
    unsigned Count = 0;
    unsigned Address = 0;
    // Kept as the file's own text, not checked for hex digits; a readable checksum after it means
    // that all 2 * Count characters are there.
    std::string Data;
    unsigned Checksum = 0;
    std::size_t Line = 0;
};

struct TFault {
    std::string Message;
};

std::string PieceOf(const std::string& line, std::size_t column, std::size_t length)
{
    // Column counts from 1. Past the end, substr could throw; up to it, substr shortens the piece:
    // ":10AB" from column 4 gives "AB".
    if (column > line.size()) {
        return "";
    }
    return line.substr(column - 1, length);
}

// The field of line that starts at column (from 1), width characters wide,
// read as a hex number; the message names the field and why it cannot be read.
unsigned Number(const std::string& line, const char* field, std::size_t column, std::size_t width)
{
    const std::string piece = PieceOf(line, column, width);
    // Checked first because stoul would accept a sign or leading blanks and throws on an empty
    // text.
    if (!piece.empty() && piece.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
        return static_cast<unsigned>(std::stoul(piece, nullptr, 16));
    }
    std::string why;
    if (line.empty()) {
        why = "empty line";
    } else {
        why = std::string(field) + ", columns " + std::to_string(column) + "-" + std::to_string(column + width - 1) +
              ": " + (piece.empty() ? "the line ends before it" : "not hex digits");
    }
    throw TFault{"'$" + piece + "' is not a valid integer value (" + why + ")"};
}

// Looks at the address alone, so the exchanges decide the order of equal addresses.
int Compare(const TRecord* a, const TRecord* b)
{
    return a->Address > b->Address ? 1 : (a->Address < b->Address ? -1 : 0);
}

// The quicksort step by step, recursing into the left range and looping on
// the right one.
void QuickSort(std::vector<TRecord*>& list, long l, long r)
{
    do {
        long i = l;
        long j = r;
        // A pointer to the record, not its place, so the pivot stays the same when exchanges move
        // it.
        const TRecord* p = list[static_cast<std::size_t>((l + r) / 2)];
        do {
            while (Compare(list[static_cast<std::size_t>(i)], p) < 0) {
                ++i;
            }
            while (Compare(list[static_cast<std::size_t>(j)], p) > 0) {
                --j;
            }
            // Equal addresses are exchanged too: A, B at one address become B, A.
            if (i <= j) {
                std::swap(list[static_cast<std::size_t>(i)], list[static_cast<std::size_t>(j)]);
                ++i;
                --j;
            }
        } while (i <= j);
        if (l < j) {
            QuickSort(list, l, j);
        }
        l = i;
    } while (l < r);
}

std::string Hex(unsigned value, int digits)
{
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
    return buffer;
}

// The base a type-02/04 record sets, as text, so that an unreadable one
// equals only another of its type with the same data.
std::string BaseOf(const TRecord* record)
{
    // No base counts as base 0, the same text as a record that sets 0.
    if (record == nullptr) {
        return "0";
    }
    if (record->Data.size() == 4 && record->Data.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
        // Type 02 with 1000 and type 04 with 0001 both give 65536 and so compare equal.
        unsigned long value = std::stoul(record->Data, nullptr, 16) * (record->Type == 2 ? 16UL : 65536UL);
        return std::to_string(value);
    }
    return std::to_string(record->Type) + ":" + record->Data;
}

} // namespace

TResult Sort(const std::vector<std::string>& source)
{
    std::vector<std::unique_ptr<TRecord>> records;
    try {
        for (std::size_t n = 0; n < source.size(); ++n) {
            const std::string& line = source[n];
            auto record = std::make_unique<TRecord>();
            record->Count = Number(line, "count", 2, 2);
            record->Address = Number(line, "address", 4, 4);
            record->Type = Number(line, "record type", 8, 2);
            record->Data = PieceOf(line, 10, 2 * record->Count);
            // The column depends on the count: with count 2 the checksum starts at column 14.
            record->Checksum = Number(line, "checksum", 10 + 2 * record->Count, 2);
            record->Line = n + 1;
            records.push_back(std::move(record));
        }
    } catch (const TFault& fault) {
        return {{}, fault.Message};
    }

    std::vector<TRecord*> list;
    for (auto& record : records) {
        list.push_back(record.get());
    }
    // An empty list has no middle entry to read.
    if (!list.empty()) {
        QuickSort(list, 0, static_cast<long>(list.size()) - 1);
    }

    // Each data record must load under the same extended base after the sort
    // as before it.
    std::vector<std::string> before(records.size());
    const TRecord* governor = nullptr;
    for (auto& record : records) {
        if (record->Type == 2 || record->Type == 4) {
            governor = record.get();
        }
        before[record->Line - 1] = BaseOf(governor);
    }
    std::size_t moved = 0;
    governor = nullptr;
    for (const TRecord* record : list) {
        if (record->Type == 2 || record->Type == 4) {
            // Keeps the lowest line of the file, not the first met in sorted order; 0 means none.
            governor = record;
        } else if (record->Type == 0 && BaseOf(governor) != before[record->Line - 1] &&
                   (moved == 0 || record->Line < moved)) {
            moved = record->Line;
        }
    }
    if (moved != 0) {
        return {{},
                "Line " + std::to_string(moved) +
                    " would move out of its extended address segment; this file cannot be sorted by 16-bit address"};
    }

    TResult result;
    std::string endLine;
    for (const TRecord* record : list) {
        const std::string line = ":" + Hex(record->Count, 2) + Hex(record->Address, 4) + Hex(record->Type, 2) +
                                 record->Data + Hex(record->Checksum, 2);
        if (record->Type == 1) {
            // The last end record in sorted order wins; with none, endLine stays empty.
            endLine = line;
        } else {
            result.Lines.push_back(line);
        }
    }
    result.Lines.push_back(endLine);
    result.Lines.push_back(endLine);
    return result;
}

} // namespace reference
