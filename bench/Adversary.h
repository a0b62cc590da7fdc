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

#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

namespace hexinputs {

namespace detail {

class TAdversary {
public:
    explicit TAdversary(std::size_t count) : value_(count, kGas), list_(count)
    {
        std::iota(list_.begin(), list_.end(), std::uint32_t{0});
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
                value = solid_++;
            }
        }
        return std::move(value_);
    }

private:
    static constexpr unsigned kGas = ~0U;

    int Compare(std::uint32_t x, std::uint32_t y)
    {
        if (value_[x] == kGas && value_[y] == kGas) {
            value_[x == candidate_ ? x : y] = solid_++;
        }
        if (value_[x] == kGas) {
            candidate_ = x;
        } else if (value_[y] == kGas) {
            candidate_ = y;
        }
        return value_[x] < value_[y] ? -1 : (value_[x] > value_[y] ? 1 : 0);
    }

    // The quicksort's steps: the middle entry's value is the pivot, the scans
    // stop at entries not below and not above it, the left range is sorted by
    // recursion and the right one by the loop.
    void Sort(std::ptrdiff_t left, std::ptrdiff_t right)
    {
        do {
            std::ptrdiff_t i = left;
            std::ptrdiff_t j = right;
            const std::uint32_t pivot = list_[static_cast<std::size_t>((left + right) / 2)];
            do {
                while (Compare(list_[static_cast<std::size_t>(i)], pivot) < 0) {
                    ++i;
                }
                while (Compare(list_[static_cast<std::size_t>(j)], pivot) > 0) {
                    --j;
                }
                if (i <= j) {
                    std::swap(list_[static_cast<std::size_t>(i)], list_[static_cast<std::size_t>(j)]);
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

    std::vector<unsigned> value_; // by entry, which is its place in the input
    std::vector<std::uint32_t> list_;
    unsigned solid_ = 0;
    std::uint32_t candidate_ = 0;
};

} // namespace detail

// The values 0 .. count - 1, each once, in the adversary's order. It takes
// time quadratic in count to make: about a second for 65,536.
inline std::vector<unsigned> MiddlePivotAdversary(std::size_t count)
{
    return detail::TAdversary(count).Run();
}

} // namespace hexinputs
