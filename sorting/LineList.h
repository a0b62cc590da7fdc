// SPDX-License-Identifier: MIT
#pragma once

#include "runtime/BigAllocator.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrolin {

// An ordered, growable list of text lines of 8-bit characters, each held
// without its line-break characters.
//
// The lines are pieces of one character buffer, so a whole file can become a
// list without a copy per line: the reader hands its buffer over together with
// where each line starts and how long it is (FromText), or names text that
// something else keeps, such as a file mapped into memory (FromKeptText).
// Appending copies the new line to the end of the list's own buffer.
class TLineList {
public:
    // Where a line stands in the text, in 8 bytes, so that the list of a
    // file of short lines costs little beside its text. A line of kLongLine
    // characters or more has that length here and its own kept apart.
    struct TSpan {
        std::uint64_t Packed; // where the line begins, then 24 bits of its length
        [[nodiscard]] std::size_t Begin() const noexcept { return static_cast<std::size_t>(Packed >> 24); }
        [[nodiscard]] std::size_t Length() const noexcept { return static_cast<std::size_t>(Packed & 0xFFFFFF); }
    };
    static constexpr std::size_t kLongLine = 0xFFFFFF;
    static constexpr std::uint64_t kLongestText = std::uint64_t{1} << 40;
    // The span of a line of length characters from begin, which must be
    // below kLongestText.
    [[nodiscard]] static TSpan Span(std::size_t begin, std::size_t length) noexcept
    {
        return {std::uint64_t{begin} << 24 | std::min(length, kLongLine)};
    }
    using TText = std::vector<char, TBigAllocator<char>>;
    using TSpans = std::vector<TSpan, TBigAllocator<TSpan>>;

    TLineList() = default;
    TLineList(std::initializer_list<std::string_view> lines);

    // A list whose lines are the given pieces of text, which it takes over.
    // Every span must lie within text; a line of kLongLine characters or
    // more ends before the next CR, LF or NUL, or at the end of the text.
    [[nodiscard]] static TLineList FromText(TText text, TSpans spans);
    // A list whose lines are pieces of text that keeper keeps in place for
    // as long as it lives; the list and its copies share keeper.
    [[nodiscard]] static TLineList FromKeptText(std::string_view text, std::shared_ptr<const void> keeper,
                                                TSpans spans);

    [[nodiscard]] std::size_t size() const noexcept { return spans_.size(); }
    [[nodiscard]] bool empty() const noexcept { return spans_.empty(); }
    [[nodiscard]] std::string_view operator[](std::size_t index) const noexcept
    {
        const TSpan& span = spans_[index];
        const std::size_t length = span.Length();
        return {data_ + span.Begin(), length == kLongLine ? LongLength(index) : length};
    }

    // Where line index begins in the text.
    [[nodiscard]] std::size_t Begin(std::size_t index) const noexcept { return spans_[index].Begin(); }

    // Asks the processor to fetch where line index is kept, ahead of reading
    // it, for a caller that reads lines in no order.
    void PrefetchSpan(std::size_t index) const noexcept { __builtin_prefetch(spans_.data() + index); }

    // The buffer the lines are pieces of. For a list made by FromText this is
    // the text it was given, break characters and all.
    [[nodiscard]] std::string_view Text() const noexcept { return {data_, size_}; }

    void Append(std::string_view line);
    void Reserve(std::size_t lines, std::size_t characters);
    void Clear() noexcept;

    [[nodiscard]] std::vector<std::string> ToStrings() const;

    TLineList(const TLineList& other);
    TLineList& operator=(const TLineList& other);
    TLineList(TLineList&& other) noexcept;
    TLineList& operator=(TLineList&& other) noexcept;
    ~TLineList() = default;

private:
    // Checks that every span lies within the text, and finds the lengths of
    // long lines.
    void TakeSpans(TSpans spans);
    [[nodiscard]] std::size_t LongLength(std::size_t index) const noexcept;
    // Makes text_ the buffer the lines are pieces of, copying kept text into it.
    void OwnText();
    void PointAtOwnText() noexcept;

    TText text_;
    std::shared_ptr<const void> keeper_; // set while the lines are pieces of kept text
    const char* data_ = nullptr;         // the text the lines are pieces of
    std::size_t size_ = 0;
    TSpans spans_;
    std::vector<std::pair<std::size_t, std::size_t>> longLengths_; // line, length; in line order
};

} // namespace tavrolin
