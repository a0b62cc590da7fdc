// SPDX-License-Identifier: MIT
#pragma once

// The block scan sixteen addresses at a time with SSE2, which every x86-64
// processor has (see sorting/BlockScan.h).

#include "sorting/BlockScan.h"

#include <cstddef>

#include <emmintrin.h>

namespace tavrolin::blockscan::sse2 {

static_assert(kBlock == 2 * 16); // two runs of Stops16

// Which scan stops are found for.
enum class TScanFrom { Left, Right };

// The stops among 16 entries, sixteen addresses compared at once. Bit k is
// set where block[k] is a stop of the scan from the left (its address not
// below the pivot), or where block[15 - k] is one of the scan from the right
// (not above it), so that in both the scan meets the stop of the lowest bit
// first. The comparison is CompareAddresses', of unsigned numbers; SSE2
// compares 16-bit numbers as signed ones only, so both sides are taken less
// 0x8000 first, which keeps their unsigned order.
inline std::uint32_t Stops16(const THexRef* block, std::uint16_t pivot, TScanFrom scan) noexcept
{
    static_assert(sizeof(THexRef) == 8 && offsetof(THexRef, Address) == 4);
    const bool reversed = scan == TScanFrom::Right;
    const auto* const in = reinterpret_cast<const __m128i*>(block);
    // The addresses of block[4q .. 4q + 3], less 0x8000, one in each 32-bit
    // lane: the second word of each entry, whose high half is the record
    // type and padding. From block[4q + 3] down when reversed.
    const auto four = [&](int q) {
        const __m128 pair0 = _mm_castsi128_ps(_mm_loadu_si128(in + 2 * q));
        const __m128 pair1 = _mm_castsi128_ps(_mm_loadu_si128(in + 2 * q + 1));
        const __m128 words = reversed ? _mm_shuffle_ps(pair1, pair0, _MM_SHUFFLE(1, 3, 1, 3))
                                      : _mm_shuffle_ps(pair0, pair1, _MM_SHUFFLE(3, 1, 3, 1));
        return _mm_sub_epi32(_mm_and_si128(_mm_castps_si128(words), _mm_set1_epi32(0xFFFF)), _mm_set1_epi32(0x8000));
    };
    // All sixteen in 16-bit lanes, in the order of the bits; they lie within
    // -0x8000 .. 0x7FFF, so the signed packing changes none.
    const __m128i low = reversed ? _mm_packs_epi32(four(3), four(2)) : _mm_packs_epi32(four(0), four(1));
    const __m128i high = reversed ? _mm_packs_epi32(four(1), four(0)) : _mm_packs_epi32(four(2), four(3));
    const __m128i bound = _mm_set1_epi16(static_cast<short>(pivot ^ 0x8000U));
    // The entries the scan passes: below the pivot for the one from the
    // left, above it for the one from the right; all ones in their lanes.
    const __m128i passedLow = reversed ? _mm_cmpgt_epi16(low, bound) : _mm_cmpgt_epi16(bound, low);
    const __m128i passedHigh = reversed ? _mm_cmpgt_epi16(high, bound) : _mm_cmpgt_epi16(bound, high);
    const auto passed = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_packs_epi16(passedLow, passedHigh)));
    return ~passed & 0xFFFFU;
}

inline std::uint32_t LeftStops(const THexRef* first, std::uint16_t pivot) noexcept
{
    return Stops16(first, pivot, TScanFrom::Left) | Stops16(first + 16, pivot, TScanFrom::Left) << 16;
}

inline std::uint32_t RightStops(const THexRef* last, std::uint16_t pivot) noexcept
{
    return Stops16(last - 15, pivot, TScanFrom::Right) | Stops16(last - 31, pivot, TScanFrom::Right) << 16;
}

} // namespace tavrolin::blockscan::sse2
