// SPDX-License-Identifier: MIT
#include "sorting/FullAddressText.h"

#include "runtime/Sizes.h"
#include "sorting/AddressConflicts.h"
#include "sorting/EightBytes.h"
#include "sorting/ExtendedAddress.h"
#include "sorting/HexValue.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <string>
#include <unordered_map>
#include <vector>

namespace tavrolin {

namespace {

// Where a line begins, in the 37 bits of a record's Place and TypeAndHigh.
constexpr unsigned kHighPlaceBits = 5;
constexpr std::uint64_t kFarthestPlace = std::uint64_t{1} << (32 + kHighPlaceBits);

std::uint8_t TypeOf(const TTextRecord& record) noexcept
{
    return static_cast<std::uint8_t>(record.TypeAndHigh >> kHighPlaceBits);
}

std::uint64_t PlaceOf(const TTextRecord& record) noexcept
{
    return std::uint64_t{record.TypeAndHigh & ((1U << kHighPlaceBits) - 1)} << 32 | record.Place;
}

std::uint32_t BaseSetBy(const TTextRecord& record) noexcept
{
    return TypeOf(record) == kSegmentAddressRecord ? std::uint32_t{record.Address} << 4
                                                   : std::uint32_t{record.Address} << 16;
}

// Reads the line that begins at start, when the pass takes it.
bool ReadRecord(std::string_view line, std::size_t start, TTextRecord& record) noexcept
{
    TWellFormedHeader header{};
    if (!ReadWellFormed(line, header) || header.RecType > kLastKnownRecordType) {
        return false;
    }
    const std::string_view data = line.substr(9, 2 * std::size_t{header.ByteCount});
    std::uint16_t address = header.Address;
    if (IsExtendedAddress(header.RecType)) {
        if (data.size() != 4 || !AllHexDigits(data)) {
            return false;
        }
        address = static_cast<std::uint16_t>(DataByte(data, 0) << 8 | DataByte(data, 1));
    } else if (header.RecType == kDataRecord && !AllHexDigits(data)) {
        return false;
    }
    record = {static_cast<std::uint32_t>(start), address, header.ByteCount,
              static_cast<std::uint8_t>(std::size_t{header.RecType} << kHighPlaceBits | start >> 32)};
    return true;
}

// One pass of a radix sort: from[0, count) into to, by the byte of the
// address at shift, equal bytes in the order they stand. A long run is
// shared out: each part counts its bytes, then puts its records where its
// counts and those of the parts before it say.
void SpreadByByte(const TTextRecord* from, TTextRecord* to, std::size_t count, unsigned shift)
{
    const unsigned parts = PartsFor(count, kRecordsAThread);
    std::vector<std::array<std::size_t, 256>> next(parts);
    const auto slice = [count, parts](unsigned part) {
        return std::pair{count * part / parts, count * (part + 1) / parts};
    };
    RunParts(parts, [&](unsigned part) {
        std::array<std::size_t, 256>& counts = next[part];
        counts.fill(0);
        const auto [begin, end] = slice(part);
        for (std::size_t k = begin; k < end; ++k) {
            ++counts[from[k].Address >> shift & 0xFF];
        }
    });
    std::size_t at = 0;
    for (unsigned byte = 0; byte < 256; ++byte) {
        for (unsigned part = 0; part < parts; ++part) {
            const std::size_t counted = next[part][byte];
            next[part][byte] = at;
            at += counted;
        }
    }
    RunParts(parts, [&](unsigned part) {
        std::array<std::size_t, 256>& place = next[part];
        const auto [begin, end] = slice(part);
        for (std::size_t k = begin; k < end; ++k) {
            to[place[from[k].Address >> shift & 0xFF]++] = from[k];
        }
    });
}

// Puts records[0, count) in ascending order of address, equal addresses in
// the order they stand, using scratch, which has room for as many.
void SortByAddress(TTextRecord* records, TTextRecord* scratch, std::size_t count)
{
    if (count < kFewRecordsToSort) {
        for (std::size_t k = 1; k < count; ++k) {
            const TTextRecord record = records[k];
            std::size_t at = k;
            for (; at > 0 && records[at - 1].Address > record.Address; --at) {
                records[at] = records[at - 1];
            }
            records[at] = record;
        }
        return;
    }
    SpreadByByte(records, scratch, count, 0);
    SpreadByByte(scratch, records, count, 8);
}

// Whether two runs of data characters, hex digits all, give the same bytes:
// the same characters but for the case of letters.
bool SameBytes(const char* a, const char* b, std::size_t length) noexcept
{
    constexpr std::uint64_t kLowerCase = kEachByte * 0x20;
    std::size_t at = 0;
    for (; at + 8 <= length; at += 8) {
        if ((LoadEight(a + at) | kLowerCase) != (LoadEight(b + at) | kLowerCase)) {
            return false;
        }
    }
    for (; at < length; ++at) {
        if ((a[at] | 0x20) != (b[at] | 0x20)) {
            return false;
        }
    }
    return true;
}

// Whether the records of one segment, in ascending order of address, each
// stay within the segment and load the same bytes wherever they overlap.
// Only where a record starts below the reach of those before it are bytes
// compared, from the first record of that overlapping run; a run of records
// that all load the same addresses (a record repeated) is compared as text.
bool LoadOneImage(std::string_view text, const TTextRecord* records, std::size_t count)
{
    const auto dataOf = [text](const TTextRecord& record) {
        return text.substr(PlaceOf(record) + kDataAt, 2 * std::size_t{record.Count});
    };
    const auto agree = [&](std::size_t first, std::size_t end) {
        const TTextRecord& one = records[first];
        if (std::all_of(records + first, records + end, [&one](const TTextRecord& record) {
                return record.Address == one.Address && record.Count == one.Count;
            })) {
            const char* const bytes = dataOf(one).data();
            return std::all_of(records + first + 1, records + end, [&](const TTextRecord& record) {
                return SameBytes(dataOf(record).data(), bytes, 2 * std::size_t{one.Count});
            });
        }
        TConflictSweep sweep(0);
        for (std::size_t k = first; k < end; ++k) {
            if (!sweep.Add(records[k].Address, dataOf(records[k]), records[k].Count)) {
                return false;
            }
        }
        return sweep.Lowest() == kNoAddress;
    };
    // The lines of overlapping records are read in no order at all in the
    // file; those that may be read are asked for some records ahead.
    constexpr std::size_t kAhead = 12;
    const auto overlapsNext = [records](std::size_t k) {
        return records[k + 1].Address < std::uint32_t{records[k].Address} + records[k].Count;
    };
    std::uint32_t reach = 0; // one past the highest address loaded so far
    std::size_t run = 0;     // where the run of overlapping records begins
    for (std::size_t k = 0; k < count; ++k) {
        if (const std::size_t ahead = k + kAhead;
            ahead + 1 < count && (overlapsNext(ahead - 1) || overlapsNext(ahead))) {
            __builtin_prefetch(text.data() + PlaceOf(records[ahead]));
        }
        const std::uint32_t start = records[k].Address;
        if (start >= reach) {
            if (k - run > 1 && !agree(run, k)) {
                return false;
            }
            run = k;
        }
        reach = std::max(reach, start + records[k].Count);
    }
    return reach <= 0x10000 && (count - run <= 1 || agree(run, count));
}

} // namespace

std::optional<TFullAddressTextPass> TFullAddressTextPass::TryToSort(std::string_view text)
{
    if (text.empty() || text.size() >= kFarthestPlace) {
        return std::nullopt;
    }
    TFullAddressTextPass pass(text);
    TRefArray<TTextRecord> lines;
    if (!ReadTextLines(text, lines, ReadRecord) || lines.size() >= kNoLine) {
        return std::nullopt;
    }

    // In source order: the group (one per base) of each run of data records
    // under one extended-address record, for each group the first
    // extended-address line in force over one of its records, the start
    // records and the first end-of-file line.
    struct TRun {
        std::uint32_t First;
        std::uint32_t Group;
    };
    std::vector<TBaseGroup> groups; // First: where a group's records start in the output
    std::vector<TRun> runs;
    std::vector<std::uint32_t> starts;
    std::unordered_map<std::uint32_t, std::uint32_t> groupOf;
    std::uint32_t inForce = kNoLine;
    std::uint32_t group = kNoLine; // of the base in force, once known
    std::uint32_t endLine = kNoLine;
    for (std::uint32_t i = 0; i < lines.size(); ++i) {
        const std::uint8_t type = TypeOf(lines[i]);
        if (endLine != kNoLine && type != kEndOfFileRecord) {
            return std::nullopt; // a record after the end, which is refused
        }
        if (type == kDataRecord) {
            if (group == kNoLine) {
                group = GroupFor(groups, groupOf, inForce == kNoLine ? 0 : BaseSetBy(lines[inForce]), inForce);
                runs.push_back({i, group});
            }
            ++groups[group].Records;
        } else if (IsExtendedAddress(type)) {
            inForce = i;
            group = kNoLine;
        } else if (type == kEndOfFileRecord) {
            endLine = std::min(endLine, i);
        } else {
            starts.push_back(i);
        }
    }
    // A base within a segment lets records of two groups overlap, and
    // their runs of addresses would have to be sorted together first.
    if (std::any_of(groups.begin(), groups.end(), [](const TBaseGroup& g) { return (g.Base & 0xFFFF) != 0; })) {
        return std::nullopt;
    }

    // The output, in order: each group by ascending base, led by its opener,
    // then the start records. The data records go to their groups in
    // source order, and each group is then sorted by address.
    std::vector<std::uint32_t> byBase(groups.size());
    for (std::uint32_t g = 0; g < groups.size(); ++g) {
        byBase[g] = g;
    }
    std::sort(byBase.begin(), byBase.end(),
              [&groups](std::uint32_t a, std::uint32_t b) { return groups[a].Base < groups[b].Base; });
    std::size_t total = starts.size();
    for (const TBaseGroup& g : groups) {
        total += (g.Opener != kNoLine ? 1 : 0) + g.Records;
    }
    TRefArray<TTextRecord>& order = pass.order_;
    order.resize(total);
    std::size_t at = 0;
    for (const std::uint32_t g : byBase) {
        if (groups[g].Opener != kNoLine) {
            order[at++] = lines[groups[g].Opener];
        }
        groups[g].First = at;
        at += groups[g].Records;
    }
    for (const std::uint32_t start : starts) {
        order[at++] = lines[start];
    }
    std::vector<TTextRecord*> next(groups.size());
    for (std::size_t g = 0; g < groups.size(); ++g) {
        next[g] = order.data() + groups[g].First;
    }
    for (std::size_t r = 0; r < runs.size(); ++r) {
        const std::size_t end = r + 1 < runs.size() ? runs[r + 1].First : lines.size();
        TTextRecord*& out = next[runs[r].Group];
        for (std::size_t i = runs[r].First; i < end; ++i) {
            if (TypeOf(lines[i]) == kDataRecord) {
                *out++ = lines[i];
            }
        }
    }
    if (endLine != kNoLine) {
        pass.endOfFile_ = PlaceOf(lines[endLine]);
    }

    // The lines in source order are no longer needed: their room is the
    // sort's scratch, at the same places.
    std::atomic<bool> refused{false};
    const unsigned parts =
        static_cast<unsigned>(std::min<std::size_t>(groups.size(), PartsFor(lines.size(), kRecordsAThread)));
    RunParts(parts, [&](unsigned part) {
        for (std::size_t g = part; g < groups.size(); g += parts) {
            const std::size_t first = groups[g].First;
            SortByAddress(order.data() + first, lines.data() + first, groups[g].Records);
            if (!LoadOneImage(text, order.data() + first, groups[g].Records)) {
                refused.store(true, std::memory_order_relaxed);
            }
        }
    });
    if (refused.load(std::memory_order_relaxed)) {
        return std::nullopt;
    }
    return pass;
}

// The output lines in order, then the end line.
void TFullAddressTextPass::Emit(TByteOutput& output) const
{
    WriteTextLines(
        text_, order_.size(), [](std::size_t, std::size_t) {}, [this](std::size_t k) { return PlaceOf(order_[k]); },
        [](std::size_t) { return false; }, output);

    THexLineBuffer buffer{};
    output.Write(EndLines(endOfFile_ ? std::string_view(buffer.data(), RenderLineAt(text_, *endOfFile_, buffer.data()))
                                     : kDefaultEndLine,
                          1));
}

} // namespace tavrolin
