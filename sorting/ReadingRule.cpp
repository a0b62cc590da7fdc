// SPDX-License-Identifier: MIT
#include "sorting/ReadingRule.h"

#include <stdexcept>
#include <string>

namespace tavrolin {

TTextEnd FindTextEnd(const char* data, std::size_t size)
{
    // The first NUL, looked for in parts at once.
    const unsigned parts = PartsFor(size, kTextAThread);
    std::vector<std::size_t> nulIn(parts);
    RunParts(parts,
             [&](unsigned part) { nulIn[part] = FindNul(data, size * part / parts, size * (part + 1) / parts); });
    std::size_t end = size;
    for (unsigned part = 0; part < parts; ++part) {
        if (nulIn[part] < size * (part + 1) / parts) {
            end = nulIn[part];
            break;
        }
    }
    return {end, !std::all_of(data + end, data + size, IsPadding)};
}

std::optional<TLineList::TSpans> CutLines(const char* data, std::size_t end)
{
    // The parts' lines are counted at once, then written at once into their
    // places in one list.
    const TLineParts parts = CountLinesInParts(data, end);
    TLineList::TSpans spans;
    spans.resize(parts.FirstLine.back());
    const auto filled =
        FillLinesInParts(data, parts, spans.data(), [](std::size_t start, std::size_t length, TLineList::TSpan& span) {
            span = TLineList::Span(start, length);
            return true;
        });
    if (!filled.AsCounted(parts)) {
        return std::nullopt;
    }
    return spans;
}

TLineList LinesOfText(TLineList::TText text)
{
    const TTextEnd end = FindTextEnd(text.data(), text.size());
    if (end.Refused) {
        throw std::invalid_argument("the text holds a NUL character at byte " + std::to_string(end.End));
    }
    return LinesOfEndedText(std::move(text), end.End);
}

TLineList LinesOfEndedText(TLineList::TText text, std::size_t end)
{
    // A text no other writes to cuts as counted.
    TLineList::TSpans spans = CutLines(text.data(), end).value();
    return TLineList::FromText(std::move(text), std::move(spans));
}

TLineList LinesOfText(std::string_view text)
{
    return LinesOfText(TLineList::TText(text.begin(), text.end()));
}

} // namespace tavrolin
