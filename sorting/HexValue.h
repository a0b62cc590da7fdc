// SPDX-License-Identifier: MIT
#pragma once

// One line of an Intel HEX file read as a record, and a record written back
// as a line.
//
// A line is read at fixed columns (counted from 1): count 2-3, address 4-7,
// type 8-9, data from 10 for twice the count, checksum the two characters
// after the data. Column 1 is never looked at and characters after the
// checksum are dropped. Checksums are carried through, never verified.

#include "sorting/EightBytes.h"
#include "sorting/LineList.h"
#include "sorting/RecordLayout.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace tavrolin {

// One parsed line.
struct THexValue {
    std::uint8_t RecType;
    std::uint8_t ByteCount;
    std::uint16_t Address;
    std::string_view Data; // the data characters as they stand in the line
    std::uint8_t Checksum;
};

// A line that cannot be sorted. Message() is the message for the user;
// Detail() says, where it can, which field of the line is wrong and why
// ("checksum, columns 16-17: the line ends before it"), empty otherwise;
// what() is the message followed by the detail in parentheses. Line() is the
// 1-based number of the source line it belongs to.
class THexError : public std::runtime_error {
public:
    THexError(const std::string& message, std::size_t line, const std::string& detail = {});
    [[nodiscard]] std::size_t Line() const noexcept { return line_; }
    [[nodiscard]] const std::string& Message() const noexcept { return message_; }
    [[nodiscard]] const std::string& Detail() const noexcept { return detail_; }

private:
    std::size_t line_;
    std::string message_;
    std::string detail_;
};

// The 16-bit pass's refusal of a file whose data records would leave the
// extended-address segment they stand in: such a file can still be sorted by
// full address.
class TSegmentError : public THexError {
public:
    using THexError::THexError;
};

// Reads one line as a record; lineNumber (1-based) goes into the error. A
// piece that is not a hex number throws THexError with the message
// "'$<piece>' is not a valid integer value", the fields read in the order
// count, address, type, checksum; its detail names the field, its columns
// and why ("the line ends before it", "the line ends inside it", "not hex
// digits"; "empty line" for an empty line). The data characters are taken as they
// stand, and always number twice the count.
[[nodiscard]] THexValue ParseHexLine(std::string_view line, std::size_t lineNumber);

// For a line that is not empty: the message for the first of count,
// address and type whose columns do not all hold hex digits, cut short by
// the end of the line or not digits, as ParseHexLine words it (the piece
// named even where it is hex digits, as in "'$AB' is not a valid integer
// value (address, columns 4-7: the line ends inside it)"); none when all
// three are whole. ParseHexLine itself takes a piece cut short at the end
// of the line for the number its digits make.
[[nodiscard]] std::optional<std::string> HeaderFault(std::string_view line);

// Line index of source read again, for a pass that keeps no records and has
// read every line once already without a fault.
[[nodiscard]] THexValue ReparseRecord(const TLineList& source, std::size_t index) noexcept;

// The line a record renders to, in buffer: ":", then count, address, type in
// upper-case hex, the data characters as they stand, the checksum.
[[nodiscard]] std::string_view RenderHexValue(const THexValue& record, THexLineBuffer& buffer) noexcept;
// A line of at least kRecordFrame characters whose count, address, type and checksum
// are all hex digits and whose data characters are all there: the one form
// that ReadWellFormed reads and RenderWellFormed renders, at once. Any other
// line is read by ParseHexLine as the rules say.
struct TWellFormedHeader {
    std::uint8_t ByteCount;
    std::uint16_t Address;
    std::uint8_t RecType;
};
// The header of line when it is well formed.
[[nodiscard]] bool ReadWellFormed(std::string_view line, TWellFormedHeader& header) noexcept;
// Writes the line a well-formed line renders to, as RenderHexValue would, at
// out, which has room for a THexLineBuffer; returns its length. line must
// point at a well-formed line.
std::size_t RenderWellFormed(const char* line, char* out) noexcept;

// Writes the line that the record of line renders to, as RenderHexValue
// would, at out, which has room for a THexLineBuffer; returns its length.
// line must read as a record without a fault. A well-formed line is copied
// as it stands and its count, address, type and checksum put in upper case
// where they are.
std::size_t RenderHexLine(std::string_view line, char* out) noexcept;
// The length of that line.
[[nodiscard]] constexpr std::size_t RenderedLength(const THexValue& record) noexcept
{
    return kRecordFrame + record.Data.size();
}

