// SPDX-License-Identifier: MIT
#pragma once

// The full-address order's data records grouped by base, and the check that
// no two of them put different bytes at one address.

#include "sorting/LineList.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrolin {

// What the full-address order keeps of a line while it works the order out.
struct TLineInfo {
    std::uint16_t Address;
    std::uint8_t RecType;
    std::uint8_t ByteCount;
};

// The data records under one base.
struct TBaseGroup {
    std::uint32_t Base;
    std::uint32_t Opener = std::uint32_t(-1); // the line that leads it; none for an implicit base 0
    std::size_t Records = 0;
    std::size_t First = 0; // where its records start in the grouped data records
};

// The data records of a file grouped by base.
struct TBaseGroups {
    std::vector<TLineInfo> Lines;      // of every source line
    std::vector<TBaseGroup> Groups;    // in order of first appearance
    std::vector<std::uint32_t> ByBase; // group numbers by ascending base
    std::vector<std::uint32_t> Data;   // data records, grouped, in output order
};

// Records may overlap where they load the same bytes; different bytes at one
// address are refused, since the order decides which of them a loader keeps:
// THexError names the first line that writes the lowest such address and the
// first that writes another byte there.
void CheckAddressConflicts(const TLineList& source, const TBaseGroups& groups);

} // namespace tavrolin
