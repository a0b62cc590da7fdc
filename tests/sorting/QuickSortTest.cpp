// SPDX-License-Identifier: MIT
// SortHexRefs against the quicksort written out as plainly as it reads, on
// references whose indexes show every exchange: the order of equal
// addresses must come out the same, entry for entry. The sizes run through
// every length up to a few hundred, so that every way a range ends against
// the blocks the scans read at once is met, and on to ranges long enough
// for the scans to go far by blocks, with addresses over the whole unsigned
// range; each with the build's block scan and with the portable one.

#include "runtime/Parallel.h"
#include "sorting/QuickSort.h"
#include "tests/support/Adversary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

using tavrolin::kBlockScans;
using tavrolin::SetBlockScan;
using tavrolin::SetParallelScale;
using tavrolin::SortHexRefs;
using tavrolin::TBlockScan;
using tavrolin::THexRef;

namespace {

// The middle-pivot quicksort step by step: the pivot is the middle entry's
// address, the scans stop at entries not below and not above it, stops that
// have not crossed are exchanged, then both sides are sorted.
void PlainQuickSort(std::vector<THexRef>& refs, std::ptrdiff_t left, std::ptrdiff_t right)
{
    const auto at = [&refs](std::ptrdiff_t k) -> THexRef& { return refs[static_cast<std::size_t>(k)]; };
    std::ptrdiff_t i = left;
    std::ptrdiff_t j = right;
    const std::uint16_t pivot = at((left + right) / 2).Address;
    while (i <= j) {
        while (at(i).Address < pivot) {
            ++i;
        }
        while (at(j).Address > pivot) {
            --j;
        }
        if (i <= j) {
            std::swap(at(i), at(j));
            ++i;
            --j;
        }
    }
    if (left < j) {
        PlainQuickSort(refs, left, j);
    }
    if (i < right) {
        PlainQuickSort(refs, i, right);
    }
}

struct TShape {
    const char* Name;
    // The address of entry k of count.
    std::uint16_t (*Address)(std::size_t k, std::size_t count, std::mt19937& random);
};

std::uint16_t Low16(std::size_t value)
{
    return static_cast<std::uint16_t>(value & 0xFFFF);
}

const TShape kShapes[] = {
    {"all at one address", [](std::size_t, std::size_t, std::mt19937&) { return std::uint16_t{0x8000}; }},
    {"ascending", [](std::size_t k, std::size_t count, std::mt19937&) { return Low16(k * 0x10000 / count); }},
    {"descending", [](std::size_t k, std::size_t count, std::mt19937&) { return Low16(0xFFFF - k * 0x10000 / count); }},
    {"random over every address", [](std::size_t, std::size_t, std::mt19937& random) { return Low16(random()); }},
    // Where the signed and the unsigned order of 16-bit numbers part.
    {"the ends of both halves",
     [](std::size_t, std::size_t, std::mt19937& random) {
         constexpr std::uint16_t kEnds[] = {0x0000, 0x7FFF, 0x8000, 0xFFFF};
         return kEnds[random() % 4];
     }},
    {"three addresses", [](std::size_t, std::size_t, std::mt19937& random) { return Low16(random() % 3 * 0x7000); }},
    {"runs of one address", [](std::size_t k, std::size_t, std::mt19937&) { return Low16(k / 37 * 0x9E37); }},
    {"one address but a few",
     [](std::size_t, std::size_t, std::mt19937& random) {
         return random() % 50 == 0 ? Low16(random()) : std::uint16_t{0x1234};
     }},
    {"organ pipe",
     [](std::size_t k, std::size_t count, std::mt19937&) { return Low16(std::min(k, count - k) * 0x20000 / count); }},
    {"ascending then random",
     [](std::size_t k, std::size_t count, std::mt19937& random) {
         return k < count / 2 ? Low16(k * 0x10000 / count) : Low16(random());
     }},
};

std::vector<THexRef> Refs(const TShape& shape, std::size_t count, std::mt19937& random)
{
    std::vector<THexRef> refs(count);
    for (std::size_t k = 0; k < count; ++k) {
        refs[k] = {static_cast<std::uint32_t>(k), shape.Address(k, count, random), static_cast<std::uint8_t>(k), 0};
    }
    return refs;
}

// The first place where the two orders differ, or "" when none does.
std::string Difference(const std::vector<THexRef>& engine, const std::vector<THexRef>& plain)
{
    for (std::size_t k = 0; k < plain.size(); ++k) {
        if (engine[k].Index != plain[k].Index || engine[k].Address != plain[k].Address ||
            engine[k].RecType != plain[k].RecType) {
            return "place " + std::to_string(k) + ": index " + std::to_string(engine[k].Index) + ", expected " +
                   std::to_string(plain[k].Index);
        }
    }
    return "";
}

void ExpectThePlainOrder(std::vector<THexRef> refs)
{
    std::vector<THexRef> plain = refs;
    if (!plain.empty()) {
        PlainQuickSort(plain, 0, static_cast<std::ptrdiff_t>(plain.size()) - 1);
    }
    SortHexRefs(refs.data(), refs.size());
    EXPECT_EQ(Difference(refs, plain), "");
}

// Sizes: every one up to 300, then around powers of two and beyond.
std::vector<std::size_t> Sizes()
{
    std::vector<std::size_t> sizes;
    for (std::size_t n = 0; n <= 300; ++n) {
        sizes.push_back(n);
    }
    for (const std::size_t n : {511U, 512U, 513U, 1000U, 1023U, 1024U, 1025U, 4095U, 4096U, 4097U, 20011U}) {
        sizes.push_back(n);
    }
    return sizes;
}

// Both with the normal sizes, where only the scans run on files this small,
// and with work cut into parts from a thousandth of them, where the scans go
// on from the exchanges of partitions done in parallel.
constexpr std::size_t kScales[] = {1, std::size_t{1} << 10};

// The block scan the sorts run, for as long as it lives.
class TBlockScanSetting {
public:
    explicit TBlockScanSetting(TBlockScan body) { SetBlockScan(body); }
    ~TBlockScanSetting() { SetBlockScan(TBlockScan::Built); }
    TBlockScanSetting(const TBlockScanSetting&) = delete;
    TBlockScanSetting& operator=(const TBlockScanSetting&) = delete;
};

std::string Named(TBlockScan body)
{
    return body == TBlockScan::Built ? "the build's block scan" : "the portable block scan";
}

TEST(SortHexRefs, MakesThePlainQuicksortsExchangesOnEveryShape)
{
    for (const TBlockScan body : kBlockScans) {
        const TBlockScanSetting setting(body);
        for (const std::size_t scale : kScales) {
            SetParallelScale(scale);
            for (const TShape& shape : kShapes) {
                std::mt19937 random(20261222);
                for (const std::size_t count : Sizes()) {
                    SCOPED_TRACE(std::string(shape.Name) + ", " + std::to_string(count) + " entries, scale " +
                                 std::to_string(scale) + ", " + Named(body));
                    ExpectThePlainOrder(Refs(shape, count, random));
                }
            }
        }
    }
    SetParallelScale(1);
}

// McIlroy's adversary of count entries, over addresses that straddle 0x8000:
// nearly every partition splits off one or two entries, so that one scan
// passes almost the whole range.
std::vector<THexRef> AdversaryRefs(std::size_t count)
{
    const std::vector<unsigned> order = hexinputs::MiddlePivotAdversary(count);
    std::vector<THexRef> refs(count);
    for (std::size_t k = 0; k < count; ++k) {
        refs[k] = {static_cast<std::uint32_t>(k), Low16(order[k] + 0x8000 - count / 2), 0, 0};
    }
    return refs;
}

TEST(SortHexRefs, MakesThePlainQuicksortsExchangesOnTheAdversary)
{
    for (const TBlockScan body : kBlockScans) {
        const TBlockScanSetting setting(body);
        for (const std::size_t scale : kScales) {
            SetParallelScale(scale);
            for (const std::size_t count : {63U, 64U, 65U, 200U, 1000U, 6000U}) {
                SCOPED_TRACE(std::to_string(count) + " entries, scale " + std::to_string(scale) + ", " + Named(body));
                ExpectThePlainOrder(AdversaryRefs(count));
            }
        }
    }
    SetParallelScale(1);
}

} // namespace

