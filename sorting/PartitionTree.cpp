// SPDX-License-Identifier: MIT
#include "sorting/PartitionTree.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <new>
#include <utility>
#include <vector>

namespace tavrolin {

namespace {

std::atomic<unsigned> treeDepthSetting{kDefaultTreeQuickSortDepth};

// The tree over refs[base..last]. Entries are taken in blocks of kBlock, each
// a leaf of a complete binary tree stored in an array: node 1 is the root,
// node k has the children 2k and 2k + 1, and leaf b is node leaves_ + b. Each
// node holds the lowest and the highest address in the blocks under it (the
// order of CompareAddresses is that of the numbers, so plain min and max give
// them).
//
// A search for the next stop from a place reads the entries of the place's
// own block directly, then asks the tree for the first later block that
// holds a stop, then reads that block. The tree is consulted only for blocks
// that lie wholly between the place and the end of the search, and those are
// the only blocks whose figures must be exact:
//   - at the start of a partition every block wholly inside its range holds
//     the figures of its entries (the partition keeps that true for its own
//     range when it ends, and the ranges after it lie inside it);
//   - during a partition the entries between the two scans are untouched, so
//     the blocks wholly between them are exact, whatever an exchange behind
//     the scans has changed;
//   - every inner node holds the lowest and highest of its children's
//     figures, so that no node misses a stop in an exact block beneath it.
// Figures of blocks that straddle an end of a range may be out of date; the
// searches read such blocks entry by entry and never trust their figures.
class TPartitionTree {
public:
    TPartitionTree(THexRef* refs, std::ptrdiff_t base, std::ptrdiff_t last)
        : refs_(refs), base_(base), last_(last), blocks_(static_cast<std::size_t>(last - base) / kBlock + 1),
          leaves_(std::bit_ceil(blocks_)), lowest_(2 * leaves_, 0xFFFF), highest_(2 * leaves_, 0)
    {
        RefreshBlocks(0, blocks_ - 1);
    }

    // The quicksort on refs[left..right], a range inside the tree's.
    void Sort(std::ptrdiff_t left, std::ptrdiff_t right) noexcept
    {
        while (left < right) {
            std::ptrdiff_t i = left;
            std::ptrdiff_t j = right;
            Partition(left, right, i, j);
            if (j - left < right - i) {
                if (left < j) {
                    Sort(left, j);
                }
                left = i;
            } else {
                if (i < right) {
                    Sort(i, right);
                }
                right = j;
            }
        }
    }

private:
    static constexpr std::size_t kBlockBits = 4;
    static constexpr std::size_t kBlock = std::size_t{1} << kBlockBits;
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    [[nodiscard]] std::size_t BlockOf(std::ptrdiff_t place) const noexcept
    {
        return static_cast<std::size_t>(place - base_) >> kBlockBits;
    }
    [[nodiscard]] std::ptrdiff_t BlockStart(std::size_t block) const noexcept
    {
        return base_ + static_cast<std::ptrdiff_t>(block << kBlockBits);
    }
    [[nodiscard]] std::ptrdiff_t BlockEnd(std::size_t block) const noexcept
    {
        return std::min(BlockStart(block + 1) - 1, last_);
    }

