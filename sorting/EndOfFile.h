// SPDX-License-Identifier: MIT
#pragma once

// Records that stand after the first end-of-file record of a file. Loaders
// stop at that record, so what follows it was never loaded; a later
// end-of-file record loads nothing either way.

#include "sorting/HexValue.h"
#include "sorting/HexRef.h"

#include <cstddef>
#include <cstdint>

namespace tavrolin {

// Lines counted from 0; kNoLine for none.
struct TAfterEndOfFile {
    std::uint32_t EndOfFile = kNoLine; // the first end-of-file record
    std::uint32_t Line = kNoLine;      // the first record after it that is not one
};

// Among lines 0 .. count - 1, whose record types typeOf(k) gives: the first
// end-of-file record, and the first other record after it.
template <class TypeOf>
[[nodiscard]] TAfterEndOfFile FindAfterEndOfFile(std::size_t count, const TypeOf& typeOf)
{
    TAfterEndOfFile found;
    std::size_t k = 0;
    while (k < count && typeOf(k) != kEndOfFileRecord) {
        ++k;
    }
    if (k == count) {
        return found;
    }
    found.EndOfFile = static_cast<std::uint32_t>(k);
    while (k < count && typeOf(k) == kEndOfFileRecord) {
        ++k;
    }
    if (k < count) {
        found.Line = static_cast<std::uint32_t>(k);
    }
    return found;
}

} // namespace tavrolin
