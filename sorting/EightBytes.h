// SPDX-License-Identifier: MIT
#pragma once

// Eight characters looked at as one 64-bit number, the first in the lowest
// byte on every machine, for the reading and writing of lines that goes
// eight characters at a time.

#include <bit>
#include <cstdint>
#include <cstring>

namespace tavrolin {

inline constexpr std::uint64_t kEachByte = 0x0101010101010101;
inline constexpr std::uint64_t kHighBits = kEachByte * 0x80;

// The eight characters from at, the first in the lowest byte.
[[nodiscard]] inline std::uint64_t LoadEight(const char* at) noexcept
{
    std::uint64_t value = 0;
    std::memcpy(&value, at, sizeof value);
    if constexpr (std::endian::native == std::endian::big) {
        value = __builtin_bswap64(value);
    }
    return value;
}

// Writes eight characters read by LoadEight back at at.
inline void StoreEight(char* at, std::uint64_t value) noexcept
{
    if constexpr (std::endian::native == std::endian::big) {
        value = __builtin_bswap64(value);
    }
    std::memcpy(at, &value, sizeof value);
}

// The high bit of each byte of x that equals c; exact, since no sum carries
// from one byte into the next.
[[nodiscard]] constexpr std::uint64_t BytesEqualTo(std::uint64_t x, char c) noexcept
{
    const std::uint64_t t = x ^ (kEachByte * static_cast<unsigned char>(c));
    return ~(((t & kEachByte * 0x7F) + kEachByte * 0x7F) | t) & kHighBits;
}

// The high bit of each byte of x that lies in low..high, for an x whose
// bytes are all below 0x80 (so that no sum carries into the next byte).
[[nodiscard]] constexpr std::uint64_t BytesInRange(std::uint64_t x, unsigned low, unsigned high) noexcept
{
    const std::uint64_t atLeastLow = x + kEachByte * (0x80 - low);
    const std::uint64_t aboveHigh = x + kEachByte * (0x7F - high);
    return atLeastLow & ~aboveHigh & kHighBits;
}

} // namespace tavrolin
