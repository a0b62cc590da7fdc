// SPDX-License-Identifier: MIT
#pragma once

// The quicksort's partitions for ranges whose splits have been poor.
//
// A partition's exchanges are fixed by the addresses alone: the scan from the
// left stops at each entry whose address is not below the pivot, the scan
// from the right at each entry whose address is not above it, and the k-th
// stops of the two are exchanged as long as they have not crossed. Where a
// split is poor the scans pass over nearly the whole range for a handful of
// exchanges, and a file can be made (McIlroy's adversary) on which nearly
// every split is: the plain scans then take time quadratic in the size.
//
// TreeQuickSort sorts a range with the very same exchanges, but finds each
// stop through a tree that holds the lowest and highest address of every
// block of entries and of every run of blocks, and keeps the tree up to date
// as the exchanges go. A partition then costs its exchanges, plus one, times
// log n, rather than the length of its range; as a partition makes at most
// about as many exchanges as its smaller side holds entries, the whole range
// sorts in O(n log^2 n) however the splits fall.

#include "sorting/HexRef.h"

#include <cstddef>

namespace tavrolin {

// Sorts refs[left..right] exactly as the quicksort's scans would, the smaller
// side of each partition first so that the recursion stays within log2 of the
// size. False, with refs untouched, when there is no memory for the tree.
[[nodiscard]] bool TreeQuickSort(THexRef* refs, std::ptrdiff_t left, std::ptrdiff_t right) noexcept;

// The depth of partitions, counted from the whole list, at which the
// quicksort turns a range over to TreeQuickSort: by default twice log2 of the
// number of entries sorted, which ordinary files reach only in small ranges,
// if at all.
//
// The one setting for tests and fuzzing: SetTreeQuickSortDepth(d) makes it d
// for every sort begun after it (0: every range goes to the tree at once);
// kDefaultTreeQuickSortDepth puts the default back. The result is the same at
// every depth; only the time differs.
inline constexpr unsigned kDefaultTreeQuickSortDepth = ~0U;
void SetTreeQuickSortDepth(unsigned depth) noexcept;
[[nodiscard]] unsigned TreeQuickSortDepth(std::size_t count) noexcept;

} // namespace tavrolin
