// SPDX-License-Identifier: MIT
// The block scan's bodies against the order of the records: every body this
// build holds, for every pivot and every address of a set where an order of
// 16-bit numbers can go wrong (the ends of a byte, of each half of the range,
// where the signed and the unsigned order differ), in every place of a
// block, for the scans from both ends. And the lowest and highest addresses
// the partition tree keeps, taken with plain min and max, are those of the
// same order.

#include "sorting/BlockScan.h"
#include "sorting/HexRef.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

using tavrolin::CompareAddresses;
using tavrolin::CompareHexValues;
using tavrolin::THexRef;
using tavrolin::THexValue;
using tavrolin::blockscan::kBlock;

namespace {

constexpr std::uint16_t kAddresses[] = {0x0000, 0x0001, 0x007F, 0x0080, 0x00FF, 0x0100, 0x1234, 0x7F80, 0x7FFE, 0x7FFF,
                                        0x8000, 0x8001, 0x80FF, 0xA5A5, 0xFF00, 0xFF7F, 0xFF80, 0xFFFE, 0xFFFF};
constexpr std::size_t kCount = std::size(kAddresses);

struct TBody {
    const char* Name;
    std::uint32_t (*LeftStops)(const THexRef* first, std::uint16_t pivot) noexcept;
    std::uint32_t (*RightStops)(const THexRef* last, std::uint16_t pivot) noexcept;
};

// The portable body, and the one the quicksort runs: SSE2 on x86-64, NEON on
// 64-bit ARM, the portable one again elsewhere.
const TBody kBodies[] = {
    {"portable", tavrolin::blockscan::portable::LeftStops, tavrolin::blockscan::portable::RightStops},
    {"built", tavrolin::blockscan::built::LeftStops, tavrolin::blockscan::built::RightStops},
};

// The order of two records with these addresses, record type, count and data
// unlike.
int RecordOrder(std::uint16_t a, std::uint16_t b)
{
    return CompareHexValues(THexValue{0x00, 0x10, a, "00", 0xFF}, THexValue{0x04, 0x02, b, {}, 0x00});
}

TEST(BlockScan, CompareAddressesIsTheOrderOfTheRecords)
{
    for (const std::uint16_t a : kAddresses) {
        for (const std::uint16_t b : kAddresses) {
            EXPECT_EQ(CompareAddresses(a, b), RecordOrder(a, b)) << std::hex << a << " against " << b;
        }
    }
}

// Bit k of a mask of stops, from the order of the records: not below the
// pivot for the scan from the left, not above it for the one from the right.
std::uint32_t ExpectedStops(const std::vector<std::uint16_t>& addresses, std::uint16_t pivot, bool fromLeft)
{
    std::uint32_t stops = 0;
    for (std::size_t k = 0; k < addresses.size(); ++k) {
        const int order = RecordOrder(addresses[fromLeft ? k : addresses.size() - 1 - k], pivot);
        stops |= static_cast<std::uint32_t>(fromLeft ? order >= 0 : order <= 0) << k;
    }
    return stops;
}

// Each address in each place of the block in turn, the block's entries
// rotating through the set, with pivots from the same set. The fields beside
// the address are set, which a body must not mistake for it; the block
// starts both on and off a 16-byte boundary, and fills its array to the end,
// so that a read outside it is one outside the array.
TEST(BlockScan, EveryBodyStopsWhereTheOrderOfTheRecordsSays)
{
    for (const TBody& body : kBodies) {
        for (const std::size_t offset : {0U, 1U}) {
            std::vector<THexRef> refs(offset + kBlock);
            THexRef* const block = refs.data() + offset;
            for (std::size_t shift = 0; shift < kCount; ++shift) {
                std::vector<std::uint16_t> addresses(kBlock);
                for (std::size_t k = 0; k < addresses.size(); ++k) {
                    addresses[k] = kAddresses[(k + shift) % kCount];
                    block[k] = {~static_cast<std::uint32_t>(k), addresses[k], 0xFF,
                                static_cast<std::uint8_t>(0x80 | k)};
                }
                for (const std::uint16_t pivot : kAddresses) {
                    EXPECT_EQ(body.LeftStops(block, pivot), ExpectedStops(addresses, pivot, true))
                        << body.Name << " from the left, pivot " << std::hex << pivot << ", shift " << shift;
                    EXPECT_EQ(body.RightStops(block + kBlock - 1, pivot), ExpectedStops(addresses, pivot, false))
                        << body.Name << " from the right, pivot " << std::hex << pivot << ", shift " << shift;
                }
            }
        }
    }
}

// The partition tree keeps the lowest and the highest address of each block
// with std::min and std::max, starting from 0xFFFF and 0.
TEST(BlockScan, MinAndMaxOfAddressesAreTheLowestAndHighestInTheOrder)
{
    for (const std::uint16_t a : kAddresses) {
        EXPECT_LE(CompareAddresses(a, 0xFFFF), 0) << std::hex << a;
        EXPECT_GE(CompareAddresses(a, 0x0000), 0) << std::hex << a;
        for (const std::uint16_t b : kAddresses) {
            const std::uint16_t low = std::min(a, b);
            const std::uint16_t high = std::max(a, b);
            EXPECT_TRUE((low == a && high == b) || (low == b && high == a)) << std::hex << a << " and " << b;
            EXPECT_LE(CompareAddresses(low, high), 0) << std::hex << a << " and " << b;
            EXPECT_EQ(CompareAddresses(low, high) == 0, a == b) << std::hex << a << " and " << b;
        }
    }
}

} // namespace
