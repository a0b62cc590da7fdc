// SPDX-License-Identifier: MIT
#pragma once

// McIlroy's adversary ("A Killer Adversary for Quicksort", 1999) for the
// middle-pivot quicksort that orders the records: the order of addresses on
// which nearly every partition splits off one or two records, so that the
// plain scans take time quadratic in the size. The adversary runs the
// quicksort itself with a comparison that decides the values as it goes:
// every entry starts as "gas", above every value given so far; when two gas
// entries meet, the one that looks like the pivot is frozen to the next
// smallest value. The values frozen are consistent with every comparison
// made, so the quicksort run on the result makes the same comparisons again.

#include <bit>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <utility>
#include <vector>

namespace hexinputs {

namespace detail {

class TAdversary {
public:
    explicit TAdversary(std::size_t count)
        : value_(count, kGas), list_(count), place_(count), solid_((count + 63) / 64, 0)
    {
        std::iota(list_.begin(), list_.end(), std::uint32_t{0});
        std::iota(place_.begin(), place_.end(), std::uint32_t{0});
    }

    std::vector<unsigned> Run()
    {
        if (!list_.empty()) {
            Sort(0, static_cast<std::ptrdiff_t>(list_.size()) - 1);
        }
        // Entries still gas were only ever found above frozen ones: any
        // distinct values above those keep every comparison as it was.
        for (unsigned& value : value_) {
            if (value == kGas) {
                value = frozen_++;
            }
        }
        return std::move(value_);
    }

private:
    static constexpr unsigned kGas = ~0U;

    [[nodiscard]] bool IsGas(std::uint32_t entry) const { return value_[entry] == kGas; }

    void Freeze(std::uint32_t entry)
    {
        value_[entry] = frozen_++;
        solid_[place_[entry] / 64] |= std::uint64_t{1} << (place_[entry] % 64);
    }

    int Compare(std::uint32_t x, std::uint32_t y)
    {
        if (IsGas(x) && IsGas(y)) {
            Freeze(x == candidate_ ? x : y);
        }
        if (IsGas(x)) {
            candidate_ = x;
        } else if (IsGas(y)) {
            candidate_ = y;
        }
        return value_[x] < value_[y] ? -1 : (value_[x] > value_[y] ? 1 : 0);
    }

    [[nodiscard]] std::uint32_t At(std::ptrdiff_t place) const { return list_[static_cast<std::size_t>(place)]; }

    void Exchange(std::ptrdiff_t i, std::ptrdiff_t j)
    {
        const std::uint32_t a = At(i);
        const std::uint32_t b = At(j);
        if (IsGas(a) != IsGas(b)) {
            solid_[static_cast<std::size_t>(i) / 64] ^= std::uint64_t{1} << (i % 64);
            solid_[static_cast<std::size_t>(j) / 64] ^= std::uint64_t{1} << (j % 64);
        }
        std::swap(list_[static_cast<std::size_t>(i)], list_[static_cast<std::size_t>(j)]);
        std::swap(place_[a], place_[b]);
    }

    // The last place at or before place holding a frozen entry, -1 if none.
    [[nodiscard]] std::ptrdiff_t PreviousSolid(std::ptrdiff_t place) const
    {
        auto word = static_cast<std::size_t>(place) / 64;
        std::uint64_t bits = solid_[word] & (~std::uint64_t{0} >> (63 - place % 64));
        while (bits == 0) {
            if (word == 0) {
                return -1;
            }
            bits = solid_[--word];
        }
        return static_cast<std::ptrdiff_t>(word * 64 + 63) - std::countl_zero(bits);
    }

    // The quicksort's steps: the middle entry's value is the pivot, the scans
    // stop at entries not below and not above it, the left range is sorted by
    // recursion and the right one by the loop.
    void Sort(std::ptrdiff_t left, std::ptrdiff_t right)
    {
        do {
            std::ptrdiff_t i = left;
            std::ptrdiff_t j = right;
            const std::uint32_t pivot = At((left + right) / 2);
            do {
                while (Compare(At(i), pivot) < 0) {
                    ++i;
                }
                for (;;) {
                    // Once the pivot is frozen, the scan from the right passes
                    // every gas entry, the last of them the candidate: a run of
                    // them is passed at once.
                    if (!IsGas(pivot) && IsGas(At(j))) {
                        const std::ptrdiff_t solid = PreviousSolid(j);
                        candidate_ = At(solid + 1);
                        j = solid;
                    }
                    if (Compare(At(j), pivot) <= 0) {
                        break;
                    }
                    --j;
                }
                if (i <= j) {
                    Exchange(i, j);
                    ++i;
                    --j;
                }
            } while (i <= j);
            if (left < j) {
                Sort(left, j);
            }
            left = i;
        } while (left < right);
    }

    std::vector<unsigned> value_;      // by entry, which is its place in the input
    std::vector<std::uint32_t> list_;  // the entry at each place
    std::vector<std::uint32_t> place_; // the place of each entry
    std::vector<std::uint64_t> solid_; // a bit for each place: its entry is frozen
    unsigned frozen_ = 0;
    std::uint32_t candidate_ = 0;
};

} // namespace detail

// The values 0 .. count - 1, each once, in the adversary's order.
inline std::vector<unsigned> MiddlePivotAdversary(std::size_t count)
{
    return detail::TAdversary(count).Run();
}

} // namespace hexinputs
