// SPDX-License-Identifier: MIT
#pragma once

// The reading rule, by which every way in reads a file's text into lines.
//
// The whole content is taken as 8-bit characters. A NUL ends the text; what
// follows it may only be padding (NUL, CR, LF, blank, tab, Ctrl-Z), anything
// else would be records silently lost, so such a text is refused. The text
// is cut into lines at CR, LF and CR LF; a break at the very end adds no
// line, every other break ends one (so LF then CR gives an empty line
// between them). The text is looked at eight or sixteen characters at a
// time, a large one in parts at once.

#include "runtime/BigAllocator.h"
#include "runtime/Parallel.h"
#include "runtime/Sizes.h"
#include "sorting/EightBytes.h"
#include "sorting/HexValue.h"
#include "sorting/LineList.h"
#include "sorting/RecordLayout.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>
#include <vector>

namespace tavrolin {

// Whether c may follow the NUL that ends a text.
[[nodiscard]] constexpr bool IsPadding(char c) noexcept
{
    return c == '\0' || c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == '\x1A';
}

// Whether c ends a line, or the text (a NUL).
[[nodiscard]] constexpr bool EndsLine(char c) noexcept
{
    return c == '\r' || c == '\n' || c == '\0';
}

// Where the first NUL of data[from, end) stands; end when there is none.
[[nodiscard]] inline std::size_t FindNul(const char* data, std::size_t from, std::size_t end) noexcept
{
    if (from >= end) {
        return end; // also keeps an empty text's null data away from memchr
    }
    const void* const found = std::memchr(data + from, '\0', end - from);
    return found == nullptr ? end : static_cast<std::size_t>(static_cast<const char*>(found) - data);
}

// Where the text data[0, size) ends by the NUL rule: at its first NUL, or
// at size; Refused when a character other than padding follows that NUL.
struct TTextEnd {
    std::size_t End;
    bool Refused;
};
[[nodiscard]] TTextEnd FindTextEnd(const char* data, std::size_t size);

// Whether data[from, to), 16 characters or more, holds a CR or an LF:
// sixteen characters at a time, the last sixteen read back from to.
[[nodiscard]] inline bool HoldsBreak(const char* data, std::size_t from, std::size_t to) noexcept
{
    using TSixteen = unsigned char __attribute__((vector_size(16)));
    const auto breaks = [data](std::size_t at) {
        TSixteen x;
        std::memcpy(&x, data + at, sizeof x);
        return (x == '\r') | (x == '\n');
    };
    auto found = breaks(to - 16);
    for (std::size_t at = from; at + 16 < to; at += 16) {
        found |= breaks(at);
    }
    std::uint64_t halves[2];
    std::memcpy(halves, &found, sizeof halves);
    return (halves[0] | halves[1]) != 0;
}

// Where the first CR or LF of data[from, end) is; end when there is none.
[[nodiscard]] inline std::size_t FirstBreak(const char* data, std::size_t from, std::size_t end) noexcept
{
    std::size_t at = from;
    for (; at + 8 <= end; at += 8) {
        const std::uint64_t x = LoadEight(data + at);
        if (const std::uint64_t found = BytesEqualTo(x, '\r') | BytesEqualTo(x, '\n'); found != 0) {
            return at + static_cast<std::size_t>(std::countr_zero(found)) / 8;
        }
    }
    for (; at < end; ++at) {
        if (data[at] == '\r' || data[at] == '\n') {
            break;
        }
    }
    return at;
}

// Calls line(start, length) for each line of data[begin, end), where begin
// starts a line and end ends one or the text. Most texts are records: a line
// that begins with a count (sorting/HexValue.h) most likely ends where that
// count says, so that only there, and for no break before it, is the text
// looked at. A line for which that does not hold, or shorter than 16
// characters, is cut by looking for its first break.
template <class Line>
void ForEachLine(const char* data, std::size_t begin, std::size_t end, Line&& line)
{
    constexpr std::size_t kShortest = 16;
    std::size_t start = begin;
    const auto next = [data, end](std::size_t at) {
        return at + (data[at] == '\r' && at + 1 < end && data[at + 1] == '\n' ? 2 : 1);
    };
    while (start < end) {
        if (start + 3 <= end) {
            const int high = HexDigit(data[start + kCountAt]);
            const int low = HexDigit(data[start + kCountAt + 1]);
            const std::size_t guess = start + RecordLength(static_cast<std::size_t>(high * 16 + low));
            if ((high | low) >= 0 && guess < end && (data[guess] == '\r' || data[guess] == '\n') &&
                guess - start >= kShortest && !HoldsBreak(data, start, guess)) {
                line(start, guess - start);
                start = next(guess);
                continue;
            }
        }
        const std::size_t at = FirstBreak(data, start, end);
        line(start, at - start);
        if (at == end) {
            return;
        }
        start = next(at);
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
    TLineParts parts{LineCuts(data, size, PartsFor(size, kTextAThread)), {}};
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

// Calls fill(start, length, entry) for each line of data in parts, the parts
// at once, entry the next of a part's entries: from first +
// parts.FirstLine[part] up to the next part's. A part stops at a line for
// which fill returns false, and at one that finds its entries full: a text
// written over since its lines were counted may cut into more lines than
// it did, and no entry beyond a part's own is written. Returns how many
// entries each part filled, and whether every line was filled.
struct TPartsFilled {
    std::vector<std::size_t> Filled;
    bool EveryLine = true;
    // Whether every line was filled and each part filled its entries
    // exactly: the text cut as it was counted.
    [[nodiscard]] bool AsCounted(const TLineParts& parts) const noexcept
    {
        for (unsigned part = 0; part < parts.Count(); ++part) {
            if (Filled[part] != parts.FirstLine[part + 1] - parts.FirstLine[part]) {
                return false;
            }
        }
        return EveryLine;
    }
};

template <class Entry, class Fill>
TPartsFilled FillLinesInParts(const char* data, const TLineParts& parts, Entry* first, const Fill& fill)
{
    TPartsFilled result{std::vector<std::size_t>(parts.Count()), true};
    std::atomic<bool> everyLine{true};
    if (parts.Count() > 1) {
        BringInPages(first, parts.FirstLine.back() * sizeof(Entry));
    }
    RunParts(parts.Count(), [&](unsigned part) {
        Entry* const begin = first + parts.FirstLine[part];
        Entry* const room = first + parts.FirstLine[part + 1];
        Entry* out = begin;
        bool stopped = false;
        ForEachLine(data, parts.Cuts[part], parts.Cuts[part + 1], [&](std::size_t start, std::size_t length) {
            if (!stopped && out != room && fill(start, length, *out)) {
                ++out;
            } else {
                stopped = true;
            }
        });
        if (stopped) {
            everyLine.store(false, std::memory_order_relaxed);
        }
        result.Filled[part] = static_cast<std::size_t>(out - begin);
    });
    result.EveryLine = everyLine.load(std::memory_order_relaxed);
    return result;
}

// The lines of data[0, end), a text that the NUL rule has ended; nullopt
// when it no longer cuts into the lines counted at first (a mapped file
// written over meanwhile).
[[nodiscard]] std::optional<TLineList::TSpans> CutLines(const char* data, std::size_t end);

// The lines of text, which the NUL rule ends at end, as a list that holds
// the text: for a text of the caller's own, that no other writes to.
[[nodiscard]] TLineList LinesOfEndedText(TLineList::TText text, std::size_t end);

// The lines of text by the reading rule, as a list that holds the text.
// Throws std::invalid_argument for a text the NUL rule refuses (the file
// layer names the file in its own message before it gets here).
[[nodiscard]] TLineList LinesOfText(TLineList::TText text);
[[nodiscard]] TLineList LinesOfText(std::string_view text);

} // namespace tavrolin
