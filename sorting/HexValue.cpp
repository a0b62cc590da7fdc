// SPDX-License-Identifier: MIT
#include "sorting/HexValue.h"

namespace tavrolin {

namespace {

// Value of each character as a hex digit, -1 for every other character.
constexpr std::array<std::int8_t, 256> kHexDigit = [] {
    std::array<std::int8_t, 256> table{};
    for (std::size_t c = 0; c < table.size(); ++c) {
        table[c] = static_cast<std::int8_t>(HexDigit(static_cast<char>(c)));
    }
    return table;
}();

// Value of each pair of characters as two hex digits, -1 where either is not
// one: the fixed columns of a line are read two characters at a time.
constexpr std::array<std::int16_t, 65536> kHexPair = [] {
    std::array<std::int16_t, 65536> table{};
    table.fill(-1);
    for (std::size_t high = 0; high < 256; ++high) {
        for (std::size_t low = 0; low < 256; ++low) {
            if (kHexDigit[high] >= 0 && kHexDigit[low] >= 0) {
                table[high << 8 | low] = static_cast<std::int16_t>(kHexDigit[high] * 16 + kHexDigit[low]);
            }
        }
    }
    return table;
}();

int HexPair(const char* at) noexcept
{
    return kHexPair[static_cast<std::size_t>(static_cast<unsigned char>(at[0])) << 8 |
                    static_cast<unsigned char>(at[1])];
}

constexpr std::array<char, 16> kUpperHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                            '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

// The characters of line from column (counted from 1) on, at most length of
// them; empty when the column lies past the end.
std::string_view Piece(std::string_view line, std::size_t column, std::size_t length) noexcept
{
    if (column - 1 >= line.size()) {
        return {};
    }
    return line.substr(column - 1, length);
}

// Reads a piece of at most 4 characters as a hexadecimal number. Anything but
// one or more hex digits is refused with the message the user sees, which
// shows the piece with a "$" (the hex prefix) in front of it.
unsigned ConvertHex(std::string_view piece, std::size_t lineNumber)
{
    unsigned value = 0;
    bool valid = !piece.empty();
    for (char c : piece) {
        const int digit = kHexDigit[static_cast<unsigned char>(c)];
        if (digit < 0) {
            valid = false;
            break;
        }
        value = value * 16 + static_cast<unsigned>(digit);
    }
    if (!valid) {
        std::string message = "'$";
        message.append(piece);
        message.append("' is not a valid integer value");
        throw THexError(message, lineNumber);
    }
    return value;
}

void PutHex(char*& out, unsigned value, int digits) noexcept
{
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
        *out++ = kUpperHex[(value >> shift) & 0xF];
    }
}

// A well-formed line read two characters at a time; anything else (a fault,
// a short checksum) is left to ParseHexLine, which reads it as the rules say.
bool ParseWellFormed(std::string_view line, THexValue& record) noexcept
{
    if (line.size() < 11) {
        return false;
    }
    const char* at = line.data();
    const int count = HexPair(at + 1);
    const int high = HexPair(at + 3);
    const int low = HexPair(at + 5);
    const int type = HexPair(at + 7);
    if ((count | high | low | type) < 0) {
        return false;
    }
    const std::size_t dataLength = 2 * static_cast<std::size_t>(count);
    if (line.size() < 11 + dataLength) {
        return false;
    }
    const int checksum = HexPair(at + 9 + dataLength);
    if (checksum < 0) {
        return false;
    }
    record.RecType = static_cast<std::uint8_t>(type);
    record.ByteCount = static_cast<std::uint8_t>(count);
    record.Address = static_cast<std::uint16_t>(high << 8 | low);
    record.Data = line.substr(9, dataLength);
    record.Checksum = static_cast<std::uint8_t>(checksum);
    return true;
}

} // namespace

THexError::THexError(const std::string& message, std::size_t line) : std::runtime_error(message), line_(line)
{
}

THexValue ParseHexLine(std::string_view line, std::size_t lineNumber)
{
    THexValue record{};
    if (ParseWellFormed(line, record)) {
        return record;
    }
    // The order of the fields decides which fault a bad line reports.
    record.ByteCount = static_cast<std::uint8_t>(ConvertHex(Piece(line, 2, 2), lineNumber));
    record.Address = static_cast<std::uint16_t>(ConvertHex(Piece(line, 4, 4), lineNumber));
    record.RecType = static_cast<std::uint8_t>(ConvertHex(Piece(line, 8, 2), lineNumber));
    const std::size_t dataLength = 2 * std::size_t{record.ByteCount};
    record.Data = Piece(line, 10, dataLength);
    record.Checksum = static_cast<std::uint8_t>(ConvertHex(Piece(line, 10 + dataLength, 2), lineNumber));
    return record;
}

THexValue ReparseRecord(const TLineList& source, std::size_t index) noexcept
{
    try {
        return ParseHexLine(source[index], index + 1);
    } catch (const THexError&) {
        return {}; // not reached: every line was read once already without a fault
    }
}

std::string_view RenderHexValue(const THexValue& record, THexLineBuffer& buffer) noexcept
{
    char* out = buffer.data();
    *out++ = ':';
    PutHex(out, record.ByteCount, 2);
    PutHex(out, record.Address, 4);
    PutHex(out, record.RecType, 2);
    out = std::copy(record.Data.begin(), record.Data.end(), out);
    PutHex(out, record.Checksum, 2);
    return {buffer.data(), static_cast<std::size_t>(out - buffer.data())};
}

} // namespace tavrolin
