// SPDX-License-Identifier: MIT
#pragma once

// The block scan one entry at a time, through CompareAddresses itself: every
// processor (see sorting/BlockScan.h).

#include "sorting/BlockScan.h"

namespace tavrolin::blockscan::portable {

inline std::uint32_t LeftStops(const THexRef* first, std::uint16_t pivot) noexcept
{
    std::uint32_t stops = 0;
    for (std::ptrdiff_t k = 0; k < kBlock; ++k) {
        stops |= static_cast<std::uint32_t>(CompareAddresses(first[k].Address, pivot) >= 0) << k;
    }
    return stops;
}

inline std::uint32_t RightStops(const THexRef* last, std::uint16_t pivot) noexcept
{
    std::uint32_t stops = 0;
    for (std::ptrdiff_t k = 0; k < kBlock; ++k) {
        stops |= static_cast<std::uint32_t>(CompareAddresses(last[-k].Address, pivot) <= 0) << k;
    }
    return stops;
}

} // namespace tavrolin::blockscan::portable
