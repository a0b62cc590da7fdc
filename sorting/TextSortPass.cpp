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

std::optional<TTextSortPass> TTextSortPass::TryToSort(std::string_view text)
{
    if (text.empty() || text.size() >= kFarthestPlace) {
        return std::nullopt;
    }
    const char* const data = text.data();
    // In parts at once: the lines of each part counted, then read into their
    // places. A part that meets a line of another form says so, and the
    // text is left to the pass over lines.
    const TLineParts parts = CountLinesInParts(data, text.size());
    if (parts.FirstLine.back() > kNoLine) {
        return std::nullopt;
    }

    TTextSortPass pass(text);
    pass.order_.resize(parts.FirstLine.back());
    std::atomic<bool> otherForm{false};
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
    });
    if (otherForm.load(std::memory_order_relaxed)) {
        return std::nullopt;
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
        [this](std::size_t k, char* out) { return RenderWellFormed(LineOf(order_[k]), out); },
        [this](std::size_t k) { return order_[k].RecType == kEndOfFileRecord; }, false,
        [&output](std::string_view block, const std::vector<std::uint32_t>&) { output.Write(block); });

    THexLineBuffer buffer{};
    const std::size_t length = endOfFile_ == kNoPlace ? 0 : RenderWellFormed(text_.data() + endOfFile_, buffer.data());
    std::string end;
    for (int twice = 0; twice < 2; ++twice) {
        end.append(buffer.data(), length);
        end.append("\r\n");
    }
    output.Write(end);
}

} // namespace tavrolin
