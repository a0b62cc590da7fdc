// SPDX-License-Identifier: MIT
#include "sorting/ExtendedAddress.h"

#include "runtime/BigAllocator.h"

#include <string>
#include <string_view>
#include <vector>

namespace tavrolin {

namespace {

// The base an extended-address record gives. A record whose data is not
// four hex digits gives a base that equals no number: only another record of
// its type with the same data.
struct TBase {
    std::uint8_t Kind = 0; // 0: Value holds the base; otherwise the record type
    std::uint32_t Value = 0;
    std::string_view Text;

    friend bool operator==(const TBase&, const TBase&) = default;
};

TBase BaseOf(const THexValue& record) noexcept
{
    if (const std::optional<std::uint32_t> base = ExtendedBase(record)) {
        return {0, *base, {}};
    }
    return {record.RecType, 0, record.Data};
}

} // namespace

std::optional<std::uint32_t> ExtendedBase(const THexValue& record) noexcept
{
    const std::string_view data = record.Data;
    if (data.size() != 4 || !AllHexDigits(data)) {
        return std::nullopt;
    }
    const auto value = static_cast<std::uint32_t>(DataByte(data, 0) << 8 | DataByte(data, 1));
    return record.RecType == kSegmentAddressRecord ? value << 4 : value << 16;
}

void CheckSegments(const TLineList& source, const THexRef* order, std::size_t count)
{
    // The base set by the extended-address record on a line; 0 for none.
    const auto baseOf = [&source](std::uint32_t line) {
        return line == kNoLine ? TBase{} : BaseOf(ReparseRecord(source, line));
    };

    // For each line, the extended-address record in force over it in the
    // file. Each extended-address record first marks its own line; the walk
    // in file order then reads each mark before it writes the line's record.
    std::vector<std::uint32_t, TBigAllocator<std::uint32_t>> inForceInFile(source.size(), kNoLine);
    for (std::size_t k = 0; k < count; ++k) {
        if (IsExtendedAddress(order[k].RecType)) {
            inForceInFile[order[k].Index] = order[k].Index;
        }
    }
    WalkExtendedAddresses(
        inForceInFile.size(), [&](std::size_t line) { return inForceInFile[line] != kNoLine; },
        [&](std::size_t line, std::uint32_t inForce) { inForceInFile[line] = inForce; });

    // Then in sorted order, the first data record of the file that comes
    // under a record setting another base.
    std::uint32_t firstMoved = kNoLine;
    WalkExtendedAddresses(
        count, [order](std::size_t k) { return IsExtendedAddress(order[k].RecType); },
        [&](std::size_t k, std::uint32_t place) {
            const THexRef& ref = order[k];
            const std::uint32_t inForce = place == kNoLine ? kNoLine : order[place].Index;
            if (ref.RecType == kDataRecord && ref.Index < firstMoved && inForce != inForceInFile[ref.Index] &&
                baseOf(inForce) != baseOf(inForceInFile[ref.Index])) {
                firstMoved = ref.Index;
            }
        });
    if (firstMoved != kNoLine) {
        const std::size_t lineNumber = std::size_t{firstMoved} + 1;
        throw TSegmentError("Line " + std::to_string(lineNumber) +
                                " would move out of its extended address segment; "
                                "this file cannot be sorted by 16-bit address",
                            lineNumber);
    }
}

} // namespace tavrolin
