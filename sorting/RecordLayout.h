// SPDX-License-Identifier: MIT
#pragma once

// The layout of a record's line, and the hex digits it is written in.
//
//   :CCAAAATT<data>KK
//
// Column 1 holds the start code, count CC columns 2-3, address AAAA 4-7,
// type TT 8-9, then the data, two characters a byte (twice the count), and
// the checksum KK in the two characters after the data. Every line written
// ends in CR LF. Offsets below are counted from 0, the start code's.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace tavrolin {

inline constexpr std::uint8_t kDataRecord = 0x00;
inline constexpr std::uint8_t kEndOfFileRecord = 0x01;
inline constexpr std::uint8_t kSegmentAddressRecord = 0x02;
inline constexpr std::uint8_t kStartSegmentAddressRecord = 0x03;
inline constexpr std::uint8_t kLinearAddressRecord = 0x04;
inline constexpr std::uint8_t kStartLinearAddressRecord = 0x05;
// Types above it are none of the six the format defines.
inline constexpr std::uint8_t kLastKnownRecordType = 0x05;

inline constexpr std::size_t kCountAt = 1;
inline constexpr std::size_t kAddressAt = 3;
inline constexpr std::size_t kTypeAt = 7;
inline constexpr std::size_t kDataAt = 9;
// The characters of a record around its data: start code, count, address,
// type and checksum.
inline constexpr std::size_t kRecordFrame = 11;

// The length of the line of a record of count data bytes.
[[nodiscard]] constexpr std::size_t RecordLength(std::size_t count) noexcept
{
    return kRecordFrame + 2 * count;
}
// The longest line a record renders to (count FF).
inline constexpr std::size_t kLongestRecord = RecordLength(0xFF);
// Room for the longest line a record renders to.
using THexLineBuffer = std::array<char, kLongestRecord>;

// What ends every line written.
inline constexpr std::string_view kLineEnd = "\r\n";
// The shortest line of a record with its break, for a bound on how many
// lines a text can hold.
inline constexpr std::size_t kShortestRecordLine = kRecordFrame + 1;

// The end-of-file record written where a full-address output needs one and
// the file had none.
inline constexpr std::string_view kDefaultEndLine = ":00000001FF";

// line, then the line end, times times: the end of an output.
[[nodiscard]] inline std::string EndLines(std::string_view line, unsigned times)
{
    std::string end;
    end.reserve(times * (line.size() + kLineEnd.size()));
    for (unsigned k = 0; k < times; ++k) {
        end.append(line);
        end.append(kLineEnd);
    }
    return end;
}

// Value of c as a hex digit (0-9, A-F, a-f), -1 for every other character.
[[nodiscard]] constexpr int HexDigit(char c) noexcept
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

// The digits records are written in.
inline constexpr std::array<char, 16> kUpperHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                                   '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

// value as digits upper-case hex digits, with leading zeros, as records
// and messages show numbers.
[[nodiscard]] inline std::string HexText(std::uint32_t value, unsigned digits)
{
    std::string text(digits, '0');
    for (auto at = text.rbegin(); at != text.rend(); ++at, value >>= 4) {
        *at = kUpperHex[value & 0xF];
    }
    return text;
}

} // namespace tavrolin
