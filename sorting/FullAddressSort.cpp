// SPDX-License-Identifier: MIT
#include "sorting/FullAddressSort.h"

#include "runtime/Parallel.h"
#include "runtime/Sizes.h"
#include "sorting/EndOfFile.h"
#include "sorting/ExtendedAddress.h"
#include "sorting/RenderInBlocks.h"

#include <algorithm>
#include <array>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace tavrolin {

namespace {

std::string LineText(std::size_t index)
{
    return "Line " + std::to_string(index + 1);
}

// A line's fault other than a conversion error; empty when it has none.
std::string LineFault(const THexValue& record, std::size_t index)
{
    if (record.RecType > kLastKnownRecordType) {
        return LineText(index) + " has the unknown record type " + HexText(record.RecType, 2);
    }
    if (IsExtendedAddress(record.RecType) && !ExtendedBase(record)) {
        return LineText(index) + " holds an extended address record whose data is not 4 hex digits";
    }
    if (record.RecType == kDataRecord && !AllHexDigits(record.Data)) {
        return LineText(index) + " holds data that is not hex digits";
    }
    return {};
}

} // namespace

TFullAddressPass::TFullAddressPass(const TLineList& source) : source_(source), endLine_(kNoLine)
{
    if (source.size() >= kNoLine) {
        throw std::length_error("The file has too many lines to sort");
    }
    ReadLines();
    Walk();
    Arrange();
    CheckAddressConflicts(source_, grouped_);
    Build();
}

// Every line is read first, so that a conversion error is reported before any
// other fault, as the 16-bit pass reports it. A large file is read in
// parallel; each part notes its first fault, and the lowest part's is that of
// the first faulty line.
void TFullAddressPass::ReadLines()
{
    const std::size_t count = source_.size();
    grouped_.Lines.resize(count);
    const unsigned parts = PartsFor(count, kRecordsAThread);
    std::vector<std::pair<std::size_t, std::string>> faults(parts, {kNoLine, {}});
    RunParts(parts, [&](unsigned part) {
        const std::size_t end = count * (part + 1) / parts;
        for (std::size_t i = count * part / parts; i < end; ++i) {
            const THexValue record = ParseHexLine(source_[i], i + 1);
            grouped_.Lines[i] = {record.Address, record.RecType, record.ByteCount};
            if (faults[part].first != kNoLine) {
                continue;
            }
            if (std::string fault = LineFault(record, i); !fault.empty()) {
                faults[part] = {i, std::move(fault)};
            } else if (IsExtendedAddress(record.RecType)) {
                // Its own address field plays no part: the field keeps the
                // value the record sets the base from instead.
                const std::uint32_t base = *ExtendedBase(record);
                grouped_.Lines[i].Address =
                    static_cast<std::uint16_t>(record.RecType == kSegmentAddressRecord ? base >> 4 : base >> 16);
            }
        }
    });
    const auto first = std::find_if(faults.begin(), faults.end(),
                                    [](const std::pair<std::size_t, std::string>& f) { return f.first != kNoLine; });
    const std::size_t faultAt = first == faults.end() ? count : first->first;
    // A record after the first end-of-file record is that line's first
    // fault: the file's loaders never load it.
    const TAfterEndOfFile after =
        FindAfterEndOfFile(std::min(count, faultAt + 1), [this](std::size_t i) { return grouped_.Lines[i].RecType; });
    if (after.Line != kNoLine) {
        throw THexError(LineText(after.Line) + " follows the end-of-file record on line " +
                            std::to_string(std::size_t{after.EndOfFile} + 1),
                        std::size_t{after.Line} + 1);
    }
    if (first != faults.end()) {
        throw THexError(first->second, faultAt + 1);
    }
}

// In source order: the group (one per base) of each data record, for each
// group the first extended-address line in force over one of its records,
// the start records and the first end-of-file line.
void TFullAddressPass::Walk()
{
    const std::vector<TLineInfo>& lines = grouped_.Lines;
    std::vector<TBaseGroup>& groups = grouped_.Groups;
    std::unordered_map<std::uint32_t, std::uint32_t> groupOf;
    const auto baseSetBy = [&lines](std::uint32_t index) {
        const std::uint32_t value = lines[index].Address;
        return lines[index].RecType == kSegmentAddressRecord ? value << 4 : value << 16;
    };
    std::uint32_t group = kNoLine; // of the base in force, once known
    // For each group, its first record that runs past offset FFFF under a
    // type-04 record or none, and under a type-02 record.
    std::vector<std::array<std::uint32_t, 2>> crossing;
    WalkExtendedAddresses(
        lines.size(), [&lines](std::size_t i) { return IsExtendedAddress(lines[i].RecType); },
        [&](std::size_t i, std::uint32_t inForce) {
            const auto index = static_cast<std::uint32_t>(i);
            const std::uint8_t type = lines[i].RecType;
            if (IsExtendedAddress(type)) {
                group = kNoLine;
            } else if (type == kEndOfFileRecord) {
                endLine_ = std::min(endLine_, index);
            } else if (type == kDataRecord) {
                if (group == kNoLine) {
                    group = GroupFor(groups, groupOf, inForce == kNoLine ? 0 : baseSetBy(inForce), inForce);
                    runs_.push_back({index, group});
                    crossing.resize(groups.size(), {kNoLine, kNoLine});
                }
                ++groups[group].Records;
                if (Crosses(lines[i])) {
                    const bool inSegment = inForce != kNoLine && lines[inForce].RecType == kSegmentAddressRecord;
                    std::uint32_t& first = crossing[group][inSegment ? 1 : 0];
                    first = std::min(first, index);
                }
            } else {
                starts_.push_back(index);
            }
        });
    CheckCrossingRecords(grouped_, crossing);
}

