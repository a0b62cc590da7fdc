#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// An ordered, growable list of text lines of 8-bit characters, each held
// without its line-break characters.
//
// The lines are pieces of one character buffer, so a whole file can become a
// list without a copy per line: the reader hands its buffer over together with
// where each line starts and how long it is (FromText). Appending copies the
// new line to the end of the buffer.
class TLineList {
public:
    struct TSpan {
        std::size_t Begin;
        std::size_t Length;
    };

    TLineList() = default;
    TLineList(std::initializer_list<std::string_view> lines);

    // A list whose lines are the given pieces of text, which it takes over.
    // Every span must lie within text.
    [[nodiscard]] static TLineList FromText(std::string text, std::vector<TSpan> spans);

    [[nodiscard]] std::size_t size() const noexcept { return spans_.size(); }
    [[nodiscard]] bool empty() const noexcept { return spans_.empty(); }
    [[nodiscard]] std::string_view operator[](std::size_t index) const noexcept
    {
        const TSpan& span = spans_[index];
        return {text_.data() + span.Begin, span.Length};
    }

    // The buffer the lines are pieces of. For a list made by FromText this is
    // the text it was given, break characters and all.
    [[nodiscard]] const std::string& Text() const noexcept { return text_; }

    void Append(std::string_view line);
    void Reserve(std::size_t lines, std::size_t characters);
    void Clear() noexcept;

    [[nodiscard]] std::vector<std::string> ToStrings() const;
    friend bool operator==(const TLineList& a, const TLineList& b);

private:
    std::string text_;
    std::vector<TSpan> spans_;
};
