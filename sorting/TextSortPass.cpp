// SPDX-License-Identifier: MIT
#include "sorting/TextSortPass.h"

#include "sorting/ExtendedAddress.h"
#include "sorting/HexValue.h"
#include "sorting/LineBreaks.h"
#include "sorting/Parallel.h"
#include "sorting/RenderInBlocks.h"

#include <atomic>
#include <string>

namespace tavrolin {

namespace {

// Where a line begins, in the 40 bits of a reference's Index and High.
constexpr std::uint64_t kFarthestPlace = std::uint64_t{1} << 40;

THexRef RefAt(std::uint64_t place, const TWellFormedHeader& header) noexcept
{
    return {static_cast<std::uint32_t>(place), header.Address, header.RecType, static_cast<std::uint8_t>(place >> 32)};
}

std::uint64_t PlaceOf(const THexRef& ref) noexcept
{
    return std::uint64_t{ref.High} << 32 | ref.Index;
}

} // namespace

const char* TTextSortPass::LineOf(const THexRef& ref) const noexcept
{
    return text_.data() + PlaceOf(ref);
}

// A line near the text's end is read no farther than the end, in case its
// count no longer says what it did when the line was read.
std::size_t TTextSortPass::RenderAt(std::uint64_t place, char* out) const noexcept
{
    const char* const line = text_.data() + place;
    const std::size_t room = text_.size() - static_cast<std::size_t>(place);
    return room >= sizeof(THexLineBuffer) ? RenderWellFormed(line, out) : RenderHexLine({line, room}, out);
}

std::optional<TTextSortPass> TTextSortPass::TryToSort(std::string_view text)
{
    if (text.empty() || text.size() >= kFarthestPlace) {
        return std::nullopt;
    }
    const char* const data = text.data();
    // A large text in parts at once: the lines of each part counted, then
    // read into their places. Read in one part, the lines go into room for
    // as many as the text could hold, each taking 12 characters or more with
    // its break, and the count comes after; room never written to takes no
    // memory. A part that meets a line of another form says so, and the
    // text is left to the pass over lines.
    const bool inParts = PartsFor(text.size(), std::size_t{1} << 20) > 1;
    const TLineParts parts =
        inParts ? CountLinesInParts(data, text.size()) : TLineParts{{0, text.size()}, {0, text.size() / 12 + 1}};
    if (parts.FirstLine.back() > std::size_t{kNoLine} + (inParts ? 0 : text.size() / 12 + 1)) {
        return std::nullopt;
    }

    TTextSortPass pass(text);
    pass.order_.resize(parts.FirstLine.back());
    std::atomic<bool> otherForm{false};
    std::size_t read = 0; // in one part, the lines read
    RunParts(parts.Count(), [&](unsigned part) {
        THexRef* out = pass.order_.data() + parts.FirstLine[part];
        bool other = false;
        ForEachLine(data, parts.Cuts[part], parts.Cuts[part + 1], [&](std::size_t start, std::size_t length) {
            TWellFormedHeader header{};
            const std::string_view line(data + start, length);
            if (other || !ReadWellFormed(line, header)) {
                other = true;
                return;
            }
            if (IsExtendedAddress(header.RecType) &&
                ExtendedBase(ParseHexLine(line, 1)) != std::optional<std::uint32_t>(0)) {
                other = true; // the segment rule applies: the pass over lines checks it
                return;
            }
            *out++ = RefAt(start, header);
        });
        if (other) {
            otherForm.store(true, std::memory_order_relaxed);
        }
        if (!inParts) {
            read = static_cast<std::size_t>(out - pass.order_.data());
        }
    });
    if (otherForm.load(std::memory_order_relaxed) || read > kNoLine) {
        return std::nullopt;
    }
    if (!inParts) {
        pass.order_.resize(read);
    }

    SortHexRefs(pass.order_.data(), pass.order_.size());
    // The end-of-file line written is the one that comes last in sorted order.
    for (auto ref = pass.order_.rbegin(); ref != pass.order_.rend(); ++ref) {
        if (ref->RecType == kEndOfFileRecord) {
            pass.endOfFile_ = PlaceOf(*ref);
            break;
        }
    }
    return pass;
}

// Every record but the end-of-file ones in sorted order, then the end-of-file
// line that came last in sorted order, twice; two empty lines when there was
// none.
void TTextSortPass::Emit(TByteOutput& output) const
{
    // In output order the lines are read in no order at all; asking for
    // them some lines ahead hides most of the wait on memory.
    constexpr std::size_t kAhead = 12;
    RenderLinesInBlocks(
        order_.size(),
        [this](std::size_t k, std::size_t end) {
            if (k + kAhead < end) {
                __builtin_prefetch(LineOf(order_[k + kAhead]));
            }
        },
        [this](std::size_t k, char* out) { return RenderAt(PlaceOf(order_[k]), out); },
        [this](std::size_t k) { return order_[k].RecType == kEndOfFileRecord; }, false,
        [&output](std::string_view block, const std::vector<std::uint32_t>&) { output.Write(block); });

    THexLineBuffer buffer{};
    const std::size_t length = endOfFile_ == kNoPlace ? 0 : RenderAt(endOfFile_, buffer.data());
    std::string end;
    for (int twice = 0; twice < 2; ++twice) {
        end.append(buffer.data(), length);
        end.append("\r\n");
    }
    output.Write(end);
}

} // namespace tavrolin
