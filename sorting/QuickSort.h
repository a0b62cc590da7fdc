// SPDX-License-Identifier: MIT
#pragma once

// The quicksort that puts the records in their order (sorting/HexRef.h).

#include "sorting/HexRef.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace tavrolin {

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

// The bodies of the block scan a sort can run (sorting/BlockScan.h): the one
// built for the processor, and the portable one, which every build holds.
//
// The one setting for tests and fuzzing: SetBlockScan(body) makes every sort
// begun after it run that body; TBlockScan::Built, the default, puts the
// build's own back. The result is the same with either; only the time
// differs. kBlockScans lists both, to run a check with each.
enum class TBlockScan { Built, Portable };
inline constexpr TBlockScan kBlockScans[] = {TBlockScan::Built, TBlockScan::Portable};
void SetBlockScan(TBlockScan body) noexcept;

} // namespace tavrolin
