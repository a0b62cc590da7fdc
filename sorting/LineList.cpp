// SPDX-License-Identifier: MIT
#include "sorting/LineList.h"

#include <stdexcept>
#include <utility>

namespace tavrolin {

TLineList::TLineList(std::initializer_list<std::string_view> lines)
{
    std::size_t characters = 0;
    for (std::string_view line : lines) {
        characters += line.size();
    }
    Reserve(lines.size(), characters);
    for (std::string_view line : lines) {
        Append(line);
    }
}

TLineList TLineList::FromText(TText text, TSpans spans)
{
    for (const TSpan& span : spans) {
        if (span.Begin > text.size() || span.Length > text.size() - span.Begin) {
            throw std::out_of_range("TLineList::FromText: a line lies outside the text");
        }
    }
    TLineList list;
    list.text_ = std::move(text);
    list.spans_ = std::move(spans);
    return list;
}

void TLineList::Append(std::string_view line)
{
    spans_.push_back({text_.size(), line.size()});
    text_.insert(text_.end(), line.begin(), line.end());
}

void TLineList::Reserve(std::size_t lines, std::size_t characters)
{
    spans_.reserve(spans_.size() + lines);
    text_.reserve(text_.size() + characters);
}

void TLineList::Clear() noexcept
{
    // Release the storage too: a cleared list holds no memory of a large file.
    TText().swap(text_);
    TSpans().swap(spans_);
}

std::vector<std::string> TLineList::ToStrings() const
{
    std::vector<std::string> lines;
    lines.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) {
        lines.emplace_back((*this)[i]);
    }
    return lines;
}

} // namespace tavrolin
