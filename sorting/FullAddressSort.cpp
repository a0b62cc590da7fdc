#include "sorting/FullAddressSort.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

namespace {

constexpr std::uint8_t kDataRecord = 0x00;
constexpr std::uint8_t kEndOfFileRecord = 0x01;
constexpr std::uint8_t kSegmentAddressRecord = 0x02;
constexpr std::uint8_t kLinearAddressRecord = 0x04;
constexpr std::uint8_t kLastKnownType = 0x05;
constexpr std::uint32_t kNoLine = std::numeric_limits<std::uint32_t>::max();
constexpr std::string_view kDefaultEndLine = ":00000001FF";

int HexDigit(char c) noexcept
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

bool AllHexDigits(std::string_view text) noexcept
{
    return std::all_of(text.begin(), text.end(), [](char c) { return HexDigit(c) >= 0; });
}

// Byte number i of a record's data, whose characters are known to be hex digits.
std::uint8_t DataByte(std::string_view data, std::size_t i) noexcept
{
    return static_cast<std::uint8_t>(HexDigit(data[2 * i]) * 16 + HexDigit(data[2 * i + 1]));
}

std::string LineText(std::size_t index)
{
    return "Line " + std::to_string(index + 1);
}

// What a record of each type adds to the checks and the walk.
struct TLineInfo {
    std::uint16_t Address;
    std::uint8_t RecType;
    std::uint8_t ByteCount;
};

// A data record (or the part of one that wraps round past 0xFFFF of its
// segment) as the bytes it loads: Length bytes from byte Skip of the data, at
// full addresses Start on.
struct TPiece {
    std::uint32_t Start;
    std::uint32_t Index;
    std::uint8_t Skip;
    std::uint8_t Length;
};

std::uint64_t PieceEnd(const TPiece& piece) noexcept
{
    return std::uint64_t{piece.Start} + piece.Length;
}

// The lowest full address two pieces load different bytes to, if any. The
// pieces come in ascending order of Start; every piece is shorter than 256
// bytes, so the addresses still open at any point fit in a ring of 256.
template <class ByteOf>
std::uint64_t LowestConflict(const std::vector<TPiece>& pieces, ByteOf&& byteOf)
{
    struct TCell {
        std::uint8_t Byte = 0;
        bool Conflict = false;
    };
    std::array<TCell, 256> ring{};
    std::uint64_t low = 0;  // lowest open address
    std::uint64_t high = 0; // one past the highest open address
    constexpr std::uint64_t kNone = std::numeric_limits<std::uint64_t>::max();
    const auto close = [&](std::uint64_t until) {
        for (; low < until; ++low) {
            if (ring[low & 0xFF].Conflict) {
                return low;
            }
        }
        return kNone;
    };
    for (const TPiece& piece : pieces) {
        if (const std::uint64_t found = close(std::min<std::uint64_t>(piece.Start, high)); found != kNone) {
            return found;
        }
        low = piece.Start;
        high = std::max(high, low);
        for (std::uint32_t k = 0; k < piece.Length; ++k) {
            const std::uint64_t at = std::uint64_t{piece.Start} + k;
            const std::uint8_t byte = byteOf(piece, k);
            TCell& cell = ring[at & 0xFF];
            if (at >= high) {
                cell = {byte, false};
            } else if (cell.Byte != byte) {
                cell.Conflict = true;
            }
        }
        high = std::max(high, PieceEnd(piece));
    }
    return close(high);
}

} // namespace

