// SPDX-License-Identifier: MIT
#include "sorting/TextSortPass.h"

#include "runtime/Sizes.h"
#include "sorting/ExtendedAddress.h"
#include "sorting/HexValue.h"
#include "sorting/TextRecords.h"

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

std::optional<TTextSortPass> TTextSortPass::TryToSort(std::string_view text)
{
    if (text.empty() || text.size() >= kFarthestPlace) {
        return std::nullopt;
    }
    TTextSortPass pass(text);
    std::atomic<bool> endOfFile{false};
    const bool taken =
        ReadTextLines(text, pass.order_, [&endOfFile](std::string_view line, std::size_t start, THexRef& ref) {
            TWellFormedHeader header{};
            if (!ReadWellFormed(line, header)) {
                return false;
            }
            if (IsExtendedAddress(header.RecType) &&
                ExtendedBase(ParseHexLine(line, 1)) != std::optional<std::uint32_t>(0)) {
                return false; // the segment rule applies: the pass over lines checks it
            }
            if (header.RecType == kEndOfFileRecord) {
                endOfFile.store(true, std::memory_order_relaxed);
            }
            ref = RefAt(start, header);
            return true;
        });
    if (!taken) {
        return std::nullopt;
    }
    pass.hasEndOfFile_ = endOfFile.load(std::memory_order_relaxed);
    if (pass.hasEndOfFile_) {
        // The references stand in the order of the lines until the sort.
        pass.afterEndOfFile_ =
            FindAfterEndOfFile(pass.order_.size(), [&pass](std::size_t k) { return pass.order_[k].RecType; });
    }
    return pass;
}

template <class Prepare>
void TTextSortPass::WriteRecords(const Prepare& prepare, TByteOutput& output) const
{
    WriteTextLines(
        text_, order_.size(), prepare, [this](std::size_t k) { return PlaceOf(order_[k]); },
        [this](std::size_t k) { return order_[k].RecType == kEndOfFileRecord; }, output);
}

// Every record but the end-of-file ones in sorted order, then the end-of-file
// line that came last in sorted order, twice; two empty lines when there was
// none.
void TTextSortPass::Emit(TByteOutput& output) const
{
    if (sorted_ || PartsFor(order_.size(), kSortWorthAThread) <= 1) {
        // Sorted already; or too few lines to share out, or one processor:
        // sorted here, on no thread but this one, then written.
        if (!sorted_) {
            SortHexRefs(order_.data(), order_.size());
            sorted_ = true;
        }
        WriteRecords([](std::size_t, std::size_t) {}, output);
    } else {
        // Blocks of lines are written as soon as the sort has placed them.
        // The first partitions take every thread; the threads that render
        // start once the first lines are placed, so that none of them
        // waits on the sort meanwhile.
        TSortProgress progress(order_.size());
        RunParts(2, [&](unsigned part) {
            if (part == 0) {
                SortHexRefs(order_.data(), order_.size(), &progress);
                sorted_ = true;
            } else {
                progress.AwaitPlaced(0, 1);
                WriteRecords([&progress](std::size_t first, std::size_t end) { progress.AwaitPlaced(first, end); },
                             output);
            }
        });
    }
    if (!endOfFile_ && hasEndOfFile_) {
        // The end-of-file line written is the one that comes last in sorted order.
        for (auto ref = order_.rbegin(); ref != order_.rend(); ++ref) {
            if (ref->RecType == kEndOfFileRecord) {
                endOfFile_ = PlaceOf(*ref);
                break;
            }
        }
    }

    THexLineBuffer buffer{};
    const std::size_t length = endOfFile_ ? RenderLineAt(text_, *endOfFile_, buffer.data()) : 0;
    output.Write(EndLines({buffer.data(), length}, 2));
}

} // namespace tavrolin