// Puts the data records in output order: groups by base, each group's
// records by address, equal addresses in source order.
void TFullAddressPass::Arrange()
{
    const std::vector<TLineInfo>& lines = grouped_.Lines;
    std::vector<TBaseGroup>& groups = grouped_.Groups;
    std::vector<std::uint32_t>& byBase = grouped_.ByBase;
    std::vector<std::uint32_t>& data = grouped_.Data;
    byBase.resize(groups.size());
    for (std::uint32_t g = 0; g < groups.size(); ++g) {
        byBase[g] = g;
    }
    std::sort(byBase.begin(), byBase.end(),
              [&groups](std::uint32_t a, std::uint32_t b) { return groups[a].Base < groups[b].Base; });
    std::vector<std::size_t> next(groups.size());
    std::size_t at = 0;
    for (const std::uint32_t g : byBase) {
        groups[g].First = next[g] = at;
        at += groups[g].Records;
    }
    data.resize(at);
    std::size_t run = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].RecType == kDataRecord) {
            while (run + 1 < runs_.size() && runs_[run + 1].First <= i) {
                ++run;
            }
            data[next[runs_[run].Group]++] = static_cast<std::uint32_t>(i);
        }
    }
    runs_ = {};

    const unsigned parts =
        static_cast<unsigned>(std::min<std::size_t>(groups.size(), PartsFor(lines.size(), kRecordsAThread)));
    RunParts(parts, [&](unsigned part) {
        for (std::size_t g = part; g < groups.size(); g += parts) {
            const auto first = data.begin() + static_cast<std::ptrdiff_t>(groups[g].First);
            std::stable_sort(
                first, first + static_cast<std::ptrdiff_t>(groups[g].Records),
                [&lines](std::uint32_t a, std::uint32_t b) { return lines[a].Address < lines[b].Address; });
        }
    });
}

// The output lines in order: each group led by its opener, then the start
// records; the end line is written apart.
void TFullAddressPass::Build()
{
    const std::vector<std::uint32_t>& data = grouped_.Data;
    order_.reserve(data.size() + grouped_.Groups.size() + starts_.size());
    for (const std::uint32_t g : grouped_.ByBase) {
        const TBaseGroup& group = grouped_.Groups[g];
        if (group.Opener != kNoLine) {
            order_.push_back(group.Opener);
        }
        order_.insert(order_.end(), data.begin() + static_cast<std::ptrdiff_t>(group.First),
                      data.begin() + static_cast<std::ptrdiff_t>(group.First + group.Records));
    }
    order_.insert(order_.end(), starts_.begin(), starts_.end());
    const auto rendered = [this](std::uint32_t index) { return RecordLength(grouped_.Lines[index].ByteCount); };
    for (const std::uint32_t index : order_) {
        outputCharacters_ += rendered(index);
    }
    outputCharacters_ += endLine_ == kNoLine ? kDefaultEndLine.size() : rendered(endLine_);
    grouped_ = {};
    starts_ = {};
}

// The output lines in order, then the end line.
template <class Deliver>
void TFullAddressPass::ForEachBlock(bool withLengths, const Deliver& deliver) const
{
    RenderInBlocks(
        source_, order_.size(), [this](std::size_t k) { return order_[k]; }, [](std::size_t) { return false; },
        withLengths, deliver);
    THexLineBuffer buffer{};
    const std::string_view endLine =
        endLine_ == kNoLine ? kDefaultEndLine : RenderHexValue(ReparseRecord(source_, endLine_), buffer);
    const std::string end = EndLines(endLine, 1);
    deliver(std::string_view(end), std::vector<std::uint32_t>{static_cast<std::uint32_t>(endLine.size())});
}

void TFullAddressPass::AppendTo(TLineList& destination) const
{
    ForEachBlock(true, [&destination](std::string_view block, const std::vector<std::uint32_t>& lengths) {
        AppendBlock(destination, block, lengths);
    });
}

void TFullAddressPass::Emit(TByteOutput& output) const
{
    ForEachBlock(false, [&output](std::string_view block, const std::vector<std::uint32_t>&) { output.Write(block); });
}

void SortHexLinesByFullAddress(const TLineList& source, TLineList& destination)
{
    const TFullAddressPass pass(source);
    destination.Reserve(pass.OutputLines(), pass.OutputCharacters());
    pass.AppendTo(destination);
}

} // namespace tavrolin
