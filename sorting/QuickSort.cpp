// SPDX-License-Identifier: MIT
#include "sorting/QuickSort.h"

#include "runtime/Parallel.h"
#include "runtime/Sizes.h"
#include "sorting/BlockScan.h"
#include "sorting/ParallelPartition.h"
#include "sorting/PartitionTree.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace tavrolin {

// Why not std::sort: a library sort would order records with equal addresses
// differently, and where an end-of-file, extended-address and data record
// share an address that order shows in the output. So the exchanges are
// exactly those of the classic middle-pivot quicksort: the pivot is the
// address of the middle record when the partition starts, kept even after
// that record has been moved.
//
// The two ranges a partition leaves are disjoint, so the order in which they
// are sorted does not change the result. That allows two things: taking the
// smaller one by recursion and the larger by the loop, which bounds the depth
// at log2(n) for every input; and, for large files, sorting the two ranges of
// the first partitions on threads of their own.
//
// depth counts down the partitions left before a range is handed to the
// partition tree, which makes the same exchanges at a cost that no file can
// make quadratic.

namespace {

// True when the partition tree has sorted refs[left..right], which it does
// once depth has come down to 0; otherwise counts depth down by one.
bool SortedByTree(THexRef* refs, std::ptrdiff_t left, std::ptrdiff_t right, unsigned& depth) noexcept
{
    if (depth == 0) {
        if (TreeQuickSort(refs, left, right)) {
            return true;
        }
        depth = std::numeric_limits<unsigned>::max(); // no room for the tree: the scans alone
    }
    --depth;
    return false;
}

// Where the scans of a partition leave off: i just past the lower range,
// j just before the upper one.
struct TScanEnd {
    std::ptrdiff_t I;
    std::ptrdiff_t J;
};

// Exchanges two entries as two 8-byte words, padding and all, rather than
// field by field.
[[gnu::always_inline]] inline void Exchange(THexRef& a, THexRef& b) noexcept
{
    static_assert(sizeof(THexRef) == sizeof(std::uint64_t));
    std::uint64_t first;
    std::uint64_t second;
    std::memcpy(&first, &a, sizeof first);
    std::memcpy(&second, &b, sizeof second);
    std::memcpy(&a, &second, sizeof second);
    std::memcpy(&b, &first, sizeof first);
}

// Steps 2 to 5 of a partition (see SortRange), one entry at a time, from i
// and j on: the ends of the range, just past the exchanges a parallel
// partition has made, or where ScanInBlocks leaves off.
[[gnu::always_inline]] inline TScanEnd ScanByEntries(THexRef* refs, std::uint16_t pivot, std::ptrdiff_t i,
                                                     std::ptrdiff_t j) noexcept
{
    while (i <= j) {                                           // 5. until the scans cross
        while (CompareAddresses(refs[i].Address, pivot) < 0) { // 2.
            ++i;
        }
        while (CompareAddresses(refs[j].Address, pivot) > 0) { // 3.
            --j;
        }
        if (i <= j) { // 4.
            Exchange(refs[i], refs[j]);
            ++i;
            --j;
        }
    }
    return {i, j};
}

// The stops of a block of entries, found at once (sorting/BlockScan.h). The
// scans and the sorts above them take the body as a template argument, so
// that its functions are inlined into the innermost loop; the sort chooses
// one at its start (SetBlockScan).
constexpr std::ptrdiff_t kScanBlock = blockscan::kBlock;
using blockscan::kAllStops;

struct TBuiltScan {
    static std::uint32_t LeftStops(const THexRef* first, std::uint16_t pivot) noexcept
    {
        return blockscan::built::LeftStops(first, pivot);
    }
    static std::uint32_t RightStops(const THexRef* last, std::uint16_t pivot) noexcept
    {
        return blockscan::built::RightStops(last, pivot);
    }
};

struct TPortableScan {
    static std::uint32_t LeftStops(const THexRef* first, std::uint16_t pivot) noexcept
    {
        return blockscan::portable::LeftStops(first, pivot);
    }
    static std::uint32_t RightStops(const THexRef* last, std::uint16_t pivot) noexcept
    {
        return blockscan::portable::RightStops(last, pivot);
    }
};

std::atomic<TBlockScan> blockScanSetting{TBlockScan::Built};

// Steps 2 to 5 while the scans are far apart, with the stops of a block of
// entries found at once. The scan from the left is in the block
// refs[lower .. lower + 31], the one from the right in refs[upper - 31 ..
// upper]; each has a mask of the stops in its block it has still to reach,
// the nearest in the lowest bit. The stops are taken in turn and exchanged
// exactly as ScanByEntries would. An exchange changes the entries at i and j
// alone, which both scans then leave behind, so the masks stay true as long
// as the two blocks do not overlap. A block is read only while at least one
// entry lies between it and the other: it lies inside [i, j], and i is at or
// below j wherever the scans go on entry by entry.
template <class Body>
TScanEnd ScanInBlocks(THexRef* refs, std::uint16_t pivot, std::ptrdiff_t i, std::ptrdiff_t j) noexcept
{
    constexpr std::ptrdiff_t kApart = 2 * kScanBlock; // upper - lower with one entry between the blocks
    std::ptrdiff_t lower = i;
    std::ptrdiff_t upper = j;
    if (upper - lower < kApart) {
        return {i, j};
    }
    std::uint32_t leftStops = Body::LeftStops(refs + lower, pivot);
    std::uint32_t rightStops = Body::RightStops(refs + upper, pivot);
    for (;;) {
        // Every entry of both blocks a stop, as where many addresses equal
        // the pivot: the k-th entry of the one is exchanged with the k-th of
        // the other from its end.
        if ((leftStops & rightStops) == kAllStops) {
            for (std::ptrdiff_t k = 0; k < kScanBlock; ++k) {
                Exchange(refs[lower + k], refs[upper - k]);
            }
            i = lower + kScanBlock;
            j = upper - kScanBlock;
            leftStops = 0;
            rightStops = 0;
        }
        // 2 to 4 while both scans find their next stop in their blocks: the
        // one in the lower block, the other in the upper.
        while (leftStops != 0 && rightStops != 0) {
            const std::ptrdiff_t stop = lower + std::countr_zero(leftStops);
            const std::ptrdiff_t rightStop = upper - std::countr_zero(rightStops);
            Exchange(refs[stop], refs[rightStop]);
            i = stop + 1;
            j = rightStop - 1;
            leftStops &= leftStops - 1;
            rightStops &= rightStops - 1;
        }
        // 2. Past every block with no stop in it.
        while (leftStops == 0) {
            lower += kScanBlock;
            if (upper - lower < kApart) {
                return {lower, j};
            }
            leftStops = Body::LeftStops(refs + lower, pivot);
        }
        i = lower + std::countr_zero(leftStops);
        // 3.
        while (rightStops == 0) {
            upper -= kScanBlock;
            if (upper - lower < kApart) {
                return {i, upper};
            }
            rightStops = Body::RightStops(refs + upper, pivot);
        }
    }
}

// Steps 2 to 5 of a partition from i and j on: by blocks while the scans are
// far apart, then entry by entry.
template <class Body>
[[gnu::always_inline]] inline TScanEnd Scan(THexRef* refs, std::uint16_t pivot, std::ptrdiff_t i,
                                            std::ptrdiff_t j) noexcept
{
    const TScanEnd near = ScanInBlocks<Body>(refs, pivot, i, j);
    return ScanByEntries(refs, pivot, near.I, near.J);
}

// The quicksort of refs[left..right] on one thread, in seven steps:
//   1. i and j start at the ends of the range; the pivot is the address of
//      the middle entry, kept for the whole partition;
//   2. i moves up past every entry whose address is below the pivot;
//   3. j moves down past every entry whose address is above it;
//   4. if i has not passed j, the entries there are exchanged and both move
//      on one place;
//   5. while i has still not passed j, back to step 2;
//   6. left..j is sorted;
//   7. so is i..right.
// Steps 6 and 7 go the smaller range first, by recursion, and the larger by
// the loop.
template <class Body>
void SortRange(THexRef* refs, std::ptrdiff_t left, std::ptrdiff_t right, unsigned depth) noexcept
{
    while (left < right) {
        if (SortedByTree(refs, left, right, depth)) {
            return;
        }
        const std::uint16_t pivot = refs[(left + right) / 2].Address; // 1.
        const auto [i, j] = Scan<Body>(refs, pivot, left, right);     // 2 to 5
        // 6 and 7.
        if (j - left < right - i) {
            if (left < j) {
                SortRange<Body>(refs, left, j, depth);
            }
            left = i;
        } else {
            if (i < right) {
                SortRange<Body>(refs, i, right, depth);
            }
            right = j;
        }
    }
}

// Tells progress, where there is one, that refs[first..last] are placed.
void Placed(TSortProgress* progress, std::ptrdiff_t first, std::ptrdiff_t last) noexcept
{
    if (progress != nullptr) {
        progress->Placed(first, last);
    }
}

// The same quicksort with several threads: a large range is partitioned in
// parallel, and two ranges that are each worth a thread are sorted on
// threads of their own. Every partition makes the exchanges of the scans, so
// the result is that of SortRange.
template <class Body>
void SortRangeInParallel(THexRef* refs, std::ptrdiff_t left, std::ptrdiff_t right, unsigned threads,
                         TParallelPartition& partition, unsigned depth, TSortProgress* progress) noexcept
{
    const auto kWorthAThread = static_cast<std::ptrdiff_t>(ScaledSize(kSortWorthAThread));
    // Whether the last partition split the range well. A poor split made few
    // exchanges, and the next partition, most likely as poor, is left to the
    // scans: partitioning in parallel gains nothing there and costs threads.
    bool evenSplit = true;
    while (left < right) {
        if (right - left < 2 * kWorthAThread) {
            SortRange<Body>(refs, left, right, depth);
            Placed(progress, left, right);
            return;
        }
        if (SortedByTree(refs, left, right, depth)) {
            Placed(progress, left, right);
            return;
        }
        std::ptrdiff_t i = left;
        std::ptrdiff_t j = right;
        const std::uint16_t pivot = refs[(left + right) / 2].Address;
        if (threads > 1 && evenSplit && partition.Takes(left, right)) {
            partition.Partition(refs, left, right, pivot, threads, i, j);
        }
        if (i <= j) {
            const TScanEnd end = Scan<Body>(refs, pivot, i, j);
            i = end.I;
            j = end.J;
        }
        evenSplit = std::min(j - left, right - i) >= (right - left) / 16;
        Placed(progress, j + 1, i - 1); // no later partition takes in the entries between the ranges

        if (j - left >= kWorthAThread && right - i >= kWorthAThread) {
            const std::ptrdiff_t lowerEnd = j;
            const std::ptrdiff_t upperStart = i;
            RunParts(2, [&](unsigned part) {
                if (part == 0) {
                    SortRangeInParallel<Body>(refs, left, lowerEnd, std::max(threads / 2, 1U), partition, depth,
                                              progress);
                } else {
                    SortRangeInParallel<Body>(refs, upperStart, right, threads - threads / 2, partition, depth,
                                              progress);
                }
            });
            return;
        }
        if (j - left < right - i) {
            SortRange<Body>(refs, left, j, depth);
            Placed(progress, left, j);
            left = i;
        } else {
            SortRange<Body>(refs, i, right, depth);
            Placed(progress, i, right);
            right = j;
        }
    }
    Placed(progress, left, right); // one entry, or none
}

} // namespace

