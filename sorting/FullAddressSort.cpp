#include "sorting/FullAddressSort.h"

#include "sorting/Parallel.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>

namespace {

constexpr std::uint8_t kDataRecord = 0x00;
constexpr std::uint8_t kEndOfFileRecord = 0x01;
constexpr std::uint8_t kSegmentAddressRecord = 0x02;
constexpr std::uint8_t kLinearAddressRecord = 0x04;
constexpr std::uint8_t kLastKnownType = 0x05;
constexpr std::uint32_t kNoLine = std::numeric_limits<std::uint32_t>::max();
constexpr std::uint64_t kNoAddress = std::numeric_limits<std::uint64_t>::max();
constexpr std::string_view kDefaultEndLine = ":00000001FF";
constexpr std::size_t kLinesAThread = std::size_t{1} << 16;

bool IsExtendedAddress(std::uint8_t type) noexcept
{
    return type == kSegmentAddressRecord || type == kLinearAddressRecord;
}

int HexDigit(char c) noexcept
{
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    return -1;
}

bool AllHexDigits(std::string_view text) noexcept
{
    return std::all_of(text.begin(), text.end(), [](char c) { return HexDigit(c) >= 0; });
}

// Byte number i of data characters that are known to be hex digits.
std::uint8_t DataByte(std::string_view data, std::size_t i) noexcept
{
    return static_cast<std::uint8_t>(HexDigit(data[2 * i]) * 16 + HexDigit(data[2 * i + 1]));
}

std::string LineText(std::size_t index)
{
    return "Line " + std::to_string(index + 1);
}

// A line's fault other than a conversion error; empty when it has none.
std::string LineFault(const THexValue& record, std::size_t index)
{
    if (record.RecType > kLastKnownType) {
        char type[3];
        std::snprintf(type, sizeof type, "%02X", static_cast<unsigned>(record.RecType));
        return LineText(index) + " has the unknown record type " + type;
    }
    if (IsExtendedAddress(record.RecType) && (record.ByteCount != 2 || !AllHexDigits(record.Data))) {
        return LineText(index) + " holds an extended address record whose data is not 4 hex digits";
    }
    if (record.RecType == kDataRecord && !AllHexDigits(record.Data)) {
        return LineText(index) + " holds data that is not hex digits";
    }
    return {};
}

// The base an extended-address record sets.
std::uint32_t BaseOf(const THexValue& record) noexcept
{
    const auto value = static_cast<std::uint32_t>(DataByte(record.Data, 0) << 8 | DataByte(record.Data, 1));
    return record.RecType == kSegmentAddressRecord ? value << 4 : value << 16;
}

// Finds the lowest full address that two records load different bytes to.
// Records (or the parts of them that lie at one run of addresses) are added
// in ascending order of where they start; each is shorter than 256 bytes, so
// the addresses still open at any point fit in a ring of 256.
class TConflictSweep {
public:
    // Conflicts below floor are not looked for.
    explicit TConflictSweep(std::uint64_t floor) noexcept : floor_(floor) {}

    // Adds length bytes whose hex digits are data, loaded from start on.
    // False once a conflict is certain; Lowest() then tells where.
    bool Add(std::uint64_t start, std::string_view data, std::size_t length) noexcept
    {
        if (!Close(std::min(start, high_))) {
            return false;
        }
        low_ = start;
        high_ = std::max(high_, start);
        for (std::size_t k = 0; k < length; ++k) {
            const std::uint64_t at = start + k;
            const std::uint8_t byte = DataByte(data, k);
            TCell& cell = ring_[at & 0xFF];
            if (at >= high_) {
                cell = {byte, false};
            } else if (cell.Byte != byte) {
                cell.Conflict = true;
            }
        }
        high_ = std::max<std::uint64_t>(high_, start + length);
        return true;
    }

    // The lowest conflicting address, kNoAddress when there is none.
    [[nodiscard]] std::uint64_t Lowest() noexcept
    {
        Close(high_);
        return found_;
    }

private:
    struct TCell {
        std::uint8_t Byte = 0;
        bool Conflict = false;
    };

    bool Close(std::uint64_t until) noexcept
    {
        for (; found_ == kNoAddress && low_ < until; ++low_) {
            if (ring_[low_ & 0xFF].Conflict && low_ >= floor_) {
                found_ = low_;
            }
        }
        return found_ == kNoAddress;
    }

    std::array<TCell, 256> ring_{};
    std::uint64_t low_ = 0;  // lowest open address
    std::uint64_t high_ = 0; // one past the highest open address
    std::uint64_t floor_;
    std::uint64_t found_ = kNoAddress;
};

} // namespace

