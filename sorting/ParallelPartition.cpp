// SPDX-License-Identifier: MIT
#include "sorting/ParallelPartition.h"

#include "runtime/Parallel.h"
#include "runtime/Sizes.h"

#include <algorithm>
#include <bit>
#include <new>
#include <utility>
#include <vector>

namespace tavrolin {

namespace {

constexpr std::size_t kWord = 64;

// The place of the n-th set bit (counting from 0) of bits, given how many
// are set before each word; there must be more than n.
std::size_t Select(const std::uint64_t* bits, const std::uint32_t* before, std::size_t words, std::size_t n) noexcept
{
    const std::size_t word =
        static_cast<std::size_t>(std::upper_bound(before, before + words, static_cast<std::uint32_t>(n)) - before) - 1;
    std::uint64_t w = bits[word];
    for (std::size_t skip = n - before[word]; skip > 0; --skip) {
        w &= w - 1;
    }
    return word * kWord + static_cast<std::size_t>(std::countr_zero(w));
}

// The next set bit after place at, and the last one before it; there must be one.
std::size_t NextSet(const std::uint64_t* bits, std::size_t at) noexcept
{
    std::size_t word = (at + 1) / kWord;
    std::uint64_t w = (at + 1) % kWord == 0 ? bits[word] : bits[word] & (~std::uint64_t{0} << ((at + 1) % kWord));
    while (w == 0) {
        w = bits[++word];
    }
    return word * kWord + static_cast<std::size_t>(std::countr_zero(w));
}

std::size_t PreviousSet(const std::uint64_t* bits, std::size_t at) noexcept
{
    std::size_t word = at / kWord;
    std::uint64_t w = at % kWord == 0 ? 0 : bits[word] & (~std::uint64_t{0} >> (kWord - at % kWord));
    while (w == 0) {
        w = bits[--word];
    }
    return word * kWord + kWord - 1 - static_cast<std::size_t>(std::countl_zero(w));
}

} // namespace

TParallelPartition::TParallelPartition(std::size_t count) noexcept
    : enabled_(count >= ScaledSize(kParallelPartitionSize))
{
}

bool TParallelPartition::Takes(std::ptrdiff_t left, std::ptrdiff_t right) const noexcept
{
    return enabled_ && right - left >= static_cast<std::ptrdiff_t>(ScaledSize(kParallelPartitionSize));
}

// The scan from the left stops at each place whose address is not below the
// pivot, in order; the scan from the right at each place whose address is
// not above it, from the end; and the k-th stops of the two are exchanged as
// long as the left one lies before the right one. Until the scans meet,
// every place they read still holds what it held at the start, so the stops
// can all be found first and the exchanges made afterwards, in parallel
// (they touch distinct places). The steps, the first and last done by every
// thread on a part of the range of its own:
//   1. mark the stops of each scan, a bit a place, and count them a word of
//      64 places at a time, each part on whole words;
//   2. sums of the counts: how many stops come before each word;
//   3. find how many exchanges the sequential scans would make;
//   4. make them in parallel, each part from its first pair of stops on.
// The scans then finish from just past the last exchange, exactly as they
// would have gone on.
void TParallelPartition::Partition(THexRef* refs, std::ptrdiff_t left, std::ptrdiff_t right, std::uint16_t pivot,
                                   unsigned threads, std::ptrdiff_t& i, std::ptrdiff_t& j) noexcept
{
    const unsigned parts = threads;
    const auto size = static_cast<std::size_t>(right - left + 1);
    const std::size_t words = (size + kWord - 1) / kWord;
    THexRef* const range = refs + left;
    // For each place of the range, a bit: whether the scan from the left
    // stops there, and whether the scan from the right does; for each word
    // of 64 places, how many stops of each come before it. A range's own,
    // as partitions of disjoint ranges may run at once; without the memory
    // for them, the scans do all.
    std::vector<std::uint64_t> leftMarks;
    std::vector<std::uint64_t> rightMarks;
    std::vector<std::uint32_t> leftBefore;
    std::vector<std::uint32_t> rightBefore;
    try {
        leftMarks.resize(words);
        rightMarks.resize(words);
        leftBefore.resize(words + 1);
        rightBefore.resize(words + 1);
    } catch (const std::bad_alloc&) {
        return;
    }

    // 1. Mark and count, each part on whole words.
    RunParts(parts, [&](unsigned part) {
        const std::size_t end = words * (part + 1) / parts;
        for (std::size_t word = words * part / parts; word < end; ++word) {
            std::uint64_t notBelow = 0;
            std::uint64_t notAbove = 0;
            const std::size_t first = word * kWord;
            const std::size_t last = std::min(size, first + kWord);
            for (std::size_t k = first; k < last; ++k) {
                const int order = CompareAddresses(range[k].Address, pivot);
                notBelow |= std::uint64_t{order >= 0} << (k - first);
                notAbove |= std::uint64_t{order <= 0} << (k - first);
            }
            leftMarks[word] = notBelow;
            rightMarks[word] = notAbove;
            leftBefore[word + 1] = static_cast<std::uint32_t>(std::popcount(notBelow));
            rightBefore[word + 1] = static_cast<std::uint32_t>(std::popcount(notAbove));
        }
    });
    // 2. Sums.
    leftBefore[0] = 0;
    rightBefore[0] = 0;
    for (std::size_t word = 0; word < words; ++word) {
        leftBefore[word + 1] += leftBefore[word];
        rightBefore[word + 1] += rightBefore[word];
    }
    // 3. How many exchanges the sequential scans would make: the stops from
    // the left rise and those from the right fall, so the pairs in order
    // qualify and then no more.
    const std::uint64_t* const leftBits = leftMarks.data();
    const std::uint64_t* const rightBits = rightMarks.data();
    const std::size_t leftCount = leftBefore[words];
    const std::size_t rightCount = rightBefore[words];
    const auto leftStop = [&](std::size_t k) { return Select(leftBits, leftBefore.data(), words, k); };
    // The k-th stop from the right, counting from 0.
    const auto rightStop = [&](std::size_t k) {
        return Select(rightBits, rightBefore.data(), words, rightCount - 1 - k);
    };
    std::size_t low = 0;
    std::size_t high = std::min(leftCount, rightCount);
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (leftStop(middle) < rightStop(middle)) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    const std::size_t exchanges = low;
    if (exchanges == 0) {
        return; // i and j stay at the ends; the scans do all
    }
    // 4. Make them in parallel.
    RunParts(parts, [&](unsigned part) {
        const std::size_t begin = exchanges * part / parts;
        const std::size_t end = exchanges * (part + 1) / parts;
        if (begin == end) {
            return;
        }
        std::size_t l = leftStop(begin);
        std::size_t r = rightStop(begin);
        for (std::size_t k = begin;;) {
            std::swap(range[l], range[r]);
            if (++k == end) {
                break;
            }
            l = NextSet(leftBits, l);
            r = PreviousSet(rightBits, r);
        }
    });
    i = left + static_cast<std::ptrdiff_t>(leftStop(exchanges - 1)) + 1;
    j = left + static_cast<std::ptrdiff_t>(rightStop(exchanges - 1)) - 1;
}

} // namespace tavrolin