    // The scans of one partition, sub-steps and all, with the stops found
    // through the tree: i and j come back where the scans leave them.
    void Partition(std::ptrdiff_t left, std::ptrdiff_t right, std::ptrdiff_t& i, std::ptrdiff_t& j) noexcept
    {
        const std::uint16_t pivot = refs_[(left + right) / 2].Address;
        // The blocks wholly inside the range hold their figures again when the
        // partition ends: each as soon as the exchanges have moved on past
        // it, or, after many exchanges, all of them at once.
        const std::size_t firstInside = BlockOf(left) + (BlockStart(BlockOf(left)) == left ? 0 : 1);
        const std::size_t endInside = BlockOf(right) + (BlockEnd(BlockOf(right)) == right ? 1 : 0);
        const std::size_t fewExchanges = static_cast<std::size_t>(right - left) / 32;
        const auto refresh = [&](std::size_t block) {
            if (block != kNone && block >= firstInside && block < endInside) {
                RefreshBlock(block);
            }
        };
        std::size_t exchanges = 0;
        std::size_t leftBlock = kNone;
        std::size_t rightBlock = kNone;
        while (i <= j) {
            // Between the scans every entry is as it was when the partition
            // began. When the scan from the left finds no stop there, it stops
            // just past them, at the entry that the last exchange put beside
            // them, whose address is not below the pivot; the scan from the
            // right likewise stops just before them.
            i = NextNotBelow(i, j, pivot);
            j = PreviousNotAbove(i, j, pivot);
            if (i <= j) {
                std::swap(refs_[i], refs_[j]);
                if (++exchanges <= fewExchanges) {
                    if (BlockOf(i) != leftBlock) {
                        refresh(leftBlock);
                        leftBlock = BlockOf(i);
                    }
                    if (BlockOf(j) != rightBlock) {
                        refresh(rightBlock);
                        rightBlock = BlockOf(j);
                    }
                }
                ++i;
                --j;
            }
        }
        if (exchanges <= fewExchanges) {
            refresh(leftBlock);
            refresh(rightBlock);
        } else if (firstInside < endInside) {
            RefreshBlocks(firstInside, endInside - 1);
        }
    }

    // The first place in [from, to] whose address is not below pivot, or
    // to + 1 when there is none.
    [[nodiscard]] std::ptrdiff_t NextNotBelow(std::ptrdiff_t from, std::ptrdiff_t to,
                                              std::uint16_t pivot) const noexcept
    {
        const std::size_t lastBlock = BlockOf(to);
        std::size_t block = BlockOf(from);
        std::ptrdiff_t at = from;
        for (;;) {
            for (const std::ptrdiff_t end = std::min(BlockEnd(block), to); at <= end; ++at) {
                if (CompareAddresses(refs_[at].Address, pivot) >= 0) {
                    return at;
                }
            }
            if (block == lastBlock) {
                return to + 1;
            }
            block = block + 1 < lastBlock ? std::min(FirstBlockNotBelow(block + 1, pivot), lastBlock) : lastBlock;
            at = BlockStart(block);
        }
    }

    // The last place in [from, to] whose address is not above pivot, or
    // from - 1 when there is none.
    [[nodiscard]] std::ptrdiff_t PreviousNotAbove(std::ptrdiff_t from, std::ptrdiff_t to,
                                                  std::uint16_t pivot) const noexcept
    {
        if (to < from) {
            return from - 1;
        }
        const std::size_t firstBlock = BlockOf(from);
        std::size_t block = BlockOf(to);
        std::ptrdiff_t at = to;
        for (;;) {
            for (const std::ptrdiff_t start = std::max(BlockStart(block), from); at >= start; --at) {
                if (CompareAddresses(refs_[at].Address, pivot) <= 0) {
                    return at;
                }
            }
            if (block == firstBlock) {
                return from - 1;
            }
            if (block > firstBlock + 1) {
                const std::size_t found = LastBlockNotAbove(block - 1, pivot);
                block = found == kNone || found < firstBlock ? firstBlock : found;
            } else {
                block = firstBlock;
            }
            at = BlockEnd(block);
        }
    }

    // The first block from block on whose highest address is not below
    // pivot, or a number past the last block when there is none.
    [[nodiscard]] std::size_t FirstBlockNotBelow(std::size_t block, std::uint16_t pivot) const noexcept
    {
        std::size_t node = leaves_ + block;
        while (CompareAddresses(highest_[node], pivot) < 0) {
            // On to the subtree just after this node's: climb while the node
            // is a right child, then step to the right.
            while ((node & 1) != 0) {
                node >>= 1;
            }
            if (node == 0) {
                return leaves_;
            }
            ++node;
        }
        while (node < leaves_) {
            node *= 2;
            if (CompareAddresses(highest_[node], pivot) < 0) {
                ++node;
            }
        }
        return node - leaves_;
    }

