#include "sorting/HexSort.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>

namespace {

constexpr std::uint8_t kDataRecord = 0x00;
constexpr std::uint8_t kEndOfFileRecord = 0x01;
constexpr std::uint8_t kSegmentAddressRecord = 0x02;
constexpr std::uint8_t kLinearAddressRecord = 0x04;

// The longest line the emit step can build: colon, count, address, type,
// 255 data bytes as 510 characters, checksum.
constexpr std::size_t kMaxOutputLine = 1 + 2 + 4 + 2 + 2 * 255 + 2;

// Value of each character as a hex digit, -1 for every other character.
constexpr std::array<std::int8_t, 256> kHexDigit = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (int c = '0'; c <= '9'; ++c) {
        table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
    }
    for (int c = 'A'; c <= 'F'; ++c) {
        table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'A' + 10);
        table[static_cast<std::size_t>(c - 'A' + 'a')] = static_cast<std::int8_t>(c - 'A' + 10);
    }
    return table;
}();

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

std::string_view Render(const THexValue& record, std::array<char, kMaxOutputLine>& buffer) noexcept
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

constexpr std::size_t RenderedLength(const THexValue& record) noexcept
{
    return 11 + record.Data.size();
}

// The quicksort that orders the records. A library sort would order records
// with equal addresses differently, and where an end-of-file, extended-address
// and data record share an address that order shows in the output, so the
// exchanges are exactly those of the classic middle-pivot quicksort: the pivot
// is the address of the middle record when the partition starts, kept even
// after that record has been moved.
//
// The two ranges a partition leaves are disjoint, so the order in which they
// are sorted does not change the result; taking the smaller one by recursion
// and the larger by the loop bounds the depth at log2(n) for every input.
void QuickSort(THexSortPass::TRef* refs, std::ptrdiff_t left, std::ptrdiff_t right) noexcept
{
    for (;;) {
        std::ptrdiff_t i = left;
        std::ptrdiff_t j = right;
        const std::uint16_t pivot = refs[(left + right) / 2].Address;
        do {
            // Comparisons of the addresses alone, as CompareHexValues orders.
            while (refs[i].Address < pivot) {
                ++i;
            }
            while (refs[j].Address > pivot) {
                --j;
            }
            if (i <= j) {
                std::swap(refs[i], refs[j]);
                ++i;
                --j;
            }
        } while (i <= j);

        if (j - left < right - i) {
            if (left < j) {
                QuickSort(refs, left, j);
            }
            if (i >= right) {
                return;
            }
            left = i;
        } else {
            if (i < right) {
                QuickSort(refs, i, right);
            }
            if (left >= j) {
                return;
            }
            right = j;
        }
    }
}

// The upper address bits that an extended-address record gives the data
// records after it. A record whose data is not four hex digits gives a base
// that equals no number: only another record of its type with the same data.
struct TBase {
    std::uint8_t Kind = 0; // 0: Value holds the base; otherwise the record type
    std::uint64_t Value = 0;
    std::string_view Text;

    friend bool operator==(const TBase&, const TBase&) = default;
};

TBase BaseOf(const THexValue& record) noexcept
{
    const std::string_view data = record.Data;
    if (data.size() == 4 && std::all_of(data.begin(), data.end(), [](char c) {
            return kHexDigit[static_cast<unsigned char>(c)] >= 0;
        })) {
        std::uint64_t value = 0;
        for (char c : data) {
            value = value * 16 + static_cast<std::uint64_t>(kHexDigit[static_cast<unsigned char>(c)]);
        }
        return {0, record.RecType == kSegmentAddressRecord ? value * 16 : value * 65536, {}};
    }
    return {record.RecType, 0, data};
}

bool IsExtendedAddress(const THexValue& record) noexcept
{
    return record.RecType == kSegmentAddressRecord || record.RecType == kLinearAddressRecord;
}

class TLineListSink final : public THexLineSink {
public:
    explicit TLineListSink(TLineList& list) : list_(list) {}
    void Line(std::string_view line) override { list_.Append(line); }

private:
    TLineList& list_;
};

} // namespace

int CompareHexValues(const THexValue& a, const THexValue& b) noexcept
{
    if (a.Address > b.Address) {
        return 1;
    }
    if (a.Address < b.Address) {
        return -1;
    }
    return 0;
}

THexError::THexError(const std::string& message, std::size_t line)
    : std::runtime_error(message), line_(line)
{
}

