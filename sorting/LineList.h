// SPDX-License-Identifier: MIT
#pragma once

#include "sorting/BigAllocator.h"

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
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
    struct TSpan {
        std::size_t Begin;
        std::size_t Length;
    };
    using TText = std::vector<char, TBigAllocator<char>>;
    using TSpans = std::vector<TSpan, TBigAllocator<TSpan>>;

    TLineList() = default;
    TLineList(std::initializer_list<std::string_view> lines);

    // A list whose lines are the given pieces of text, which it takes over.
    // Every span must lie within text.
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
        return {data_ + span.Begin, span.Length};
    }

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
    static void CheckSpans(std::size_t size, const TSpans& spans);
    // Makes text_ the buffer the lines are pieces of, copying kept text into it.
    void OwnText();
    void PointAtOwnText() noexcept;

    TText text_;
    std::shared_ptr<const void> keeper_; // set while the lines are pieces of kept text
    const char* data_ = nullptr;         // the text the lines are pieces of
    std::size_t size_ = 0;
    TSpans spans_;
};

} // namespace tavrolin
