// SPDX-License-Identifier: MIT
#pragma once

// Extended-address records, which give the upper bits of where the data
// records after them load: a type-02 record sets the base to its data * 16,
// a type-04 record to its data * 65536. The base in force over a data record
// is the one set by the last such record before it in the file; before the
// first, it is 0.

#include "sorting/HexValue.h"
#include "sorting/LineList.h"
#include "sorting/HexRef.h"

#include <cstddef>
#include <cstdint>
#include <optional>

namespace tavrolin {

[[nodiscard]] constexpr bool IsExtendedAddress(std::uint8_t type) noexcept
{
    return type == kSegmentAddressRecord || type == kLinearAddressRecord;
}

// The base an extended-address record sets; none when its data is not 4 hex
// digits.
[[nodiscard]] std::optional<std::uint32_t> ExtendedBase(const THexValue& record) noexcept;

// The walk over records in one order (the file's, or the sorted one): calls
// visit(k, inForce) for k = 0 .. count - 1, where inForce is the place, in
// that order, of the extended-address record in force over the k-th record:
// k itself for such a record, kNoLine before the first one. isExtended(k)
// tells whether the k-th record is one, and is asked before visit(k).
template <class IsExtended, class Visit>
void WalkExtendedAddresses(std::size_t count, const IsExtended& isExtended, const Visit& visit)
{
    std::uint32_t inForce = kNoLine;
    for (std::size_t k = 0; k < count; ++k) {
        if (isExtended(k)) {
            inForce = static_cast<std::uint32_t>(k);
        }
        visit(k, inForce);
    }
}

// The segment refusal of the 16-bit sort. Sorting by the 16-bit field can
// carry a data record away from the extended-address record in force over
// it, so that the file would load different memory after the sort; such a
// file is refused rather than written wrong, with THexError naming the first
// data record of the file that is carried under another base. order is the
// sorted order of source's records. Files in which no extended-address
// record sets a base other than 0 always pass, and need not be checked.
void CheckSegments(const TLineList& source, const THexRef* order, std::size_t count);

} // namespace tavrolin
