// SPDX-License-Identifier: MIT
#pragma once

// The order of the records, and the quicksort that puts them in it.

#include "sorting/HexValue.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>

namespace tavrolin {

// The order of the records: by their 16-bit address alone, compared as
// unsigned numbers; 1 when a is above b, -1 when below, 0 when equal. Every
// scan of the sort compares through it, so that the order is set here alone.
[[nodiscard]] constexpr int CompareAddresses(std::uint16_t a, std::uint16_t b) noexcept
{
    return a > b ? 1 : (a < b ? -1 : 0);
}

// 1 when a's address is above b's, -1 when below, 0 when equal.
[[nodiscard]] constexpr int CompareHexValues(const THexValue& a, const THexValue& b) noexcept
{
    return CompareAddresses(a.Address, b.Address);
}

// A reference to a record (its index in the source) with its sort key beside
// it, so that ordering reads one small array rather than the records.
// Index is the record's line in the source; a pass that reads a text
// without a line list has it, and High above it, say where the line begins.
struct THexRef {
    std::uint32_t Index;
    std::uint16_t Address;
    std::uint8_t RecType;
    std::uint8_t High; // 0 where Index names a line
};

// An index that names no line.
inline constexpr std::uint32_t kNoLine = std::numeric_limits<std::uint32_t>::max();

// Which entries of a sort have reached the places it leaves them in, block
// by block: while the sort goes on with the later entries, another thread
// can write out the first.
class TSortProgress {
public:
    // For a sort of count entries.
    explicit TSortProgress(std::size_t count);

    // refs[first..last] are where the sort leaves them; none when first >
    // last. Each entry is told once.
    void Placed(std::ptrdiff_t first, std::ptrdiff_t last) noexcept;

    // Waits until refs[first, end) are where the sort leaves them.
    void AwaitPlaced(std::size_t first, std::size_t end) const noexcept;

private:
    std::size_t count_;
    std::size_t perBlock_;
    std::unique_ptr<std::atomic<std::uint32_t>[]> placed_; // entries placed, a block each
};

// Puts references into ascending address order, exactly as the pass does,
// equal addresses included; tells progress, where given, which have reached
// their places as they do.
void SortHexRefs(THexRef* refs, std::size_t count, TSortProgress* progress = nullptr) noexcept;

} // namespace tavrolin