TFullAddressPass::TFullAddressPass(const TLineList& source) : source_(source), endLine_(kNoLine)
{
    if (source.size() >= kNoLine) {
        throw std::length_error("The file has too many lines to sort");
    }
    ReadLines();
    Walk();
    Arrange();
    CheckConflicts();
    Build();
}

THexValue TFullAddressPass::Reparse(std::uint32_t index) const
{
    return ParseHexLine(source_[index], std::size_t{index} + 1);
}

// Every line is read first, so that a conversion error is reported before any
// other fault, as the 16-bit pass reports it. A large file is read in
// parallel; each part notes its first fault, and the lowest part's is that of
// the first faulty line.
void TFullAddressPass::ReadLines()
{
    const std::size_t count = source_.size();
    lines_.resize(count);
    bases_.assign(count, 0);
    const unsigned parts = PartsFor(count, kLinesAThread);
    std::vector<std::pair<std::size_t, std::string>> faults(parts, {kNoLine, {}});
    RunParts(parts, [&](unsigned part) {
        const std::size_t end = count * (part + 1) / parts;
        for (std::size_t i = count * part / parts; i < end; ++i) {
            const THexValue record = Reparse(static_cast<std::uint32_t>(i));
            lines_[i] = {record.Address, record.RecType, record.ByteCount};
            if (faults[part].first != kNoLine) {
                continue;
            }
            if (std::string fault = LineFault(record, i); !fault.empty()) {
                faults[part] = {i, std::move(fault)};
            } else if (IsExtendedAddress(record.RecType)) {
                bases_[i] = BaseOf(record);
            }
        }
    });
    for (const auto& [index, fault] : faults) {
        if (index != kNoLine) {
            throw THexError(fault, index + 1);
        }
    }
}

// In source order: the group (one per base) of each data record, for each
// group the first extended-address line in force over one of its records,
// the start records and the first end-of-file line.
void TFullAddressPass::Walk()
{
    std::unordered_map<std::uint32_t, std::uint32_t> groupOf;
    dataGroups_.reserve(lines_.size());
    std::uint32_t inForce = kNoLine;
    std::uint32_t group = kNoLine; // of the base in force, once known
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        const auto index = static_cast<std::uint32_t>(i);
        const std::uint8_t type = lines_[i].RecType;
        if (IsExtendedAddress(type)) {
            inForce = index;
            group = kNoLine;
        } else if (type == kEndOfFileRecord) {
            endLine_ = std::min(endLine_, index);
        } else if (type == kDataRecord) {
            if (group == kNoLine) {
                const std::uint32_t base = inForce == kNoLine ? 0 : bases_[inForce];
                const auto [found, added] = groupOf.emplace(base, static_cast<std::uint32_t>(groups_.size()));
                if (added) {
                    groups_.push_back({base});
                }
                group = found->second;
                if (inForce != kNoLine && groups_[group].Opener == kNoLine) {
                    groups_[group].Opener = inForce;
                }
            }
            dataGroups_.push_back(group);
            ++groups_[group].Records;
        } else {
            starts_.push_back(index);
        }
    }
}

// Puts the data records in output order: groups by base, each group's
// records by address, equal addresses in source order.
void TFullAddressPass::Arrange()
{
    byBase_.resize(groups_.size());
    for (std::uint32_t g = 0; g < groups_.size(); ++g) {
        byBase_[g] = g;
    }
    std::sort(byBase_.begin(), byBase_.end(),
              [this](std::uint32_t a, std::uint32_t b) { return groups_[a].Base < groups_[b].Base; });
    std::vector<std::size_t> next(groups_.size());
    std::size_t at = 0;
    for (const std::uint32_t g : byBase_) {
        groups_[g].First = next[g] = at;
        at += groups_[g].Records;
    }
    data_.resize(dataGroups_.size());
    std::size_t d = 0;
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].RecType == kDataRecord) {
            data_[next[dataGroups_[d++]]++] = static_cast<std::uint32_t>(i);
        }
    }
    dataGroups_ = {};

    const unsigned parts =
        static_cast<unsigned>(std::min<std::size_t>(groups_.size(), PartsFor(lines_.size(), kLinesAThread)));
    RunParts(parts, [&](unsigned part) {
        for (std::size_t g = part; g < groups_.size(); g += parts) {
            const auto first = data_.begin() + static_cast<std::ptrdiff_t>(groups_[g].First);
            std::stable_sort(first, first + static_cast<std::ptrdiff_t>(groups_[g].Records),
                             [this](std::uint32_t a, std::uint32_t b) {
                                 return lines_[a].Address < lines_[b].Address;
                             });
        }
    });
}