TFullAddressPass::TFullAddressPass(const TLineList& source) : source_(source), endLine_(kNoLine)
{
    const std::size_t count = source.size();
    if (count >= kNoLine) {
        throw std::length_error("The file has too many lines to sort");
    }
    const auto parse = [&source](std::size_t index) { return ParseHexLine(source[index], index + 1); };

    // Every line is read first, so that a conversion error is reported before
    // any other fault, as the 16-bit pass reports it.
    std::vector<TLineInfo> lines(count);
    std::size_t firstFault = kNoLine;
    std::string fault;
    for (std::size_t i = 0; i < count; ++i) {
        const THexValue record = parse(i);
        lines[i] = {record.Address, record.RecType, record.ByteCount};
        if (firstFault != kNoLine) {
            continue;
        }
        if (record.RecType > kLastKnownType) {
            char type[3];
            std::snprintf(type, sizeof type, "%02X", static_cast<unsigned>(record.RecType));
            fault = LineText(i) + " has the unknown record type " + type;
        } else if ((record.RecType == kSegmentAddressRecord || record.RecType == kLinearAddressRecord) &&
                   (record.ByteCount != 2 || !AllHexDigits(record.Data))) {
            fault = LineText(i) + " holds an extended address record whose data is not 4 hex digits";
        } else if (record.RecType == kDataRecord && !AllHexDigits(record.Data)) {
            fault = LineText(i) + " holds data that is not hex digits";
        } else {
            continue;
        }
        firstFault = i;
    }
    if (firstFault != kNoLine) {
        throw THexError(fault, firstFault + 1);
    }

    // The walk: the base in force over each data record, and for each base
    // the first extended-address line in force over one of its records.
    struct TDataRef {
        std::uint64_t Key; // base, then 16-bit address
        std::uint32_t Index;
    };
    std::vector<TDataRef> data;
    std::vector<TPiece> pieces;
    std::unordered_map<std::uint32_t, std::uint32_t> opener;
    std::uint32_t base = 0;
    std::uint32_t inForce = kNoLine;
    bool pieceOrder = true; // pieces already in ascending order of Start
    for (std::size_t i = 0; i < count; ++i) {
        const TLineInfo& line = lines[i];
        const auto index = static_cast<std::uint32_t>(i);
        if (line.RecType == kSegmentAddressRecord || line.RecType == kLinearAddressRecord) {
            const std::string_view digits = parse(i).Data;
            const auto value = static_cast<std::uint32_t>(DataByte(digits, 0) << 8 | DataByte(digits, 1));
            base = line.RecType == kSegmentAddressRecord ? value << 4 : value << 16;
            inForce = index;
        } else if (line.RecType == kEndOfFileRecord) {
            if (endLine_ == kNoLine) {
                endLine_ = index;
            }
        } else if (line.RecType == kDataRecord) {
            data.push_back({std::uint64_t{base} << 16 | line.Address, index});
            if (inForce != kNoLine) {
                opener.emplace(base, inForce); // keeps the first
            }
            const std::uint32_t inSegment = 0x10000 - line.Address;
            const std::uint32_t first = std::min<std::uint32_t>(line.ByteCount, inSegment);
            if (first > 0) {
                const TPiece piece{base + line.Address, index, 0, static_cast<std::uint8_t>(first)};
                pieceOrder = pieceOrder && (pieces.empty() || pieces.back().Start <= piece.Start);
                pieces.push_back(piece);
            }
            if (line.ByteCount > first) {
                // Loaders wrap the address round within the segment.
                pieces.push_back({base, index, static_cast<std::uint8_t>(first),
                                  static_cast<std::uint8_t>(line.ByteCount - first)});
                pieceOrder = false;
            }
        }
    }

    if (!pieceOrder) {
        std::sort(pieces.begin(), pieces.end(), [](const TPiece& a, const TPiece& b) {
            return a.Start != b.Start ? a.Start < b.Start : a.Index < b.Index;
        });
    }
    const auto byteOf = [&](const TPiece& piece, std::uint32_t k) {
        return DataByte(parse(piece.Index).Data, std::size_t{piece.Skip} + k);
    };
    if (const std::uint64_t address = LowestConflict(pieces, byteOf);
        address != std::numeric_limits<std::uint64_t>::max()) {
        // The first line that writes there, and the first that writes
        // another byte there.
        const auto covers = [address](const TPiece& piece) {
            return piece.Start <= address && address < PieceEnd(piece);
        };
        const auto byteThere = [&](const TPiece& piece) {
            return byteOf(piece, static_cast<std::uint32_t>(address - piece.Start));
        };
        const TPiece* first = nullptr;
        for (const TPiece& piece : pieces) {
            if (covers(piece) && (first == nullptr || piece.Index < first->Index)) {
                first = &piece;
            }
        }
        const std::uint8_t firstByte = byteThere(*first);
        std::uint32_t other = kNoLine;
        for (const TPiece& piece : pieces) {
            if (covers(piece) && byteThere(piece) != firstByte) {
                other = std::min(other, piece.Index);
            }
        }
        char hex[9];
        std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(address));
        throw THexError("Lines " + std::to_string(first->Index + 1) + " and " + std::to_string(other + 1) +
                            " write different bytes to address 0x" + hex,
                        other + 1);
    }
    pieces = {};

    std::sort(data.begin(), data.end(), [](const TDataRef& a, const TDataRef& b) {
        return a.Key != b.Key ? a.Key < b.Key : a.Index < b.Index;
    });
    order_.reserve(data.size() + opener.size());
    const auto rendered = [&](std::uint32_t index) { return 11 + std::size_t{lines[index].ByteCount} * 2; };
    std::uint64_t groupBase = std::numeric_limits<std::uint64_t>::max();
    for (const TDataRef& ref : data) {
        if (ref.Key >> 16 != groupBase) {
            groupBase = ref.Key >> 16;
            if (const auto found = opener.find(static_cast<std::uint32_t>(groupBase)); found != opener.end()) {
                order_.push_back(found->second);
            }
        }
        order_.push_back(ref.Index);
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (lines[i].RecType == 0x03 || lines[i].RecType == 0x05) {
            order_.push_back(static_cast<std::uint32_t>(i));
        }
    }
    for (const std::uint32_t index : order_) {
        outputCharacters_ += rendered(index);
    }
    outputCharacters_ += endLine_ == kNoLine ? kDefaultEndLine.size() : rendered(endLine_);
}

template <class Deliver>
void TFullAddressPass::ForEachLine(Deliver&& deliver) const
{
    THexLineBuffer buffer{};
    const auto render = [&](std::uint32_t index) {
        return RenderHexValue(ParseHexLine(source_[index], std::size_t{index} + 1), buffer);
    };
    for (const std::uint32_t index : order_) {
        deliver(render(index));
    }
    deliver(endLine_ == kNoLine ? kDefaultEndLine : render(endLine_));
}

void TFullAddressPass::Emit(THexLineSink& sink) const
{
    ForEachLine([&sink](std::string_view line) { sink.Line(line); });
}

void TFullAddressPass::EmitText(THexTextSink& sink) const
{
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    std::string block;
    block.reserve(kBlock);
    ForEachLine([&](std::string_view line) {
        if (block.size() + line.size() + 2 > kBlock) {
            sink.Text(block);
            block.clear();
        }
        block.append(line);
        block.append("\r\n");
    });
    sink.Text(block);
}

void SortHexLinesByFullAddress(const TLineList& source, TLineList& destination)
{
    const TFullAddressPass pass(source);
    destination.Reserve(pass.OutputLines(), pass.OutputCharacters());
    class TListSink final : public THexLineSink {
    public:
        explicit TListSink(TLineList& list) : list_(list) {}
        void Line(std::string_view line) override { list_.Append(line); }

    private:
        TLineList& list_;
    } sink(destination);
    pass.Emit(sink);
}
