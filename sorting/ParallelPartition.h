// SPDX-License-Identifier: MIT
#pragma once

// One partition of a large range done by several threads in parallel, with
// the very exchanges the quicksort's scans would make.

#include "sorting/HexRef.h"

#include <cstddef>
#include <cstdint>

namespace tavrolin {

class TParallelPartition {
public:
    // Partitions for ranges within a list of count entries; none for a list
    // too short, and the scans then do every partition.
    explicit TParallelPartition(std::size_t count) noexcept;

    // Whether refs[left..right] is partitioned here.
    [[nodiscard]] bool Takes(std::ptrdiff_t left, std::ptrdiff_t right) const noexcept;

    // Makes the exchanges of the partition of refs[left..right] about pivot
    // on `threads` threads, those the scans would make before they meet; i
    // and j come back where the scans are to go on from. Partitions of disjoint
    // ranges may run at the same time.
    void Partition(THexRef* refs, std::ptrdiff_t left, std::ptrdiff_t right, std::uint16_t pivot, unsigned threads,
                   std::ptrdiff_t& i, std::ptrdiff_t& j) noexcept;

private:
    bool enabled_ = false;
};

} // namespace tavrolin