// Records may overlap where they load the same bytes; different bytes at one
// address are refused, since the order decides which of them a loader keeps.
// The records are swept in ascending order of where they start. When every
// base is a multiple of 64 KiB and no record wraps round its segment, the
// output order is already that order; otherwise the records are put in it
// first, as the runs of addresses they load (two for a record that wraps,
// since loaders keep the address within its segment).
void TFullAddressPass::CheckConflicts() const
{
    struct TPiece {
        std::uint64_t Start;
        std::uint32_t Index;
        std::uint8_t Skip;
        std::uint8_t Length;
    };
    const auto wraps = [this](std::uint32_t index) {
        return std::uint32_t{lines_[index].Address} + lines_[index].ByteCount > 0x10000;
    };
    const bool inOrder =
        std::all_of(groups_.begin(), groups_.end(), [](const TGroup& g) { return (g.Base & 0xFFFF) == 0; }) &&
        std::none_of(data_.begin(), data_.end(), wraps);
    std::vector<TPiece> pieces;
    std::vector<std::size_t> groupStarts; // where each group, by base, starts in data_
    if (inOrder) {
        for (const std::uint32_t g : byBase_) {
            groupStarts.push_back(groups_[g].First);
        }
    } else {
        pieces.reserve(data_.size());
        for (const std::uint32_t g : byBase_) {
            const TGroup& group = groups_[g];
            for (std::size_t k = group.First; k < group.First + group.Records; ++k) {
                const TLineInfo& line = lines_[data_[k]];
                const std::uint32_t first = std::min<std::uint32_t>(line.ByteCount, 0x10000 - line.Address);
                pieces.push_back({std::uint64_t{group.Base} + line.Address, data_[k], 0,
                                  static_cast<std::uint8_t>(first)});
                if (line.ByteCount > first) {
                    pieces.push_back({group.Base, data_[k], static_cast<std::uint8_t>(first),
                                      static_cast<std::uint8_t>(line.ByteCount - first)});
                }
            }
        }
        std::stable_sort(pieces.begin(), pieces.end(),
                         [](const TPiece& a, const TPiece& b) { return a.Start < b.Start; });
    }
    const std::size_t count = inOrder ? data_.size() : pieces.size();
    const auto piece = [&](std::size_t k) {
        if (!inOrder) {
            return pieces[k];
        }
        const auto group = static_cast<std::size_t>(
            std::upper_bound(groupStarts.begin(), groupStarts.end(), k) - groupStarts.begin() - 1);
        const std::uint32_t index = data_[k];
        return TPiece{std::uint64_t{groups_[byBase_[group]].Base} + lines_[index].Address, index, 0,
                      lines_[index].ByteCount};
    };

    // In parallel for a large file: each part sweeps its own pieces, from
    // the earlier pieces that may still reach into it on, and reports only
    // addresses from its own first piece's start on. Every address is then
    // reported by the part it falls in, and the lowest report is the answer.
    const unsigned parts = PartsFor(count, kLinesAThread);
    std::vector<std::uint64_t> lowest(parts, kNoAddress);
    RunParts(parts, [&](unsigned part) {
        const std::size_t begin = count * part / parts;
        const std::size_t end = count * (part + 1) / parts;
        if (begin == end) {
            return;
        }
        const std::uint64_t floor = piece(begin).Start;
        std::size_t from = begin;
        while (from > 0 && piece(from - 1).Start + 256 > floor) {
            --from;
        }
        TConflictSweep sweep(floor);
        for (std::size_t k = from; k < end; ++k) {
            const TPiece p = piece(k);
            if (!sweep.Add(p.Start, Reparse(p.Index).Data.substr(2 * std::size_t{p.Skip}), p.Length)) {
                break;
            }
        }
        lowest[part] = sweep.Lowest();
    });
    const std::uint64_t address = *std::min_element(lowest.begin(), lowest.end());
    if (address == kNoAddress) {
        return;
    }

    // The first line that writes there, and the first that writes another
    // byte there.
    std::vector<std::pair<std::uint32_t, std::uint8_t>> writers;
    for (const TGroup& group : groups_) {
        const std::uint64_t inSegment = address - group.Base;
        if (address < group.Base || inSegment > 0xFFFF) {
            continue;
        }
        for (std::size_t k = group.First; k < group.First + group.Records; ++k) {
            const std::uint32_t index = data_[k];
            // Where address falls among this record's bytes, if it does.
            const std::uint32_t offset = (static_cast<std::uint32_t>(inSegment) - lines_[index].Address) & 0xFFFF;
            if (offset < lines_[index].ByteCount) {
                writers.emplace_back(index, DataByte(Reparse(index).Data, offset));
            }
        }
    }
    const auto first = *std::min_element(writers.begin(), writers.end());
    std::uint32_t other = kNoLine;
    for (const auto& [index, byte] : writers) {
        if (byte != first.second) {
            other = std::min(other, index);
        }
    }
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(address));
    throw THexError("Lines " + std::to_string(first.first + 1) + " and " + std::to_string(other + 1) +
                        " write different bytes to address 0x" + hex,
                    std::size_t{other} + 1);
}