THexSortPass::THexSortPass(const TLineList& source)
{
    if (source.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("The file has too many lines to sort");
    }
    Parse(source);
    if (!order_.empty()) {
        QuickSort(order_.data(), 0, static_cast<std::ptrdiff_t>(order_.size()) - 1);
    }
    CheckSegments();

    std::size_t endLine = 0;
    for (const TRef& ref : order_) {
        const THexValue& record = records_[ref.Index];
        if (record.RecType == kEndOfFileRecord) {
            endLine = RenderedLength(record);
        } else {
            outputCharacters_ += RenderedLength(record);
        }
    }
    outputCharacters_ += 2 * endLine;
}

void THexSortPass::Parse(const TLineList& source)
{
    records_.reserve(source.size());
    order_.reserve(source.size());
    for (std::size_t i = 0; i < source.size(); ++i) {
        const std::string_view line = source[i];
        const std::size_t lineNumber = i + 1;
        THexValue record{};
        // The order of the fields decides which fault a bad line reports.
        record.ByteCount = static_cast<std::uint8_t>(ConvertHex(Piece(line, 2, 2), lineNumber));
        record.Address = static_cast<std::uint16_t>(ConvertHex(Piece(line, 4, 4), lineNumber));
        record.RecType = static_cast<std::uint8_t>(ConvertHex(Piece(line, 8, 2), lineNumber));
        const std::size_t dataLength = 2 * std::size_t{record.ByteCount};
        record.Data = Piece(line, 10, dataLength);
        record.Checksum = static_cast<std::uint8_t>(ConvertHex(Piece(line, 10 + dataLength, 2), lineNumber));
        if (record.RecType == kEndOfFileRecord) {
            ++endOfFileRecords_;
        }
        records_.push_back(record);
        order_.push_back({static_cast<std::uint32_t>(i), record.Address});
    }
}

// The 16-bit address is only the low part of where a data record loads: the
// extended-address record (type 02 or 04) last seen before it gives the rest.
// Sorting by the 16-bit field can carry a data record away from that record,
// so that the file would load different memory after the sort; such a file is
// refused rather than written wrong. Files with no extended base other than 0
// always pass.
void THexSortPass::CheckSegments() const
{
    const bool anyBase = std::any_of(records_.begin(), records_.end(), [](const THexValue& record) {
        return IsExtendedAddress(record) && BaseOf(record) != TBase{};
    });
    if (!anyBase) {
        return;
    }

    constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    const auto baseAt = [this](std::uint32_t governor) {
        return governor == kNone ? TBase{} : BaseOf(records_[governor]);
    };

    // For each record, the extended-address record in force over it in the file.
    std::vector<std::uint32_t> governorBefore(records_.size(), kNone);
    std::uint32_t governor = kNone;
    for (std::uint32_t i = 0; i < records_.size(); ++i) {
        if (IsExtendedAddress(records_[i])) {
            governor = i;
        }
        governorBefore[i] = governor;
    }

    std::size_t firstMoved = kNone;
    governor = kNone;
    for (const TRef& ref : order_) {
        const THexValue& record = records_[ref.Index];
        if (IsExtendedAddress(record)) {
            governor = ref.Index;
        } else if (record.RecType == kDataRecord && ref.Index < firstMoved &&
                   baseAt(governor) != baseAt(governorBefore[ref.Index])) {
            firstMoved = ref.Index;
        }
    }
    if (firstMoved != kNone) {
        const std::size_t lineNumber = firstMoved + 1;
        throw THexError("Line " + std::to_string(lineNumber) +
                            " would move out of its extended address segment; "
                            "this file cannot be sorted by 16-bit address",
                        lineNumber);
    }
}

std::size_t THexSortPass::OutputLines() const noexcept
{
    return records_.size() - endOfFileRecords_ + 2;
}

void THexSortPass::Emit(THexLineSink& sink) const
{
    std::array<char, kMaxOutputLine> buffer{};
    std::array<char, kMaxOutputLine> endBuffer{};
    std::string_view endLine;
    for (const TRef& ref : order_) {
        const THexValue& record = records_[ref.Index];
        if (record.RecType == kEndOfFileRecord) {
            endLine = Render(record, endBuffer);
        } else {
            sink.Line(Render(record, buffer));
        }
    }
    sink.Line(endLine);
    sink.Line(endLine);
}

void SortHexLines(const TLineList& source, TLineList& destination)
{
    const THexSortPass pass(source);
    destination.Reserve(pass.OutputLines(), pass.OutputCharacters());
    TLineListSink sink(destination);
    pass.Emit(sink);
}
