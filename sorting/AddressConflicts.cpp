// SPDX-License-Identifier: MIT
#include "sorting/AddressConflicts.h"

#include "runtime/Parallel.h"
#include "runtime/Sizes.h"
#include "sorting/HexValue.h"
#include "sorting/QuickSort.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

namespace tavrolin {

namespace {

constexpr std::uint64_t kFullSpace = std::uint64_t{1} << 32;

} // namespace

// Where the bytes of a record run past offset FFFF: under a type-02 base
// they wrap round to the start of the segment, since the address stays
// within it; under a type-04 base, or none, they run on into the next
// 64 KiB, and past the top of the 4 GiB wrap round to 0. Every crossing
// record of a group loads the way its opener says (CheckCrossingRecords).
//
// The records are swept in ascending order of where they start. When every
// base is a multiple of 64 KiB and no record runs past offset FFFF, the
// output order is already that order; otherwise the records are put in it
// first, as the runs of addresses they load (two for a record that wraps).
void CheckAddressConflicts(const TLineList& source, const TBaseGroups& grouping)
{
    const auto& lines = grouping.Lines;
    const auto& groups = grouping.Groups;
    const auto& byBase = grouping.ByBase;
    const auto& data = grouping.Data;
    struct TPiece {
        std::uint64_t Start;
        std::uint32_t Index;
        std::uint8_t Skip;
        std::uint8_t Length;
    };
    const auto crosses = [&lines](std::uint32_t index) { return Crosses(lines[index]); };
    const auto wrapsInSegment = [&lines](const TBaseGroup& group) { return WrapsInSegment(lines, group); };
    const bool inOrder =
        std::all_of(groups.begin(), groups.end(), [](const TBaseGroup& g) { return (g.Base & 0xFFFF) == 0; }) &&
        std::none_of(data.begin(), data.end(), crosses);
    std::vector<TPiece> pieces;
    std::vector<std::size_t> groupStarts; // where each group, by base, starts in data
    if (inOrder) {
        for (const std::uint32_t g : byBase) {
            groupStarts.push_back(groups[g].First);
        }
    } else {
        pieces.reserve(data.size());
        for (const std::uint32_t g : byBase) {
            const TBaseGroup& group = groups[g];
            const bool inSegment = wrapsInSegment(group);
            for (std::size_t k = group.First; k < group.First + group.Records; ++k) {
                const TLineInfo& line = lines[data[k]];
                // The bytes up to where they wrap, then the rest from there.
                const std::uint64_t start = std::uint64_t{group.Base} + line.Address;
                const std::uint64_t room = inSegment ? 0x10000 - std::uint64_t{line.Address} : kFullSpace - start;
                const auto first = static_cast<std::uint8_t>(std::min<std::uint64_t>(line.ByteCount, room));
                pieces.push_back({start, data[k], 0, first});
                if (line.ByteCount > first) {
                    pieces.push_back({inSegment ? std::uint64_t{group.Base} : 0, data[k], first,
                                      static_cast<std::uint8_t>(line.ByteCount - first)});
                }
            }
        }
        std::stable_sort(pieces.begin(), pieces.end(),
                         [](const TPiece& a, const TPiece& b) { return a.Start < b.Start; });
    }
    const std::size_t count = inOrder ? data.size() : pieces.size();
    const auto piece = [&](std::size_t k) {
        if (!inOrder) {
            return pieces[k];
        }
        const auto group = static_cast<std::size_t>(std::upper_bound(groupStarts.begin(), groupStarts.end(), k) -
                                                    groupStarts.begin() - 1);
        const std::uint32_t index = data[k];
        return TPiece{std::uint64_t{groups[byBase[group]].Base} + lines[index].Address, index, 0,
                      lines[index].ByteCount};
    };

    // In parallel for a large file: each part sweeps its own pieces, from
    // the earlier pieces that may still reach into it on, and reports only
    // addresses from its own first piece's start on. Every address is then
    // reported by the part it falls in, and the lowest report is the answer.
    const unsigned parts = PartsFor(count, kRecordsAThread);
    std::vector<std::uint64_t> lowest(parts, kNoAddress);
    RunParts(parts, [&](unsigned part) {
        const std::size_t begin = count * part / parts;
        const std::size_t end = count * (part + 1) / parts;
        if (begin == end) {
            return;
        }
        const std::uint64_t floor = piece(begin).Start;
        std::size_t from = begin;
        while (from > 0 && piece(from - 1).Start + 256 > floor) {
            --from;
        }
        TConflictSweep sweep(floor);
        // The lines are read in address order, in no order at all in the
        // file; asking for them some pieces ahead hides most of the wait.
        constexpr std::size_t kSpanAhead = 16;
        constexpr std::size_t kTextAhead = 8;
        for (std::size_t k = from; k < end; ++k) {
            if (k + kSpanAhead < end) {
                source.PrefetchSpan(piece(k + kSpanAhead).Index);
            }
            if (k + kTextAhead < end) {
                __builtin_prefetch(source[piece(k + kTextAhead).Index].data());
            }
            const TPiece p = piece(k);
            if (!sweep.Add(p.Start, ReparseRecord(source, p.Index).Data.substr(2 * std::size_t{p.Skip}), p.Length)) {
                break;
            }
        }
        lowest[part] = sweep.Lowest();
    });
    const std::uint64_t address = *std::min_element(lowest.begin(), lowest.end());
    if (address == kNoAddress) {
        return;
    }

    // The first line that writes there, and the first that writes another
    // byte there.
    std::vector<std::pair<std::uint32_t, std::uint8_t>> writers;
    for (const TBaseGroup& group : groups) {
        const bool inSegment = wrapsInSegment(group);
        const auto fromBase = static_cast<std::uint32_t>(address - group.Base); // modulo 4 GiB
        if (inSegment && (address < group.Base || fromBase > 0xFFFF)) {
            continue;
        }
        for (std::size_t k = group.First; k < group.First + group.Records; ++k) {
            const std::uint32_t index = data[k];
            // Where address falls among this record's bytes, if it does.
            const std::uint32_t offset = (fromBase - lines[index].Address) & (inSegment ? 0xFFFFU : 0xFFFFFFFFU);
            if (offset < lines[index].ByteCount) {
                writers.emplace_back(index, DataByte(ReparseRecord(source, index).Data, offset));
            }
        }
    }
    const auto first = *std::min_element(writers.begin(), writers.end());
    std::uint32_t other = kNoLine;
    for (const auto& [index, byte] : writers) {
        if (byte != first.second) {
            other = std::min(other, index);
        }
    }
    throw THexError("Lines " + std::to_string(first.first + 1) + " and " + std::to_string(other + 1) +
                        " write different bytes to address 0x" + HexText(static_cast<std::uint32_t>(address), 8),
                    std::size_t{other} + 1);
}

void CheckCrossingRecords(const TBaseGroups& grouping, const std::vector<std::array<std::uint32_t, 2>>& crossing)
{
    std::uint32_t first = kNoLine;
    std::uint32_t opener = kNoLine;
    for (std::size_t g = 0; g < grouping.Groups.size(); ++g) {
        const TBaseGroup& group = grouping.Groups[g];
        const std::uint32_t other = crossing[g][WrapsInSegment(grouping.Lines, group) ? 0 : 1];
        if (other < first) {
            first = other;
            opener = group.Opener;
        }
    }
    if (first != kNoLine) {
        throw THexError("Line " + std::to_string(std::size_t{first} + 1) +
                            " runs past offset FFFF and would load elsewhere under line " +
                            std::to_string(std::size_t{opener} + 1) + ", which sets the same base",
                        std::size_t{first} + 1);
    }
}

} // namespace tavrolin
