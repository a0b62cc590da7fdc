// SPDX-License-Identifier: MIT
#include "sorting/QuickSort.h"

#include "sorting/Parallel.h"
#include "sorting/ParallelPartition.h"
#include "sorting/PartitionTree.h"

#include <algorithm>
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

// Steps 2 to 5 of a partition (see SortRange), from i and j on: the ends of
// the range, or just past the exchanges a parallel partition has made.
[[gnu::always_inline]] inline TScanEnd Scan(THexRef* refs, std::uint16_t pivot, std::ptrdiff_t i,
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
            std::swap(refs[i], refs[j]);
            ++i;
            --j;
        }
    }
    return {i, j};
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
void SortRange(THexRef* refs, std::ptrdiff_t left, std::ptrdiff_t right, unsigned depth) noexcept
{
    while (left < right) {
        if (SortedByTree(refs, left, right, depth)) {
            return;
        }
        const std::uint16_t pivot = refs[(left + right) / 2].Address; // 1.
        const auto [i, j] = Scan(refs, pivot, left, right);           // 2 to 5
        // 6 and 7.
        if (j - left < right - i) {
            if (left < j) {
                SortRange(refs, left, j, depth);
            }
            left = i;
        } else {
            if (i < right) {
                SortRange(refs, i, right, depth);
            }
            right = j;
        }
    }
}

// The same quicksort with several threads: a large range is partitioned in
// parallel, and two ranges that are each worth a thread are sorted on
// threads of their own. Every partition makes the exchanges of the scans, so
// the result is that of SortRange.
void SortRangeInParallel(THexRef* refs, std::ptrdiff_t left, std::ptrdiff_t right, unsigned threads,
                         TParallelPartition& partition, unsigned depth) noexcept
{
    const auto kWorthAThread = static_cast<std::ptrdiff_t>(ScaledSize(std::size_t{1} << 16));
    // Whether the last partition split the range well. A poor split made few
    // exchanges, and the next partition, most likely as poor, is left to the
    // scans: partitioning in parallel gains nothing there and costs threads.
    bool evenSplit = true;
    while (left < right) {
        if (threads <= 1) {
            SortRange(refs, left, right, depth);
            return;
        }
        if (SortedByTree(refs, left, right, depth)) {
            return;
        }
        std::ptrdiff_t i = left;
        std::ptrdiff_t j = right;
        const std::uint16_t pivot = refs[(left + right) / 2].Address;
        if (evenSplit && partition.Takes(left, right)) {
            partition.Partition(refs, left, right, pivot, threads, i, j);
        }
        if (i <= j) {
            const TScanEnd end = Scan(refs, pivot, i, j);
            i = end.I;
            j = end.J;
        }
        evenSplit = std::min(j - left, right - i) >= (right - left) / 16;

        if (j - left >= kWorthAThread && right - i >= kWorthAThread) {
            const std::ptrdiff_t lowerEnd = j;
            const std::ptrdiff_t upperStart = i;
            RunParts(2, [&](unsigned part) {
                if (part == 0) {
                    SortRangeInParallel(refs, left, lowerEnd, threads / 2, partition, depth);
                } else {
                    SortRangeInParallel(refs, upperStart, right, threads - threads / 2, partition, depth);
                }
            });
            return;
        }
        if (j - left < right - i) {
            SortRange(refs, left, j, depth);
            left = i;
        } else {
            SortRange(refs, i, right, depth);
            right = j;
        }
    }
}

} // namespace

void SortHexRefs(THexRef* refs, std::size_t count) noexcept
{
    if (count <= 1) {
        return;
    }
    const auto last = static_cast<std::ptrdiff_t>(count) - 1;
    const unsigned depth = TreeQuickSortDepth(count);
    const unsigned threads = ParallelThreads();
    if (threads <= 1) {
        SortRange(refs, 0, last, depth);
        return;
    }
    TParallelPartition partition(count);
    SortRangeInParallel(refs, 0, last, threads, partition, depth);
}

} // namespace tavrolin
