// SPDX-License-Identifier: MIT
#include "sorting/HexValue.h"

#include "sorting/EightBytes.h"

#include <cstring>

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

// The value of two hex digits, -1 where either is not one.
int HexPair(const char* at) noexcept
{
    const int high = kHexDigit[static_cast<unsigned char>(at[0])];
    const int low = kHexDigit[static_cast<unsigned char>(at[1])];
    return (high | low) < 0 ? -1 : high * 16 + low;
}

// Columns 2 to 9 (count, address, type) read eight characters at once: the
// four byte values, the first in the lowest byte; false when any of the
// characters is not a hex digit.
[[gnu::always_inline]] inline bool ReadHeader(const char* at, std::uint32_t& header) noexcept
{
    const std::uint64_t x = LoadEight(at);
    if ((x & kHighBits) != 0) {
        return false;
    }
    const std::uint64_t letters = BytesInRange(x, 'A', 'F') | BytesInRange(x, 'a', 'f');
    if ((letters | BytesInRange(x, '0', '9')) != kHighBits) {
        return false;
    }
    const std::uint64_t digits = (x & kEachByte * 0x0F) + (letters >> 7) * 9;
    const std::uint64_t pairs = ((digits << 4) | (digits >> 8)) & 0x00FF00FF00FF00FF;
    header = static_cast<std::uint32_t>((pairs & 0xFF) | (pairs >> 8 & 0xFF00) | (pairs >> 16 & 0xFF0000) |
                                        (pairs >> 24 & 0xFF000000));
    return true;
}

// The characters of line from column (counted from 1) on, at most length of
// them; empty when the column lies past the end.
std::string_view Piece(std::string_view line, std::size_t column, std::size_t length) noexcept
{
    if (column - 1 >= line.size()) {
        return {};
    }
    return line.substr(column - 1, length);
}

// A field of a line: its name in messages, its first column (counted from
// 1) and its width.
struct TField {
    const char* Name;
    std::size_t Column;
    std::size_t Width;
};

// Why the field of line cannot be read, for the detail of the message.
std::string FieldFault(std::string_view line, const TField& field)
{
    if (line.empty()) {
        return "empty line";
    }
    std::string where = std::string(field.Name) + ", columns " + std::to_string(field.Column) + "-" +
                        std::to_string(field.Column + field.Width - 1) + ": ";
    const std::string_view piece = Piece(line, field.Column, field.Width);
    if (piece.empty()) {
        return where + "the line ends before it";
    }
    const bool allDigits = std::all_of(piece.begin(), piece.end(), [](char c) { return HexDigit(c) >= 0; });
    return where + (allDigits ? "the line ends inside it" : "not hex digits");
}

// The message for a piece that is not a hex number: the piece with a "$"
// (the hex prefix) in front of it.
std::string ConversionMessage(std::string_view piece)
{
    std::string message = "'$";
    message.append(piece);
    message.append("' is not a valid integer value");
    return message;
}

constexpr TField kCountField{"count", kCountAt + 1, 2};
constexpr TField kAddressField{"address", kAddressAt + 1, 4};
constexpr TField kTypeField{"record type", kTypeAt + 1, 2};

// Reads field of line as a hexadecimal number. Anything but as many hex
// digits as the field is wide is refused with the message the user sees.
unsigned ConvertHex(std::string_view line, const TField& field, std::size_t lineNumber)
{
    const std::string_view piece = Piece(line, field.Column, field.Width);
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
        throw THexError(ConversionMessage(piece), lineNumber, FieldFault(line, field));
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
    if (line.size() < kRecordFrame) {
        return false;
    }
    const char* at = line.data();
    std::uint32_t header = 0;
    if (!ReadHeader(at + kCountAt, header)) {
        return false;
    }
    const unsigned count = header & 0xFF;
    const unsigned high = header >> 8 & 0xFF;
    const unsigned low = header >> 16 & 0xFF;
    const unsigned type = header >> 24;
    const std::size_t dataLength = 2 * static_cast<std::size_t>(count);
    if (line.size() < kRecordFrame + dataLength) {
        return false;
    }
    const int checksum = HexPair(at + kDataAt + dataLength);
    if (checksum < 0) {
        return false;
    }
    record.RecType = static_cast<std::uint8_t>(type);
    record.ByteCount = static_cast<std::uint8_t>(count);
    record.Address = static_cast<std::uint16_t>(high << 8 | low);
    record.Data = line.substr(kDataAt, dataLength);
    record.Checksum = static_cast<std::uint8_t>(checksum);
    return true;
}

} // namespace

