// SPDX-License-Identifier: MIT
#include "sorting/ParallelPartition.h"

#include "sorting/Parallel.h"

#include <algorithm>
#include <new>
#include <utility>

namespace tavrolin {

TParallelPartition::TParallelPartition(std::size_t count) noexcept
{
    if (count < ScaledSize(kParallelPartitionSize)) {
        return;
    }
    try {
        leftStops_.resize(count);
        rightStops_.resize(count);
    } catch (const std::bad_alloc&) {
        leftStops_ = {};
        rightStops_ = {};
    }
}

bool TParallelPartition::Takes(std::ptrdiff_t left, std::ptrdiff_t right) const noexcept
{
    return !leftStops_.empty() && right - left >= static_cast<std::ptrdiff_t>(ScaledSize(kParallelPartitionSize));
}

// The scan from the left stops at each place whose address is not below the
// pivot, in order; the scan from the right at each place whose address is
// not above it, from the end; and the k-th stops of the two are exchanged as
// long as the left one lies before the right one. Until the scans meet,
// every place they read still holds what it held at the start, so the stops
// can all be found first and the exchanges made afterwards, in parallel
// (they touch distinct places). The steps, the first, third and last done by
// every thread on a part of the range of its own:
//   1. count the stops of each scan in each part;
//   2. prefix sums of the counts, where each part's stops go;
//   3. scatter: each part writes down the places of its stops;
//   4. find how many exchanges the sequential scans would make;
//   5. make them in parallel.
// The scans then finish from just past the last exchange, exactly as they
// would have gone on.
void TParallelPartition::Partition(THexRef* refs, std::ptrdiff_t left, std::ptrdiff_t right, std::uint16_t pivot,
                                   unsigned threads, std::ptrdiff_t& i, std::ptrdiff_t& j) noexcept
{
    const unsigned parts = threads;
    const auto size = static_cast<std::size_t>(right - left + 1);
    const auto begin = [&](unsigned part) { return left + static_cast<std::ptrdiff_t>(size * part / parts); };
    const auto notBelow = [&](std::ptrdiff_t k) { return CompareAddresses(refs[k].Address, pivot) >= 0; };
    const auto notAbove = [&](std::ptrdiff_t k) { return CompareAddresses(refs[k].Address, pivot) <= 0; };

    // 1. Count the stops per part.
    std::vector<std::size_t> leftFirst(parts + 1, 0);
    std::vector<std::size_t> rightFirst(parts + 1, 0);
    RunParts(parts, [&](unsigned part) {
        std::size_t leftCount = 0;
        std::size_t rightCount = 0;
        for (std::ptrdiff_t k = begin(part); k < begin(part + 1); ++k) {
            leftCount += notBelow(k) ? 1U : 0U;
            rightCount += notAbove(k) ? 1U : 0U;
        }
        leftFirst[part + 1] = leftCount;
        rightFirst[part + 1] = rightCount;
    });
    // 2. Prefix sums.
    for (unsigned part = 0; part < parts; ++part) {
        leftFirst[part + 1] += leftFirst[part];
        rightFirst[part + 1] += rightFirst[part];
    }
    // 3. Scatter.
    std::uint32_t* const leftStops = leftStops_.data() + left;
    std::uint32_t* const rightStops = rightStops_.data() + left;
    RunParts(parts, [&](unsigned part) {
        std::uint32_t* l = leftStops + leftFirst[part];
        std::uint32_t* r = rightStops + rightFirst[part];
        for (std::ptrdiff_t k = begin(part); k < begin(part + 1); ++k) {
            if (notBelow(k)) {
                *l++ = static_cast<std::uint32_t>(k);
            }
            if (notAbove(k)) {
                *r++ = static_cast<std::uint32_t>(k);
            }
        }
    });
    // 4. How many exchanges the sequential scans would make: the stops from
    // the left rise and those from the right fall, so the pairs in order
    // qualify and then no more.
    const std::size_t leftCount = leftFirst[parts];
    const std::size_t rightCount = rightFirst[parts];
    // The k-th stop from the right, counting from 0.
    const auto rightStop = [&](std::size_t k) { return rightStops[rightCount - 1 - k]; };
    std::size_t low = 0;
    std::size_t high = std::min(leftCount, rightCount);
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (leftStops[middle] < rightStop(middle)) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    const std::size_t exchanges = low;
    if (exchanges == 0) {
        return; // i and j stay at the ends; the scans do all
    }
    // 5. Make them in parallel.
    RunParts(parts, [&](unsigned part) {
        const std::size_t end = exchanges * (part + 1) / parts;
        for (std::size_t k = exchanges * part / parts; k < end; ++k) {
            std::swap(refs[leftStops[k]], refs[rightStop(k)]);
        }
    });
    i = static_cast<std::ptrdiff_t>(leftStops[exchanges - 1]) + 1;
    j = static_cast<std::ptrdiff_t>(rightStop(exchanges - 1)) - 1;
}

} // namespace tavrolin
