// SPDX-License-Identifier: MIT
#pragma once

// The full-address order: for files whose records span more than one 64 KiB
// segment, which the 16-bit sort refuses.
//
// How to use:
//     const TFullAddressPass pass(source);   // throws THexError on a fault
//     pass.Emit(output);                     // a TByteOutput
//
// Lines are parsed and rendered exactly as by the 16-bit pass (same columns,
// same conversion errors, reported first). Then, walking the records in
// source order with the base in force (0 at the start; a type-02 record sets
// it to its data * 16, a type-04 record to its data * 65536), every data
// record belongs to the base in force where it stands, and the output is:
//   - the groups of data records by base, ascending. A group starts with the
//     first line that set its base over a data record (the base-0 group of
//     records before any extended record starts with nothing), then its data
//     records by 16-bit address, equal addresses in source order;
//   - extended-address records that start no group are dropped: they load
//     nothing where they stand (repeated, followed by another extended
//     record, at the end);
//   - the start records (types 03 and 05) in source order;
//   - one end-of-file line: the first type-01 line of the source, or
//     ":00000001FF" when there is none.
// So the memory image (every byte at its full address) and the start address
// stay what they were. Refused, as THexError naming the first faulty line:
// a record other than an end-of-file record after the first end-of-file
// record (loaders stop there, so it never loaded; the first fault of its
// line), an extended-address record whose data is not 4 hex digits, a data
// record whose data is not hex digits, a record type above 05, a record that
// runs past offset FFFF under a type-02 record while its group is led by a
// type-04 one setting the same base, or the other way round (the two load
// such a record at other addresses), and two records that put different
// bytes at one address (which of them a loader writes last would change
// with the order). A record that runs past offset FFFF wraps round to the
// start of its segment under a type-02 base; under a type-04 base, or none,
// it runs on into the next 64 KiB.

#include "sorting/AddressConflicts.h"
#include "sorting/HexSort.h"
#include "sorting/LineList.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tavrolin {

class TFullAddressPass {
public:
    explicit TFullAddressPass(const TLineList& source);

    // Writes the sorted lines, each followed by CR LF.
    void Emit(TByteOutput& output) const;

    [[nodiscard]] std::size_t OutputLines() const noexcept { return order_.size() + 1; }
    [[nodiscard]] std::size_t OutputCharacters() const noexcept { return outputCharacters_; }
    // Whether the source holds an end-of-file record; without one, the
    // standard end line is written.
    [[nodiscard]] bool HasEndOfFileRecord() const noexcept { return endLine_ != kNoLine; }

private:
    friend void SortHexLinesByFullAddress(const TLineList& source, TLineList& destination);
    void AppendTo(TLineList& destination) const;
    void ReadLines();
    void Walk();
    void Arrange();
    void Build();
    template <class Deliver>
    void ForEachBlock(bool withLengths, const Deliver& deliver) const;

    const TLineList& source_;
    // Kept while the order is worked out.
    TBaseGroups grouped_;
    // Where the data records of one group start in the file, until the next
    // extended-address record: one such run per extended-address record.
    struct TRun {
        std::uint32_t First;
        std::uint32_t Group;
    };
    std::vector<TRun> runs_;
    std::vector<std::uint32_t> starts_; // start records, in source order
    // The result.
    std::vector<std::uint32_t> order_; // source lines written, in order, the end line apart
    std::uint32_t endLine_;            // the first end-of-file line; -1 when there is none
    std::size_t outputCharacters_ = 0;
};

// The whole full-address pass into a line list; on error nothing is appended.
void SortHexLinesByFullAddress(const TLineList& source, TLineList& destination);

} // namespace tavrolin
