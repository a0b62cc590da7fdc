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
// A line is read at fixed columns (counted from 1): count 2-3, address 4-7,
// type 8-9, data from 10 for twice the count, checksum the two characters
// after the data. Column 1 is never looked at and characters after the
// checksum are dropped. Checksums are carried through, never verified.
//
// THexSortPass does the same work in two steps, for callers that write the
// output as bytes (a file, standard output).

#include "sorting/ByteOutput.h"
#include "sorting/LineList.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

// One parsed line.
struct THexValue {
    std::uint8_t RecType;
    std::uint8_t ByteCount;
    std::uint16_t Address;
    std::string_view Data; // the data characters as they stand in the line
    std::uint8_t Checksum;
};

// 1 when a's address is above b's, -1 when below, 0 when equal.
[[nodiscard]] int CompareHexValues(const THexValue& a, const THexValue& b) noexcept;

// A line that cannot be sorted. what() is the message for the user; Line() is
// the 1-based number of the source line it belongs to.
class THexError : public std::runtime_error {
public:
    THexError(const std::string& message, std::size_t line);
    [[nodiscard]] std::size_t Line() const noexcept { return line_; }

private:
    std::size_t line_;
};

// The 16-bit pass's refusal of a file whose data records would leave the
// extended-address segment they stand in: such a file can still be sorted by
// full address.
class TSegmentError : public THexError {
public:
    using THexError::THexError;
};

// A reference to a record (its index in the source) with its sort key beside
// it, so that ordering reads one small array rather than the records.
struct THexRef {
    std::uint32_t Index;
    std::uint16_t Address;
    std::uint8_t RecType;
};

// The steps of the pass, each on its own.
//
// Reads one line as a record; lineNumber (1-based) goes into the error.
[[nodiscard]] THexValue ParseHexLine(std::string_view line, std::size_t lineNumber);
// Puts references into ascending address order, exactly as the pass does,
// equal addresses included.
void SortHexRefs(THexRef* refs, std::size_t count) noexcept;
// Room for the longest line a record renders to.
using THexLineBuffer = std::array<char, 1 + 2 + 4 + 2 + 2 * 255 + 2>;
// The line a record renders to, in buffer.
[[nodiscard]] std::string_view RenderHexValue(const THexValue& record, THexLineBuffer& buffer) noexcept;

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

private:
    friend void SortHexLines(const TLineList& source, TLineList& destination);
    void AppendTo(TLineList& destination) const;
    void Parse();
    void CheckSegments() const;
    [[nodiscard]] THexValue RecordAt(std::size_t index) const noexcept;
    void RenderRange(std::size_t begin, std::size_t end, std::string& block,
                     std::vector<std::uint32_t>* lengths) const;
    template <class Deliver>
    void ForEachBlock(bool withLengths, Deliver&& deliver) const;

    static constexpr std::size_t kNoLine = static_cast<std::size_t>(-1);

    const TLineList& source_;
    std::vector<THexRef, TBigAllocator<THexRef>> order_;
    std::size_t endOfFileRecords_ = 0;
    std::size_t outputCharacters_ = 0;
    std::size_t endOfFileIndex_ = kNoLine; // the end-of-file record written
    bool anyBase_ = false; // an extended-address record sets a base other than 0
};

// The whole pass: parse every line of source, order the records, append the
// output lines to destination. On error nothing is appended.
void SortHexLines(const TLineList& source, TLineList& destination);
