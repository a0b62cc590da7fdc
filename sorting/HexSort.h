// SPDX-License-Identifier: MIT
#pragma once

// The hex record sort pass: Intel HEX lines in, the same records in ascending
// order of their 16-bit load address out.
//
// How to use:
//     TLineList source = ...;        // the lines of a file, as read
//     TLineList destination;         // empty
//     SortHexLines(source, destination);
// destination then holds every record but the end-of-file records, in address
// order, re-rendered with upper-case count, address, type and checksum, and
// after them the end-of-file line twice. On any fault SortHexLines throws
// THexError and leaves destination as it was.
//
// Lines are read as records at fixed columns and rendered back as
// sorting/HexValue.h says; the order is that of sorting/QuickSort.h, and a
// file whose data records the order would carry out of their extended-address
// segment is refused (sorting/ExtendedAddress.h).
//
// THexSortPass does the same work in two steps, for callers that write the
// output as bytes (a file, standard output).

#include "runtime/BigAllocator.h"
#include "sorting/ByteOutput.h"
#include "sorting/EndOfFile.h"
#include "sorting/HexValue.h"
#include "sorting/LineList.h"
#include "sorting/QuickSort.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tavrolin {

// Parses and orders the lines of source at construction (throwing THexError
// on a fault); Emit then renders the sorted lines as often as wanted.
// source must outlive the pass, which reads its lines again when it emits.
class THexSortPass {
public:
    explicit THexSortPass(const TLineList& source);

    // Writes the sorted lines, each followed by CR LF, the form they take
    // in a file.
    void Emit(TByteOutput& output) const;

    // What Emit will produce: the number of lines and their characters,
    // line breaks not counted.
    [[nodiscard]] std::size_t OutputLines() const noexcept;
    [[nodiscard]] std::size_t OutputCharacters() const noexcept { return outputCharacters_; }
    // Whether the source holds an end-of-file record; without one, the two
    // end lines written are empty.
    [[nodiscard]] bool HasEndOfFileRecord() const noexcept { return endOfFileIndex_ != kNoLine; }
    // The first record of the source after its first end-of-file record,
    // which the sort moves before the end line, though loaders never load it.
    [[nodiscard]] TAfterEndOfFile AfterEndOfFile() const noexcept { return afterEndOfFile_; }

private:
    friend void SortHexLines(const TLineList& source, TLineList& destination);
    void AppendTo(TLineList& destination) const;
    void Parse();
    template <class Deliver>
    void ForEachBlock(bool withLengths, const Deliver& deliver) const;

    const TLineList& source_;
    std::vector<THexRef, TBigAllocator<THexRef>> order_;
    std::size_t endOfFileRecords_ = 0;
    std::size_t outputCharacters_ = 0;
    std::uint32_t endOfFileIndex_ = kNoLine; // the end-of-file record written
    TAfterEndOfFile afterEndOfFile_;
    bool anyNonZeroBase_ = false; // an extended-address record sets a base other than 0
};

// The whole pass: parse every line of source, order the records, append the
// output lines to destination. On error nothing is appended.
void SortHexLines(const TLineList& source, TLineList& destination);

} // namespace tavrolin
