// SPDX-License-Identifier: MIT
#include "sorting/HexSort.h"

#include "runtime/Parallel.h"
#include "runtime/Sizes.h"
#include "sorting/ExtendedAddress.h"
#include "sorting/RenderInBlocks.h"

#include <limits>
#include <stdexcept>

namespace tavrolin {

THexSortPass::THexSortPass(const TLineList& source) : source_(source)
{
    if (source.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("The file has too many lines to sort");
    }
    Parse();
    afterEndOfFile_ = FindAfterEndOfFile(order_.size(), [this](std::size_t k) { return order_[k].RecType; });
    SortHexRefs(order_.data(), order_.size());
    if (anyNonZeroBase_) {
        CheckSegments(source_, order_.data(), order_.size());
    }

    // The end-of-file line written is the one that comes last in sorted order.
    for (auto ref = order_.rbegin(); ref != order_.rend(); ++ref) {
        if (ref->RecType == kEndOfFileRecord) {
            endOfFileIndex_ = ref->Index;
            outputCharacters_ += 2 * RenderedLength(ReparseRecord(source_, ref->Index));
            break;
        }
    }
}

// Records are not kept: a reference holds what ordering and checking need,
// and a record is read again from its line when it is written, which leaves
// the pass with a few bytes a line beside the file's own text.
void THexSortPass::Parse()
{
    // A large file is read in parallel, in parts. Each part stops at its
    // first fault, and the fault reported is that of the lowest part, which
    // is the first faulty line of the file, as reading line by line would
    // find it.
    struct TPartTotals {
        std::size_t EndOfFileRecords = 0;
        std::size_t OutputCharacters = 0;
        bool AnyNonZeroBase = false;
    };
    const std::size_t count = source_.size();
    order_.resize(count);
    const unsigned parts = PartsFor(count, kRecordsAThread);
    std::vector<TPartTotals> totals(parts);
    RunParts(parts, [&](unsigned part) {
        TPartTotals& sum = totals[part];
        const std::size_t end = count * (part + 1) / parts;
        for (std::size_t i = count * part / parts; i < end; ++i) {
            const THexValue record = ParseHexLine(source_[i], i + 1);
            if (record.RecType == kEndOfFileRecord) {
                ++sum.EndOfFileRecords;
            } else {
                sum.OutputCharacters += RenderedLength(record);
            }
            if (IsExtendedAddress(record.RecType) && ExtendedBase(record) != std::optional<std::uint32_t>(0)) {
                sum.AnyNonZeroBase = true;
            }
            order_[i] = {static_cast<std::uint32_t>(i), record.Address, record.RecType, 0};
        }
    });
    for (const TPartTotals& sum : totals) {
        endOfFileRecords_ += sum.EndOfFileRecords;
        outputCharacters_ += sum.OutputCharacters;
        anyNonZeroBase_ = anyNonZeroBase_ || sum.AnyNonZeroBase;
    }
}

std::size_t THexSortPass::OutputLines() const noexcept
{
    return order_.size() - endOfFileRecords_ + 2;
}

// Every record but the end-of-file ones in sorted order, then the end-of-file
// line that came last in sorted order, twice; two empty lines when there was
// none.
template <class Deliver>
void THexSortPass::ForEachBlock(bool withLengths, const Deliver& deliver) const
{
    RenderInBlocks(
        source_, order_.size(), [this](std::size_t k) { return order_[k].Index; },
        [this](std::size_t k) { return order_[k].RecType == kEndOfFileRecord; }, withLengths, deliver);

    THexLineBuffer buffer{};
    const std::string_view endLine = endOfFileIndex_ == kNoLine
                                         ? std::string_view()
                                         : RenderHexValue(ReparseRecord(source_, endOfFileIndex_), buffer);
    const std::string end = EndLines(endLine, 2);
    deliver(std::string_view(end), std::vector<std::uint32_t>(2, static_cast<std::uint32_t>(endLine.size())));
}

void THexSortPass::AppendTo(TLineList& destination) const
{
    ForEachBlock(true, [&destination](std::string_view block, const std::vector<std::uint32_t>& lengths) {
        AppendBlock(destination, block, lengths);
    });
}

void THexSortPass::Emit(TByteOutput& output) const
{
    ForEachBlock(false, [&output](std::string_view block, const std::vector<std::uint32_t>&) { output.Write(block); });
}

void SortHexLines(const TLineList& source, TLineList& destination)
{
    const THexSortPass pass(source);
    destination.Reserve(pass.OutputLines(), pass.OutputCharacters());
    pass.AppendTo(destination);
}

} // namespace tavrolin
