// SPDX-License-Identifier: MIT
#pragma once

// Every problem of a file's lines, each with its line, in one pass: what
// hexsort --lint reports. The sort carries checksums and data through
// unchecked and stops at the first line it cannot read; this looks at
// everything and stops at nothing.
//
//     LintLines(lines, TOrder::Address16, [](std::size_t line, std::string_view message) { ... });
//
// Each line is checked on its own, in this order, some checks ending the
// line's checks ("stop"):
//  1. an empty line (stop);
//  2. column 1 not ':';
//  3. count, address and type: the first that is not whole hex digits, with
//     the sort's conversion message (stop);
//  4. a line shorter than its count calls for (stop), or characters after
//     the checksum;
//  5. data or checksum characters that are not hex digits (stop);
//  6. a checksum that does not make the record's bytes sum to 0 mod 256;
//  7. an unknown type, and the count and address each type must have;
//  8. a data record that runs past offset FFFF.
// The lines that got past step 5 are the file's records. Then, over them in
// line order, with the base the extended-address records set (a type-02 or
// type-04 record of 2 data bytes sets it, whatever its address; as the
// full-address order walks them, in either order):
//  9. the first record after the first end-of-file record, and every later
//     end-of-file record (an end-of-file record identical to the record
//     before it is not one: the 16-bit sort writes the end line twice);
// 10. a data record that writes a byte other than an earlier data record
//     wrote at the same full address, once, at the lowest such address;
// 11. the first data record that stands lower in the order than the data
//     record before it, once a file.
// Lines with a step-9 problem get none from steps 10 and 11, though their
// bytes and addresses count for the lines after them. Then the whole file:
// no records at all (and nothing more), no end-of-file record, and in the
// 16-bit order, a file that order refuses for its extended addresses where
// the full-address order takes it.

#include "sorting/LineList.h"
#include "sorting/SortPass.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tavrolin {

// Told each problem: the line it is on, counted from 1 (0 for the whole
// file), and the message. Lines come in ascending order, a line's problems
// in the order of the steps, the whole file's last.
using TLintReport = std::function<void(std::size_t line, std::string_view message)>;

// What the problems are looked for: a file as it stands, or a file about
// to be sorted, whose records' order (step 11) is what sorting mends.
enum class TLintFor { File, Sorting };

// Checks lines as a file to be sorted in order; returns how many problems
// it told report. Throws std::length_error for a file of 2^32 - 1 lines or
// more.
std::size_t LintLines(const TLineList& lines, TOrder order, const TLintReport& report,
                      TLintFor purpose = TLintFor::File);

// How a caller that writes the problems down as text takes them, for a file
// with a problem on every line: the lines are looked at in parts at once,
// and their problems formatted there.
class TLintWriter {
public:
    // Appends one problem to text. Called on several threads at once, each
    // with a text of its own. A message that quotes characters of the line as
    // they stand (the checks of a line's fields) may hold any byte; the
    // others are printable ASCII.
    virtual void Format(std::string& text, std::size_t line, std::string_view message, bool quotesTheLine) const = 0;
    // Takes the text of the problems of a run of lines, the runs in order,
    // the whole file's last.
    virtual void Take(const std::string& text) = 0;

protected:
    TLintWriter() = default;
    TLintWriter(const TLintWriter&) = default;
    TLintWriter& operator=(const TLintWriter&) = default;
    ~TLintWriter() = default;
};

std::size_t LintLines(const TLineList& lines, TOrder order, TLintWriter& writer, TLintFor purpose = TLintFor::File);

} // namespace tavrolin