// Whether all eight characters of x (as LoadEight reads them) are hex
// digits.
[[nodiscard]] constexpr bool EightHexDigits(std::uint64_t x) noexcept
{
    return (x & kHighBits) == 0 &&
           (BytesInRange(x, '0', '9') | BytesInRange(x, 'A', 'F') | BytesInRange(x, 'a', 'f')) == kHighBits;
}

// Whether every character of text is a hex digit, eight at a time.
[[nodiscard]] inline bool AllHexDigits(std::string_view text) noexcept
{
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        if (!EightHexDigits(LoadEight(text.data() + at))) {
            return false;
        }
    }
    return std::all_of(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(),
                       [](char c) { return HexDigit(c) >= 0; });
}

// The values of eight characters known to be hex digits, each in its byte.
[[nodiscard]] constexpr std::uint64_t HexDigitValues(std::uint64_t digits) noexcept
{
    // Letters, upper or lower case, have bit 6 set and digits do not; a
    // letter's low four bits are its value less 9.
    return (digits & kEachByte * 0x0F) + (digits >> 6 & kEachByte) * 9;
}

// The bytes that eight characters known to be hex digits stand for, one in
// each 16-bit lane, the first in the lowest.
[[nodiscard]] constexpr std::uint64_t HexPairValues(std::uint64_t digits) noexcept
{
    const std::uint64_t values = HexDigitValues(digits);
    return ((values & 0x000F000F000F000F) << 4) | (values >> 8 & 0x000F000F000F000F);
}

// The sum of the bytes that digits stand for, two a byte, when they are all
// hex digits (an even number of them, at most those of a record); -1
// otherwise. Eight at a time, the digits' values added byte by byte and only
// then put together.
[[nodiscard]] inline int HexByteSum(std::string_view digits) noexcept
{
    std::uint64_t sum = 0;
    std::uint64_t notHex = 0; // the high bit of each byte of any eight that is no hex digit
    const std::size_t whole = digits.size() / 8 * 8;
    std::size_t at = 0;
    while (at < whole) {
        // Sixteen eights at most before a byte of the sum could overflow.
        std::uint64_t values = 0;
        for (const std::size_t end = std::min(whole, at + 16 * 8); at < end; at += 8) {
            const std::uint64_t x = LoadEight(digits.data() + at);
            const std::uint64_t hex = BytesInRange(x, '0', '9') | BytesInRange(x | kEachByte * 0x20, 'a', 'f');
            notHex |= (x & kHighBits) | (~hex & kHighBits);
            values += HexDigitValues(x);
        }
        // The first digit of each pair is the high one: the even bytes.
        constexpr std::uint64_t kEvenBytes = 0x00FF00FF00FF00FF;
        const auto lanes = [](std::uint64_t x) { return (x * 0x0001000100010001) >> 48; };
        sum += 16 * lanes(values & kEvenBytes) + lanes(values >> 8 & kEvenBytes);
    }
    if (notHex != 0) {
        return -1;
    }
    for (; at + 2 <= digits.size(); at += 2) {
        const int high = HexDigit(digits[at]);
        const int low = HexDigit(digits[at + 1]);
        if ((high | low) < 0) {
            return -1;
        }
        sum += static_cast<std::uint64_t>(high * 16 + low);
    }
    return at == digits.size() ? static_cast<int>(sum) : -1;
}

// Writes the bytes that hex digits stand for, two a byte, at out.
inline void HexBytes(std::string_view digits, std::uint8_t* out) noexcept
{
    std::size_t at = 0;
    for (; at + 8 <= digits.size(); at += 8, out += 4) {
        const std::uint64_t pairs = HexPairValues(LoadEight(digits.data() + at));
        out[0] = static_cast<std::uint8_t>(pairs);
        out[1] = static_cast<std::uint8_t>(pairs >> 16);
        out[2] = static_cast<std::uint8_t>(pairs >> 32);
        out[3] = static_cast<std::uint8_t>(pairs >> 48);
    }
    for (; at + 2 <= digits.size(); at += 2) {
        *out++ = static_cast<std::uint8_t>(HexDigit(digits[at]) * 16 + HexDigit(digits[at + 1]));
    }
}

// Byte number i of data characters that are known to be hex digits.
[[nodiscard]] inline std::uint8_t DataByte(std::string_view data, std::size_t i) noexcept
{
    return static_cast<std::uint8_t>(HexDigit(data[2 * i]) * 16 + HexDigit(data[2 * i + 1]));
}

} // namespace tavrolin
