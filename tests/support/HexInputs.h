// SPDX-License-Identifier: MIT
#pragma once

// Intel HEX inputs of the shapes that matter to the sort, for the tests and
// the benchmarks, made with a fixed seed so that every run sorts the same
// bytes. Header-only and free of GoogleTest, so that the benchmarks build
// without the tests.

#include "tests/support/Adversary.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace hexinputs {

inline const std::vector<std::string_view>& Shapes()
{
    static const std::vector<std::string_view> shapes = {"random", "sorted",         "reversed",
                                                         "equal",  "shuffled-image", "adversary"};
    return shapes;
}

// One 16-byte data record at address, CR LF ended.
inline void AppendRecord(std::string& out, unsigned address, std::mt19937& random)
{
    char line[64];
    unsigned char bytes[16];
    unsigned sum = 16 + (address >> 8) + (address & 0xFF);
    for (unsigned char& b : bytes) {
        b = static_cast<unsigned char>(random());
        sum += b;
    }
    int n = std::snprintf(line, sizeof line, ":10%04X00", address);
    for (unsigned char b : bytes) {
        n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "%02X", b);
    }
    std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "%02X\r\n", (0x100 - (sum & 0xFF)) & 0xFF);
    out += line;
}

// count data records in the given shape, then the end-of-file record.
// "shuffled-image" is a compiler's image of consecutive 16-byte records
// (wrapping at 64 KiB) in random order, as some compilers write them.
// "adversary" is McIlroy's adversary for the quicksort over at most 65,536
// addresses, each address repeated the fewest times that make up count, the
// repeats side by side (983,040 records: every address 15 times).
inline std::string Make(std::string_view shape, std::size_t count, unsigned seed = 20261222)
{
    std::mt19937 random(seed);
    std::vector<unsigned> addresses(count);
    if (shape == "adversary" && count > 0) {
        const std::size_t repeats = (count + 0xFFFF) / 0x10000;
        const std::vector<unsigned> order = MiddlePivotAdversary((count + repeats - 1) / repeats);
        for (std::size_t i = 0; i < count; ++i) {
            addresses[i] = order[i / repeats];
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (shape == "random") {
            addresses[i] = random() & 0xFFFF;
        } else if (shape == "sorted") {
            addresses[i] = static_cast<unsigned>(i * 0x10000 / std::max<std::size_t>(count, 1));
        } else if (shape == "reversed") {
            addresses[i] = 0xFFFF - static_cast<unsigned>(i * 0x10000 / std::max<std::size_t>(count, 1));
        } else if (shape == "equal") {
            addresses[i] = 0x1234;
        } else if (shape == "shuffled-image") {
            addresses[i] = static_cast<unsigned>((i * 16) & 0xFFFF);
        } else if (shape != "adversary") {
            throw std::invalid_argument("unknown shape " + std::string(shape));
        }
    }
    if (shape == "shuffled-image") {
        std::shuffle(addresses.begin(), addresses.end(), random);
    }
    std::string out;
    out.reserve(count * 45 + 13);
    for (unsigned address : addresses) {
        AppendRecord(out, address, random);
    }
    out += ":00000001FF\r\n";
    return out;
}

// count 16-byte data records over 16 linear segments (0800xxxx to 080Fxxxx,
// as a large ARM image has), at random addresses, in runs of 4096 records
// each led by its segment's type-04 record, the runs shuffled, then the
// end-of-file record. A byte's value is a function of its full address, so
// records that overlap agree and the full-address order accepts the file.
inline std::string MakeSegments(std::size_t count, unsigned seed = 20261222)
{
    std::mt19937 random(seed);
    constexpr unsigned kSegments = 16;
    constexpr std::size_t kRun = 4096;
    std::vector<std::string> runs;
    for (std::size_t first = 0; first < count; first += kRun) {
        const unsigned upper = 0x0800 + static_cast<unsigned>(first / kRun % kSegments);
        char line[64];
        std::snprintf(line, sizeof line, ":02000004%04X%02X\r\n", upper,
                      (0x100 - ((2 + 4 + (upper >> 8) + (upper & 0xFF)) & 0xFF)) & 0xFF);
        std::string run = line;
        for (std::size_t i = first; i < std::min(count, first + kRun); ++i) {
            const unsigned address = random() & 0xFFF0;
            unsigned sum = 16 + (address >> 8) + (address & 0xFF);
            int n = std::snprintf(line, sizeof line, ":10%04X00", address);
            for (unsigned k = 0; k < 16; ++k) {
                const std::uint32_t full = (std::uint32_t{upper} << 16) + address + k;
                const unsigned byte = (full * 2654435761U) >> 24;
                sum += byte;
                n += std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "%02X", byte);
            }
            std::snprintf(line + n, sizeof line - static_cast<std::size_t>(n), "%02X\r\n",
                          (0x100 - (sum & 0xFF)) & 0xFF);
            run += line;
        }
        runs.push_back(std::move(run));
    }
    std::shuffle(runs.begin(), runs.end(), random);
    std::string out;
    out.reserve(count * 45 + runs.size() * 17 + 13);
    for (const std::string& run : runs) {
        out += run;
    }
    out += ":00000001FF\r\n";
    return out;
}

} // namespace hexinputs
