// SPDX-License-Identifier: MIT
#pragma once

// The order of the records, and what the sorts put in it: a reference to a
// record with its key beside it. Every part of the sort (the quicksort, the
// partitions shared out over threads, the partition tree) takes its order
// from here, and includes no more than this.

#include "sorting/HexValue.h"

#include <cstdint>
#include <limits>

namespace tavrolin {

// The order of the records: by their 16-bit address alone, compared as
// unsigned numbers; 1 when a is above b, -1 when below, 0 when equal. The
// quicksort's scans entry by entry, the partitions shared out over threads
// and the partition tree's searches call it. Two places compare the same
// values their own way:
//   - the block scan (sorting/BlockScan.h): the portable body calls this;
//     the SSE2 body takes both sides less 0x8000 and compares them as signed
//     16-bit numbers, which is the same order; the NEON body compares them
//     as unsigned 16-bit numbers;
//   - the partition tree keeps the lowest and highest address of each block
//     with std::min and std::max of the unsigned values, starting from
//     0xFFFF and 0, the top and the bottom of this order.
// tests/sorting/BlockScanTest.cpp holds every body built, and min and max,
// to this order where the signed and the unsigned order differ.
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

} // namespace tavrolin
