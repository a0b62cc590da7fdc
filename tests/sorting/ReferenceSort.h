// SPDX-License-Identifier: MIT
#pragma once

// A plain, slow rendering of the sort pass, written as directly as the record
// format and the quicksort's steps read, for comparing the engine against on
// many random inputs. Lines in, lines out; a fault comes back as its message.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace reference {

struct TResult {
    std::vector<std::string> Lines;
    std::optional<std::string> Error; // the message, when the pass refuses the input
};

TResult Sort(const std::vector<std::string>& source);

} // namespace reference