TSortProgress::TSortProgress(std::size_t count)
    : count_(count), perBlock_(ScaledSize(kSortProgressBlock)),
      placed_(std::make_unique<std::atomic<std::uint32_t>[]>(count / perBlock_ + 1))
{
}

void TSortProgress::Placed(std::ptrdiff_t first, std::ptrdiff_t last) noexcept
{
    if (first > last) {
        return;
    }
    const auto begin = static_cast<std::size_t>(first);
    const auto end = static_cast<std::size_t>(last) + 1;
    for (std::size_t block = begin / perBlock_; block * perBlock_ < end; ++block) {
        const std::size_t blockBegin = block * perBlock_;
        const std::size_t blockEnd = std::min(blockBegin + perBlock_, count_);
        const auto placed = static_cast<std::uint32_t>(std::min(end, blockEnd) - std::max(begin, blockBegin));
        placed_[block].fetch_add(placed, std::memory_order_release);
    }
}

void TSortProgress::AwaitPlaced(std::size_t first, std::size_t end) const noexcept
{
    for (std::size_t block = first / perBlock_; block * perBlock_ < end; ++block) {
        const std::size_t blockBegin = block * perBlock_;
        const auto whole = static_cast<std::uint32_t>(std::min(blockBegin + perBlock_, count_) - blockBegin);
        // The sort's threads tell no one (see AwaitUntil).
        AwaitUntil([&] { return placed_[block].load(std::memory_order_acquire) == whole; });
    }
}

namespace {

// SortHexRefs with the block scan of Body.
template <class Body>
void SortWith(THexRef* refs, std::size_t count, TSortProgress* progress) noexcept
{
    const auto last = static_cast<std::ptrdiff_t>(count) - 1;
    const unsigned threads = ParallelThreads();
    if (count <= 1 || threads <= 1) {
        if (count > 1) {
            SortRange<Body>(refs, 0, last, TreeQuickSortDepth(count));
        }
        Placed(progress, 0, last);
        return;
    }
    TParallelPartition partition(count);
    SortRangeInParallel<Body>(refs, 0, last, threads, partition, TreeQuickSortDepth(count), progress);
}

} // namespace

void SortHexRefs(THexRef* refs, std::size_t count, TSortProgress* progress) noexcept
{
    if (blockScanSetting.load(std::memory_order_relaxed) == TBlockScan::Portable) {
        SortWith<TPortableScan>(refs, count, progress);
    } else {
        SortWith<TBuiltScan>(refs, count, progress);
    }
}

void SetBlockScan(TBlockScan body) noexcept
{
    blockScanSetting.store(body, std::memory_order_relaxed);
}

} // namespace tavrolin
