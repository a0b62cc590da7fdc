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

TLineList::TLineList(const TLineList& other)
    : text_(other.text_), keeper_(other.keeper_), data_(other.data_), size_(other.size_), spans_(other.spans_)
{
    if (!keeper_) {
        PointAtOwnText();
    }
}

TLineList& TLineList::operator=(const TLineList& other)
{
    if (this != &other) {
        TLineList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

TLineList::TLineList(TLineList&& other) noexcept
    : text_(std::move(other.text_)), keeper_(std::move(other.keeper_)), data_(other.data_), size_(other.size_),
      spans_(std::move(other.spans_))
{
    if (!keeper_) {
        PointAtOwnText();
    }
    other.Clear();
}

TLineList& TLineList::operator=(TLineList&& other) noexcept
{
    if (this != &other) {
        text_ = std::move(other.text_);
        keeper_ = std::move(other.keeper_);
        data_ = other.data_;
        size_ = other.size_;
        spans_ = std::move(other.spans_);
        if (!keeper_) {
            PointAtOwnText();
        }
        other.Clear();
    }
    return *this;
}

void TLineList::CheckSpans(std::size_t size, const TSpans& spans)
{
    for (const TSpan& span : spans) {
        if (span.Begin > size || span.Length > size - span.Begin) {
            throw std::out_of_range("TLineList: a line lies outside the text");
        }
    }
}

TLineList TLineList::FromText(TText text, TSpans spans)
{
    CheckSpans(text.size(), spans);
    TLineList list;
    list.text_ = std::move(text);
    list.spans_ = std::move(spans);
    list.PointAtOwnText();
    return list;
}

TLineList TLineList::FromKeptText(std::string_view text, std::shared_ptr<const void> keeper, TSpans spans)
{
    CheckSpans(text.size(), spans);
    TLineList list;
    list.keeper_ = std::move(keeper);
    list.data_ = text.data();
    list.size_ = text.size();
    list.spans_ = std::move(spans);
    return list;
}

void TLineList::PointAtOwnText() noexcept
{
    data_ = text_.data();
    size_ = text_.size();
}

void TLineList::OwnText()
{
    if (keeper_) {
        text_.assign(data_, data_ + size_);
        keeper_.reset();
        PointAtOwnText();
    }
}

void TLineList::Append(std::string_view line)
{
    OwnText();
    spans_.push_back({text_.size(), line.size()});
    text_.insert(text_.end(), line.begin(), line.end());
    PointAtOwnText();
}

void TLineList::Reserve(std::size_t lines, std::size_t characters)
{
    OwnText();
    spans_.reserve(spans_.size() + lines);
    text_.reserve(text_.size() + characters);
    PointAtOwnText();
}

void TLineList::Clear() noexcept
{
    // Release the storage too: a cleared list holds no memory of a large file.
    TText().swap(text_);
    TSpans().swap(spans_);
    keeper_.reset();
    PointAtOwnText();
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
