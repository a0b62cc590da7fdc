// SPDX-License-Identifier: MIT
#include "sorting/LineList.h"

#include "sorting/ReadingRule.h"

#include <stdexcept>
#include <utility>

namespace tavrolin {

// Sums the lengths first so that Reserve can make room for the whole text before the lines are
// appended one by one.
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

// Copies of a list with a keeper share the kept text. Otherwise data_ still points into other's
// text_ after the initialisers and has to be moved to this list's own copy.
TLineList::TLineList(const TLineList& other)
    : text_(other.text_), keeper_(other.keeper_), data_(other.data_), size_(other.size_), spans_(other.spans_),
      longLengths_(other.longLengths_)
{
    if (!keeper_) {
        PointAtOwnText();
    }
}

TLineList& TLineList::operator=(const TLineList& other)
{
    if (this != &other) {
        // The copy is complete before anything here changes, so a failed allocation leaves this
        // list as it was.
        TLineList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

TLineList::TLineList(TLineList&& other) noexcept
    : text_(std::move(other.text_)), keeper_(std::move(other.keeper_)), data_(other.data_), size_(other.size_),
      spans_(std::move(other.spans_)), longLengths_(std::move(other.longLengths_))
{
    if (!keeper_) {
        PointAtOwnText();
    }
    // Leaves other an empty list whose data_ no longer refers to the text that moved away.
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
        longLengths_ = std::move(other.longLengths_);
        if (!keeper_) {
            PointAtOwnText();
        }
        other.Clear();
    }
    return *this;
}

// Needs data_ and size_ set beforehand, as each span is checked against them.
void TLineList::TakeSpans(TSpans spans)
{
    longLengths_.clear();
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const TSpan& span = spans[i];
        // Subtracting instead of adding cannot overflow: with size_ 10, a span at 8 of length 3 is
        // refused because 3 > 2.
        if (span.Begin() > size_ || span.Length() > size_ - span.Begin()) {
            throw std::out_of_range("TLineList: a line lies outside the text");
        }
        // A span length of kLongLine means "at least this long"; the true length comes from
        // scanning on to the next line end or the end of the text.
        if (span.Length() == kLongLine) {
            const char* const begin = data_ + span.Begin();
            const char* const end = std::find_if(begin + kLongLine, data_ + size_, EndsLine);
            longLengths_.emplace_back(i, static_cast<std::size_t>(end - begin));
        }
    }
    spans_ = std::move(spans);
}

// Entries stand in ascending line index, so searching for (index, 0) lands on the entry of that
// line. The line must have one, since the result is not checked.
std::size_t TLineList::LongLength(std::size_t index) const noexcept
{
    const auto at = std::lower_bound(longLengths_.begin(), longLengths_.end(), std::make_pair(index, std::size_t{0}));
    return at->second;
}

TLineList TLineList::FromText(TText text, TSpans spans)
{
    TLineList list;
    list.text_ = std::move(text);
    list.PointAtOwnText();
    list.TakeSpans(std::move(spans));
    return list;
}

// The keeper must not be null: a null one marks the text as the list's own, and a copy or move
// would then point data_ at text_.
TLineList TLineList::FromKeptText(std::string_view text, std::shared_ptr<const void> keeper, TSpans spans)
{
    TLineList list;
    list.keeper_ = std::move(keeper);
    list.data_ = text.data();
    list.size_ = text.size();
    list.TakeSpans(std::move(spans));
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
        // Copied before the keeper is released, which may free the text.
        text_.assign(data_, data_ + size_);
        keeper_.reset();
        PointAtOwnText();
    }
}

void TLineList::Append(std::string_view line)
{
    OwnText();
    if (text_.size() + line.size() >= kLongestText) {
        throw std::length_error("TLineList: the text is too long");
    }
    if (line.size() >= kLongLine) {
        longLengths_.emplace_back(spans_.size(), line.size());
    }
    // The span takes the text's size before the insert: a 4-character line added to 10 characters
    // starts at 10.
    spans_.push_back(Span(text_.size(), line.size()));
    text_.insert(text_.end(), line.begin(), line.end());
    PointAtOwnText();
}

void TLineList::Reserve(std::size_t lines, std::size_t characters)
{
    OwnText();
    spans_.reserve(spans_.size() + lines);
    text_.reserve(text_.size() + characters);
    // Reserving may have moved the characters, so data_ is set again.
    PointAtOwnText();
}

void TLineList::Clear() noexcept
{
    // Release the storage too: a cleared list holds no memory of a large file.
    TText().swap(text_);
    TSpans().swap(spans_);
    longLengths_.clear();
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