// The output lines in order: each group led by its opener, then the start
// records; the end line is written apart.
void TFullAddressPass::Build()
{
    order_.reserve(data_.size() + groups_.size() + starts_.size());
    for (const std::uint32_t g : byBase_) {
        const TGroup& group = groups_[g];
        if (group.Opener != kNoLine) {
            order_.push_back(group.Opener);
        }
        order_.insert(order_.end(), data_.begin() + static_cast<std::ptrdiff_t>(group.First),
                      data_.begin() + static_cast<std::ptrdiff_t>(group.First + group.Records));
    }
    order_.insert(order_.end(), starts_.begin(), starts_.end());
    const auto rendered = [this](std::uint32_t index) { return 11 + 2 * std::size_t{lines_[index].ByteCount}; };
    for (const std::uint32_t index : order_) {
        outputCharacters_ += rendered(index);
    }
    outputCharacters_ += endLine_ == kNoLine ? kDefaultEndLine.size() : rendered(endLine_);
    lines_ = {};
    bases_ = {};
    data_ = {};
    starts_ = {};
    groups_ = {};
    byBase_ = {};
}

// Renders order_[begin, end) into block, each line followed by CR LF; with
// lengths, the length of each line.
void TFullAddressPass::RenderRange(std::size_t begin, std::size_t end, std::string& block,
                                   std::vector<std::uint32_t>* lengths) const
{
    block.clear();
    if (lengths != nullptr) {
        lengths->clear();
    }
    THexLineBuffer buffer{};
    for (std::size_t k = begin; k < end; ++k) {
        const std::string_view line = RenderHexValue(Reparse(order_[k]), buffer);
        block.append(line);
        block.append("\r\n");
        if (lengths != nullptr) {
            lengths->push_back(static_cast<std::uint32_t>(line.size()));
        }
    }
}

// Renders the output in blocks, a large output by several threads in
// parallel, and hands the blocks over in order.
template <class Deliver>
void TFullAddressPass::ForEachBlock(bool withLengths, Deliver&& deliver) const
{
    constexpr std::size_t kPerBlock = std::size_t{1} << 14; // lines a block
    const std::size_t count = order_.size();
    const unsigned parts = PartsFor(count, kPerBlock * 4);
    std::vector<std::string> blocks(parts);
    std::vector<std::vector<std::uint32_t>> lengths(parts);
    for (std::size_t round = 0; round < count; round += kPerBlock * parts) {
        RunParts(parts, [&](unsigned part) {
            const std::size_t begin = std::min(count, round + part * kPerBlock);
            RenderRange(begin, std::min(count, begin + kPerBlock), blocks[part],
                        withLengths ? &lengths[part] : nullptr);
        });
        for (unsigned part = 0; part < parts; ++part) {
            deliver(blocks[part], lengths[part]);
        }
    }
    THexLineBuffer buffer{};
    const std::string_view endLine = endLine_ == kNoLine ? kDefaultEndLine : RenderHexValue(Reparse(endLine_), buffer);
    deliver(std::string(endLine) + "\r\n", std::vector<std::uint32_t>{static_cast<std::uint32_t>(endLine.size())});
}

void TFullAddressPass::AppendTo(TLineList& destination) const
{
    ForEachBlock(true, [&destination](const std::string& block, const std::vector<std::uint32_t>& lengths) {
        std::size_t at = 0;
        for (const std::uint32_t length : lengths) {
            destination.Append(std::string_view(block).substr(at, length));
            at += length + 2;
        }
    });
}

void TFullAddressPass::Emit(TByteOutput& output) const
{
    ForEachBlock(false,
                 [&output](const std::string& block, const std::vector<std::uint32_t>&) { output.Write(block); });
}

void SortHexLinesByFullAddress(const TLineList& source, TLineList& destination)
{
    const TFullAddressPass pass(source);
    destination.Reserve(pass.OutputLines(), pass.OutputCharacters());
    pass.AppendTo(destination);
}