THexError::THexError(const std::string& message, std::size_t line, const std::string& detail)
    : std::runtime_error(detail.empty() ? message : message + " (" + detail + ")"), line_(line), message_(message),
      detail_(detail)
{
}

THexValue ParseHexLine(std::string_view line, std::size_t lineNumber)
{
    THexValue record{};
    if (ParseWellFormed(line, record)) {
        return record;
    }
    // The order of the fields decides which fault a bad line reports.
    record.ByteCount = static_cast<std::uint8_t>(ConvertHex(line, kCountField, lineNumber));
    record.Address = static_cast<std::uint16_t>(ConvertHex(line, kAddressField, lineNumber));
    record.RecType = static_cast<std::uint8_t>(ConvertHex(line, kTypeField, lineNumber));
    const std::size_t dataLength = 2 * std::size_t{record.ByteCount};
    record.Data = Piece(line, kDataAt + 1, dataLength);
    record.Checksum =
        static_cast<std::uint8_t>(ConvertHex(line, {"checksum", kDataAt + 1 + dataLength, 2}, lineNumber));
    return record;
}

std::optional<std::string> HeaderFault(std::string_view line)
{
    for (const TField& field : {kCountField, kAddressField, kTypeField}) {
        const std::string_view piece = Piece(line, field.Column, field.Width);
        if (piece.size() != field.Width || !AllHexDigits(piece)) {
            return THexError(ConversionMessage(piece), 0, FieldFault(line, field)).what();
        }
    }
    return std::nullopt;
}

THexValue ReparseRecord(const TLineList& source, std::size_t index) noexcept
{
    try {
        return ParseHexLine(source[index], index + 1);
    } catch (const THexError&) {
        return {}; // not reached: every line was read once already without a fault
    }
}

namespace {

// Eight hex digits, the first in the lowest byte, in upper case.
constexpr std::uint64_t UpperHex(std::uint64_t digits) noexcept
{
    return digits - (BytesInRange(digits, 'a', 'f') >> 2); // 0x80 >> 2 is the case bit
}

char UpperHex(char digit) noexcept
{
    return digit >= 'a' ? static_cast<char>(digit - ('a' - 'A')) : digit;
}

} // namespace

bool ReadWellFormed(std::string_view line, TWellFormedHeader& header) noexcept
{
    std::uint32_t fields = 0;
    if (line.size() < kRecordFrame || !ReadHeader(line.data() + kCountAt, fields)) {
        return false;
    }
    const std::size_t length = RecordLength(fields & 0xFF);
    if (line.size() < length || HexPair(line.data() + length - 2) < 0) {
        return false;
    }
    header.ByteCount = static_cast<std::uint8_t>(fields);
    header.Address = static_cast<std::uint16_t>((fields >> 8 & 0xFF) << 8 | (fields >> 16 & 0xFF));
    header.RecType = static_cast<std::uint8_t>(fields >> 24);
    return true;
}

std::size_t RenderWellFormed(const char* line, char* out) noexcept
{
    std::uint32_t fields = 0;
    (void)ReadHeader(line + kCountAt, fields);
    const std::size_t length = RecordLength(fields & 0xFF);
    // The fields put in upper case are taken from the line, not read back
    // from out: a load of bytes just stored, from several stores at once,
    // waits until they have reached the cache, which for a block that
    // another thread has just written out takes long.
    const std::uint64_t header = UpperHex(LoadEight(line + kCountAt));
    const char checksumHigh = UpperHex(line[length - 2]);
    const char checksumLow = UpperHex(line[length - 1]);
    // Eight characters at a time: a copy of a length known only now would
    // cost more than the few characters of a record.
    std::size_t at = 0;
    for (; at + 8 <= length; at += 8) {
        std::memcpy(out + at, line + at, 8);
    }
    for (; at < length; ++at) {
        out[at] = line[at];
    }
    out[0] = ':';
    StoreEight(out + kCountAt, header);
    out[length - 2] = checksumHigh;
    out[length - 1] = checksumLow;
    return length;
}

std::size_t RenderHexLine(std::string_view line, char* out) noexcept
{
    TWellFormedHeader header{};
    if (ReadWellFormed(line, header)) {
        return RenderWellFormed(line.data(), out);
    }
    THexLineBuffer buffer{};
    THexValue record{};
    try {
        record = ParseHexLine(line, 1);
    } catch (const THexError&) {
        return 0; // not reached: the line was read once already without a fault
    }
    const std::string_view rendered = RenderHexValue(record, buffer);
    std::memcpy(out, rendered.data(), rendered.size());
    return rendered.size();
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