    // The last block up to block whose lowest address is not above pivot, or
    // kNone when there is none.
    [[nodiscard]] std::size_t LastBlockNotAbove(std::size_t block, std::uint16_t pivot) const noexcept
    {
        std::size_t node = leaves_ + block;
        while (CompareAddresses(lowest_[node], pivot) > 0) {
            // On to the subtree just before this node's.
            while (node > 1 && (node & 1) == 0) {
                node >>= 1;
            }
            if (node == 1) {
                return kNone;
            }
            --node;
        }
        while (node < leaves_) {
            node = 2 * node + 1;
            if (CompareAddresses(lowest_[node], pivot) > 0) {
                --node;
            }
        }
        return node - leaves_;
    }

    // Sets a leaf to the figures of its block's entries; false when they
    // were already those.
    bool RefreshLeaf(std::size_t block) noexcept
    {
        std::uint16_t low = 0xFFFF;
        std::uint16_t high = 0;
        for (std::ptrdiff_t at = BlockStart(block), end = BlockEnd(block); at <= end; ++at) {
            low = std::min(low, refs_[at].Address);
            high = std::max(high, refs_[at].Address);
        }
        const std::size_t node = leaves_ + block;
        if (lowest_[node] == low && highest_[node] == high) {
            return false;
        }
        lowest_[node] = low;
        highest_[node] = high;
        return true;
    }

    // Sets a node to its children's figures; false when it held them already.
    bool RefreshNode(std::size_t node) noexcept
    {
        const std::uint16_t low = std::min(lowest_[2 * node], lowest_[2 * node + 1]);
        const std::uint16_t high = std::max(highest_[2 * node], highest_[2 * node + 1]);
        if (lowest_[node] == low && highest_[node] == high) {
            return false;
        }
        lowest_[node] = low;
        highest_[node] = high;
        return true;
    }

    void RefreshBlock(std::size_t block) noexcept
    {
        if (!RefreshLeaf(block)) {
            return;
        }
        for (std::size_t node = (leaves_ + block) >> 1; node >= 1 && RefreshNode(node); node >>= 1) {
        }
    }

    void RefreshBlocks(std::size_t first, std::size_t last) noexcept
    {
        for (std::size_t block = first; block <= last; ++block) {
            RefreshLeaf(block);
        }
        for (std::size_t low = (leaves_ + first) >> 1, high = (leaves_ + last) >> 1; low >= 1; low >>= 1, high >>= 1) {
            for (std::size_t node = low; node <= high; ++node) {
                RefreshNode(node);
            }
        }
    }

    THexRef* refs_;
    std::ptrdiff_t base_;
    std::ptrdiff_t last_;
    std::size_t blocks_;
    std::size_t leaves_;
    std::vector<std::uint16_t> lowest_;
    std::vector<std::uint16_t> highest_;
};

} // namespace

bool TreeQuickSort(THexRef* refs, std::ptrdiff_t left, std::ptrdiff_t right) noexcept
{
    if (left >= right) {
        return true;
    }
    try {
        TPartitionTree tree(refs, left, right);
        tree.Sort(left, right);
        return true;
    } catch (const std::bad_alloc&) {
        return false;
    }
}

void SetTreeQuickSortDepth(unsigned depth) noexcept
{
    treeDepthSetting.store(depth, std::memory_order_relaxed);
}

unsigned TreeQuickSortDepth(std::size_t count) noexcept
{
    const unsigned setting = treeDepthSetting.load(std::memory_order_relaxed);
    return setting != kDefaultTreeQuickSortDepth ? setting : 2 * static_cast<unsigned>(std::bit_width(count));
}

} // namespace tavrolin
