// SPDX-License-Identifier: MIT
#pragma once

// Where the lines of a text end, by the reading rule: at CR, LF and CR LF;
// a break at the very end adds no line, every other break ends one. The
// text is looked at eight characters at a time.

#include "sorting/EightBytes.h"
#include "sorting/Parallel.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tavrolin {

// Calls at(p) for each p in [begin, end) where data holds a CR or an LF, in
// order, looking at eight characters at a time.
template <class At>
void ForEachBreakCharacter(const char* data, std::size_t begin, std::size_t end, At&& at)
{
    std::size_t p = begin;
    for (; p + 8 <= end; p += 8) {
        const std::uint64_t x = LoadEight(data + p);
        for (std::uint64_t found = BytesEqualTo(x, '\r') | BytesEqualTo(x, '\n'); found != 0; found &= found - 1) {
            at(p + static_cast<std::size_t>(std::countr_zero(found)) / 8);
        }
    }
    for (; p < end; ++p) {
        if (data[p] == '\r' || data[p] == '\n') {
            at(p);
        }
    }
}

// Calls line(start, length) for each line of data[begin, end), where begin
// starts a line and end ends one or the text.
template <class Line>
void ForEachLine(const char* data, std::size_t begin, std::size_t end, Line&& line)
{
    std::size_t start = begin;
    ForEachBreakCharacter(data, begin, end, [&](std::size_t at) {
        if (at < start) {
            return; // the LF of a CR LF
        }
        line(start, at - start);
        start = at + (data[at] == '\r' && at + 1 < end && data[at + 1] == '\n' ? 2 : 1);
    });
    if (start < end) {
        line(start, end - start);
    }
}

// Where to cut data[0, size) into at most wanted parts, each ending just after
// an LF, so that no part starts inside a line or between the CR and LF of one
// break: the first cut is 0, the last size.
inline std::vector<std::size_t> LineCuts(const char* data, std::size_t size, unsigned wanted)
{
    std::vector<std::size_t> cuts{0};
    for (unsigned part = 1; part < wanted; ++part) {
        const std::size_t from = std::max(cuts.back(), size * part / wanted);
        const void* const lf = from < size ? std::memchr(data + from, '\n', size - from) : nullptr;
        if (lf == nullptr) {
            break;
        }
        const auto next = static_cast<std::size_t>(static_cast<const char*>(lf) - data) + 1;
        if (next < size && next > cuts.back()) {
            cuts.push_back(next);
        }
    }
    cuts.push_back(size);
    return cuts;
}

// A text cut into parts whose lines are read at once: the cuts (see
// LineCuts) and, for each part, the index of its first line; the last entry
// of FirstLine is the number of lines of the text.
struct TLineParts {
    std::vector<std::size_t> Cuts;
    std::vector<std::size_t> FirstLine;
    [[nodiscard]] unsigned Count() const noexcept { return static_cast<unsigned>(Cuts.size() - 1); }
};

// Cuts data[0, size) into parts, a large text into several, and counts the
// lines of each at once.
inline TLineParts CountLinesInParts(const char* data, std::size_t size)
{
    TLineParts parts{LineCuts(data, size, PartsFor(size, std::size_t{1} << 20)), {}};
    parts.FirstLine.assign(parts.Count() + 1, 0);
    RunParts(parts.Count(), [&](unsigned part) {
        std::size_t lines = 0;
        ForEachLine(data, parts.Cuts[part], parts.Cuts[part + 1], [&lines](std::size_t, std::size_t) { ++lines; });
        parts.FirstLine[part + 1] = lines;
    });
    for (unsigned part = 0; part < parts.Count(); ++part) {
        parts.FirstLine[part + 1] += parts.FirstLine[part];
    }
    return parts;
}

} // namespace tavrolin
