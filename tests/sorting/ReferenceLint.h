// SPDX-License-Identifier: MIT
#pragma once

// A plain, slow rendering of what hexsort --lint reports, written as directly
// as the checks of a line and of the file's order read, for comparing the
// engine's LintLines against on many random files. Lines in (as the reading
// rule cut them, without their breaks), problems out: each with its line,
// counted from 1, or 0 for the whole file.

#include "sorting/SortPass.h"

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace reference {

using TProblems = std::vector<std::pair<std::size_t, std::string>>;

TProblems Lint(const std::vector<std::string>& lines, tavrolin::TOrder order);

} // namespace reference