// A sort that tells its progress says an entry is placed only once it holds
// what it holds at the end: a thread that reads each entry as soon as it is
// told reads the sorted order (and ThreadSanitizer sees no race). Every
// entry is told once, or the reader would wait for ever or read early. At
// the first scale progress is told entry by entry and every range takes the
// parallel paths; at the second, ranges of a few hundred entries are sorted
// whole and told at once, larger ones partition by partition, and the
// adversary's ranges go to the partition tree.
TEST(SortHexRefs, TellsAnEntryPlacedOnlyOnceItIsWhereItEnds)
{
    std::mt19937 random(20261223);
    for (const std::size_t scale : {std::size_t{1} << 10, std::size_t{1} << 6}) {
        SetParallelScale(scale);
        std::vector<std::pair<std::string, std::vector<THexRef>>> inputs;
        for (const TShape& shape : kShapes) {
            for (const std::size_t count : {1U, 2U, 1000U, 20011U}) {
                inputs.emplace_back(std::string(shape.Name) + ", " + std::to_string(count) + " entries",
                                    Refs(shape, count, random));
            }
        }
        inputs.emplace_back("the adversary", AdversaryRefs(6000)); // ranges the partition tree sorts
        for (auto& input : inputs) {
            std::vector<THexRef>& refs = input.second;
            const std::size_t count = refs.size();
            SCOPED_TRACE(input.first + ", scale " + std::to_string(scale));
            std::vector<THexRef> plain = refs;
            PlainQuickSort(plain, 0, static_cast<std::ptrdiff_t>(count) - 1);
            tavrolin::TSortProgress progress(count);
            std::vector<THexRef> seen(count);
            std::thread sort([&] { SortHexRefs(refs.data(), count, &progress); });
            for (std::size_t k = 0; k < count; ++k) {
                progress.AwaitPlaced(k, k + 1);
                seen[k] = refs[k];
            }
            sort.join();
            EXPECT_EQ(Difference(seen, plain), "");
        }
    }
    SetParallelScale(1);
}
