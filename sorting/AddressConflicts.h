// SPDX-License-Identifier: MIT
#pragma once

// The full-address order's data records grouped by base, and the check that
// no two of them put different bytes at one address.

#include "sorting/HexValue.h"
#include "sorting/LineList.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace tavrolin {

// What the full-address order keeps of a line while it works the order out.
struct TLineInfo {
    std::uint16_t Address;
    std::uint8_t RecType;
    std::uint8_t ByteCount;
};

// The data records under one base.
struct TBaseGroup {
    std::uint32_t Base;
    std::uint32_t Opener = std::uint32_t(-1); // the line that leads it; none for an implicit base 0
    std::size_t Records = 0;
    std::size_t First = 0; // where its records start in the grouped data records
};

// The group of base among groups, which is made when there is none yet;
// groupOf finds each base's group. opener is the extended-address line in
// force over a run of the group's records (kNoLine for the base 0 before any
// such line): the first that is one leads the group.
inline std::uint32_t GroupFor(std::vector<TBaseGroup>& groups,
                              std::unordered_map<std::uint32_t, std::uint32_t>& groupOf, std::uint32_t base,
                              std::uint32_t opener)
{
    const auto [found, added] = groupOf.emplace(base, static_cast<std::uint32_t>(groups.size()));
    if (added) {
        groups.push_back({base});
    }
    TBaseGroup& group = groups[found->second];
    if (opener != std::uint32_t(-1) && group.Opener == std::uint32_t(-1)) {
        group.Opener = opener;
    }
    return found->second;
}

// The data records of a file grouped by base.
struct TBaseGroups {
    std::vector<TLineInfo> Lines;      // of every source line
    std::vector<TBaseGroup> Groups;    // in order of first appearance
    std::vector<std::uint32_t> ByBase; // group numbers by ascending base
    std::vector<std::uint32_t> Data;   // data records, grouped, in output order
};

// Whether a data record runs past offset FFFF of its base.
[[nodiscard]] inline bool Crosses(const TLineInfo& line) noexcept
{
    return std::uint32_t{line.Address} + line.ByteCount > 0x10000;
}

// Whether the records of group, written under its opener, wrap round within
// their segment where they run past offset FFFF: under a type-02 record they
// do; under a type-04 record, or none, they run on into the next 64 KiB.
[[nodiscard]] inline bool WrapsInSegment(const std::vector<TLineInfo>& lines, const TBaseGroup& group) noexcept
{
    return group.Opener != std::uint32_t(-1) && lines[group.Opener].RecType == kSegmentAddressRecord;
}

inline constexpr std::uint64_t kNoAddress = std::numeric_limits<std::uint64_t>::max();

// Finds the lowest full address that two records load different bytes to.
// Records (or the parts of them that lie at one run of addresses) are added
// in ascending order of where they start; each is shorter than 256 bytes, so
// the addresses still open at any point fit in a ring of 256.
class TConflictSweep {
public:
    // Conflicts below floor are not looked for.
    explicit TConflictSweep(std::uint64_t floor) noexcept : floor_(floor) {}

    // Adds length bytes whose hex digits are data, loaded from start on.
    // False once a conflict is certain; Lowest() then tells where.
    bool Add(std::uint64_t start, std::string_view data, std::size_t length) noexcept
    {
        if (!Close(std::min(start, high_))) {
            return false;
        }
        low_ = start;
        high_ = std::max(high_, start);
        for (std::size_t k = 0; k < length; ++k) {
            const std::uint64_t at = start + k;
            const std::uint8_t byte = DataByte(data, k);
            TCell& cell = ring_[at & 0xFF];
            if (at >= high_) {
                cell = {byte, false};
            } else if (cell.Byte != byte) {
                cell.Conflict = true;
            }
        }
        high_ = std::max<std::uint64_t>(high_, start + length);
        return true;
    }

    // The lowest conflicting address, kNoAddress when there is none.
    [[nodiscard]] std::uint64_t Lowest() noexcept
    {
        Close(high_);
        return found_;
    }

private:
    struct TCell {
        std::uint8_t Byte = 0;
        bool Conflict = false;
    };

    bool Close(std::uint64_t until) noexcept
    {
        for (; found_ == kNoAddress && low_ < until; ++low_) {
            if (ring_[low_ & 0xFF].Conflict && low_ >= floor_) {
                found_ = low_;
            }
        }
        return found_ == kNoAddress;
    }

    std::array<TCell, 256> ring_{};
    std::uint64_t low_ = 0;  // lowest open address
    std::uint64_t high_ = 0; // one past the highest open address
    std::uint64_t floor_;
    std::uint64_t found_ = kNoAddress;
};

// Records may overlap where they load the same bytes; different bytes at one
// address are refused, since the order decides which of them a loader keeps:
// THexError names the first line that writes the lowest such address and the
// first that writes another byte there.
void CheckAddressConflicts(const TLineList& source, const TBaseGroups& groups);

// A type-02 and a type-04 record may set one base, and its records are then
// written under the first of them alone, where a record that runs past
// offset FFFF under the other would load other addresses. crossing[g] holds,
// for group g, the first such record under a type-02 record ([1]) and under
// a type-04 record or none ([0]); kNoLine for none. THexError names the
// first that its group's opener would move.
void CheckCrossingRecords(const TBaseGroups& groups, const std::vector<std::array<std::uint32_t, 2>>& crossing);

} // namespace tavrolin
