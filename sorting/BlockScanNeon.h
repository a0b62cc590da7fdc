// SPDX-License-Identifier: MIT
#pragma once

// The block scan eight addresses at a time with NEON (Advanced SIMD), which
// every 64-bit ARM processor has (see sorting/BlockScan.h).

#include "sorting/BlockScan.h"

#include <cstddef>

#include <arm_neon.h>

namespace tavrolin::blockscan::neon {

static_assert(kBlock == 4 * 8); // four runs of Addresses8

// The addresses of block[0 .. 7], one in each 16-bit lane, in that order: an
// entry is four 16-bit words, and the load that parts every fourth word into
// a register of its own puts the third, the address, into val[2].
inline uint16x8_t Addresses8(const THexRef* block) noexcept
{
    static_assert(sizeof(THexRef) == 8 && offsetof(THexRef, Address) == 4);
    return vld4q_u16(reinterpret_cast<const std::uint16_t*>(block)).val[2];
}

// One bit of each lane's result (all ones or zero), weighted by the lane's
// place: added across the lanes, they make eight bits of a mask.
inline std::uint32_t Mask8(uint16x8_t stops, uint16x8_t weights) noexcept
{
    return vaddvq_u16(vandq_u16(stops, weights));
}

// NEON compares unsigned 16-bit numbers as they are: CompareAddresses' order
// with no change of sign.
inline std::uint32_t LeftStops(const THexRef* first, std::uint16_t pivot) noexcept
{
    constexpr std::uint16_t kWeights[8] = {1, 2, 4, 8, 16, 32, 64, 128}; // lane k is first[k]
    const uint16x8_t weights = vld1q_u16(kWeights);
    const uint16x8_t bound = vdupq_n_u16(pivot);
    std::uint32_t stops = 0;
    for (int run = 0; run < 4; ++run) {
        stops |= Mask8(vcgeq_u16(Addresses8(first + 8 * run), bound), weights) << 8 * run;
    }
    return stops;
}

inline std::uint32_t RightStops(const THexRef* last, std::uint16_t pivot) noexcept
{
    constexpr std::uint16_t kWeights[8] = {128, 64, 32, 16, 8, 4, 2, 1}; // lane k is last[k - 7]
    const uint16x8_t weights = vld1q_u16(kWeights);
    const uint16x8_t bound = vdupq_n_u16(pivot);
    std::uint32_t stops = 0;
    for (int run = 0; run < 4; ++run) {
        stops |= Mask8(vcleq_u16(Addresses8(last - 8 * run - 7), bound), weights) << 8 * run;
    }
    return stops;
}

} // namespace tavrolin::blockscan::neon
