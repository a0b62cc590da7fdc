// SPDX-License-Identifier: MIT
#include "sorting/Lint.h"

#include "runtime/Parallel.h"
#include "runtime/Sizes.h"
#include "sorting/ExtendedAddress.h"
#include "sorting/FullAddressSort.h"
#include "sorting/HexSort.h"
#include "sorting/HexValue.h"
#include "sorting/RecordLayout.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tavrolin {

namespace {

// What the checks of a line keep of a record: a line that got past the
// checks that stop.
struct TRecord {
    std::uint32_t Line; // counted from 0
    std::uint16_t Address;
    std::uint8_t Type;
    std::uint8_t Count;
};

[[nodiscard]] std::string_view DataOf(const TLineList& lines, const TRecord& record) noexcept
{
    return lines[record.Line].substr(kDataAt, 2 * std::size_t{record.Count});
}

[[nodiscard]] std::string Plural(std::size_t count, const char* one, const char* several)
{
    return std::to_string(count) + " " + (count == 1 ? one : several);
}

// The checks of one line, steps 1 to 8. tell(make) is called for each
// problem, make() giving its message, so that a caller that only wants to
// know whether there is one builds no message. The record, when the line
// got past the checks that stop.
template <class Tell>
std::optional<TRecord> CheckLine(std::string_view line, const Tell& tell)
{
    if (line.empty()) {
        tell([] { return std::string("empty line"); });
        return std::nullopt;
    }
    if (line[0] != ':') {
        tell([] { return std::string("the record does not begin with ':'"); });
    }
    if (HeaderFault(line)) {
        tell([line] { return *HeaderFault(line); });
        return std::nullopt;
    }
    TWellFormedHeader header{};
    const auto pair = [line](std::size_t at) {
        return static_cast<unsigned>(HexDigit(line[at]) * 16 + HexDigit(line[at + 1]));
    };
    header.ByteCount = static_cast<std::uint8_t>(pair(kCountAt));
    header.Address = static_cast<std::uint16_t>(pair(kAddressAt) << 8 | pair(kAddressAt + 2));
    header.RecType = static_cast<std::uint8_t>(pair(kTypeAt));
    const std::size_t length = RecordLength(header.ByteCount);
    if (line.size() < length) {
        tell([&] {
            return "the record is cut short: " + std::to_string(line.size()) + " characters; its count, " +
                   HexText(header.ByteCount, 2) + ", calls for " + std::to_string(length);
        });
        return std::nullopt;
    }
    if (line.size() > length) {
        tell([&] { return Plural(line.size() - length, "character", "characters") + " after the checksum"; });
    }
    const std::string_view data = line.substr(kDataAt, 2 * std::size_t{header.ByteCount});
    const bool dataDigits = AllHexDigits(data);
    const bool checksumDigits = AllHexDigits(line.substr(length - 2, 2));
    if (!dataDigits) {
        tell([] { return std::string("the data holds characters that are not hex digits"); });
    }
    if (!checksumDigits) {
        tell([] { return std::string("the checksum is not hex digits"); });
    }
    if (!dataDigits || !checksumDigits) {
        return std::nullopt;
    }
    unsigned sum = unsigned{header.ByteCount} + (header.Address >> 8u) + (header.Address & 0xFFu) + header.RecType;
    for (std::size_t i = 0; i < header.ByteCount; ++i) {
        sum += DataByte(data, i);
    }
    const unsigned checksum = pair(length - 2);
    if (((sum + checksum) & 0xFF) != 0) {
        tell([&] {
            return "the checksum is " + HexText(checksum, 2) + "; the record's bytes call for " +
                   HexText((0x100 - (sum & 0xFF)) & 0xFF, 2);
        });
    }
    const unsigned type = header.RecType;
    const unsigned count = header.ByteCount;
    if (type > kLastKnownRecordType) {
        tell([type] { return "unknown record type " + HexText(type, 2); });
    } else if (type == kEndOfFileRecord) {
        if (count != 0 || header.Address != 0) {
            tell([] { return std::string("an end-of-file record must have count 00 and address 0000"); });
        }
    } else if (IsExtendedAddress(header.RecType)) {
        if (count != 2) {
            tell([] { return std::string("an extended address record must hold 2 data bytes"); });
        }
        if (header.Address != 0) {
            tell([] { return std::string("an extended address record's address field must be 0000"); });
        }
    } else if (type == 0x03 || type == 0x05) {
        if (count != 4) {
            tell([] { return std::string("a start address record must hold 4 data bytes"); });
        }
    } else if (std::uint32_t{header.Address} + count > 0x10000) {
        tell([] { return std::string("the record runs past the end of its 64 KiB segment"); });
    }
    return TRecord{0, header.Address, header.RecType, header.ByteCount};
}

// The checks of every line, the lines in parts at once: the records in line
// order, and which lines have a problem.
struct TChecked {
    std::vector<TRecord> Records;
    std::vector<std::uint8_t> Faulty; // one flag a byte, so that parts never write to one word
};

TChecked CheckLines(const TLineList& lines)
{
    const unsigned parts = PartsFor(lines.size(), kRecordsAThread);
    std::vector<std::vector<TRecord>> records(parts);
    TChecked checked;
    checked.Faulty.assign(lines.size(), 0);
    RunParts(parts, [&](unsigned part) {
        const std::size_t from = lines.size() * part / parts;
        const std::size_t to = lines.size() * (part + 1) / parts;
        records[part].reserve(to - from);
        for (std::size_t i = from; i < to; ++i) {
            bool any = false;
            const std::optional<TRecord> record = CheckLine(lines[i], [&any](const auto&) { any = true; });
            checked.Faulty[i] = any ? 1 : 0;
            if (record) {
                records[part].push_back(*record);
                records[part].back().Line = static_cast<std::uint32_t>(i);
            }
        }
    });
    std::size_t total = 0;
    for (const auto& some : records) {
        total += some.size();
    }
    checked.Records.reserve(total);
    for (const auto& some : records) {
        checked.Records.insert(checked.Records.end(), some.begin(), some.end());
    }
    return checked;
}

// The base the extended-address records set, walked in line order.
class TBaseWalk {
public:
    // Takes in record, which stands next; true when it sets the base.
    bool Take(const TLineList& lines, const TRecord& record) noexcept
    {
        if (!IsExtendedAddress(record.Type) || record.Count != 2) {
            return false;
        }
        const std::string_view data = DataOf(lines, record);
        const std::uint32_t value = std::uint32_t{DataByte(data, 0)} << 8 | DataByte(data, 1);
        segment_ = record.Type == kSegmentAddressRecord;
        base_ = segment_ ? value << 4 : value << 16;
        return true;
    }
    [[nodiscard]] std::uint32_t Base() const noexcept { return base_; }
    // Whether the base was set by a type-02 record, under which addresses
    // wrap round within the segment.
    [[nodiscard]] bool Segment() const noexcept { return segment_; }

private:
    std::uint32_t base_ = 0;
    bool segment_ = false;
};

// Bytes of a data record that load at consecutive full addresses within one
// 64 KiB block of the 4 GiB.
struct TPart {
    std::uint32_t Start;
    std::uint32_t Record; // its place among the records
    std::uint16_t From;   // the first byte's place in the record
    std::uint16_t Length;
};

// A data record that writes a byte other than an earlier one wrote there.
struct TConflict {
    std::uint32_t Record; // places among the records
    std::uint32_t Earlier;
    std::uint32_t Address;
    std::uint8_t Byte;
    std::uint8_t EarlierByte;
};

constexpr std::uint64_t kBlock = 0x10000;

// The parts of the data records, in record order: under a type-02 base a
// record wraps round within its segment, under a type-04 base or none
// within the 4 GiB.
std::vector<TPart> PartsOf(const TLineList& lines, const std::vector<TRecord>& records)
{
    std::vector<TPart> parts;
    parts.reserve(records.size());
    const auto add = [&parts](std::uint64_t start, std::uint32_t record, std::uint32_t from, std::uint32_t length) {
        while (length > 0) {
            const auto inBlock = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, kBlock - start % kBlock));
            parts.push_back({static_cast<std::uint32_t>(start), record, static_cast<std::uint16_t>(from),
                             static_cast<std::uint16_t>(inBlock)});
            start += inBlock;
            from += inBlock;
            length -= inBlock;
        }
    };
    TBaseWalk walk;
    for (std::size_t k = 0; k < records.size(); ++k) {
        const TRecord& record = records[k];
        if (walk.Take(lines, record) || record.Type != kDataRecord || record.Count == 0) {
            continue;
        }
        const auto place = static_cast<std::uint32_t>(k);
        const std::uint32_t count = record.Count;
        std::uint64_t start = 0;
        std::uint64_t room = 0; // the bytes before the addresses wrap
        std::uint64_t wrapped = 0;
        if (walk.Segment()) {
            start = std::uint64_t{walk.Base()} + record.Address;
            room = kBlock - record.Address;
            wrapped = walk.Base();
        } else {
            start = (std::uint64_t{walk.Base()} + record.Address) & 0xFFFFFFFF;
            room = (std::uint64_t{1} << 32) - start;
        }
        const auto first = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, room));
        add(start, place, 0, first);
        add(wrapped, place, first, count - first);
    }
    return parts;
}

// Every data record that writes a byte other than an earlier one wrote at
// the same address, with the lowest such address and the first earlier
// record that wrote another byte there, by record. The parts are taken a
// 64 KiB block at a time, each block's in record order, with what was
// written at each of its addresses: the first byte and its record, and the
// first other byte and its record.
std::vector<TConflict> FindConflicts(const TLineList& lines, const std::vector<TRecord>& records)
{
    const std::vector<TPart> parts = PartsOf(lines, records);
    // The parts by block, each block's in record order.
    std::vector<std::uint32_t> blockStart(kBlock + 1, 0);
    for (const TPart& part : parts) {
        ++blockStart[part.Start / kBlock + 1];
    }
    for (std::size_t b = 0; b < kBlock; ++b) {
        blockStart[b + 1] += blockStart[b];
    }
    std::vector<std::uint32_t> byBlock(parts.size());
    {
        std::vector<std::uint32_t> next(blockStart.begin(), blockStart.end() - 1);
        for (std::size_t i = 0; i < parts.size(); ++i) {
            byBlock[next[parts[i].Start / kBlock]++] = static_cast<std::uint32_t>(i);
        }
    }
    constexpr std::uint32_t kNone = std::uint32_t(-1);
    struct TWritten {
        std::uint32_t Block = kNone; // the block the rest is of
        std::uint32_t First = kNone;
        std::uint32_t Other = kNone;
        std::uint8_t FirstByte = 0;
        std::uint8_t OtherByte = 0;
    };
    std::vector<TWritten> written(kBlock);
    std::vector<TConflict> conflicts;
    for (std::uint32_t block = 0; block < kBlock; ++block) {
        for (std::uint32_t at = blockStart[block]; at < blockStart[block + 1]; ++at) {
            const TPart& part = parts[byBlock[at]];
            const std::string_view data = DataOf(lines, records[part.Record]);
            bool found = false; // the part's lowest conflicting address
            for (std::uint32_t i = 0; i < part.Length; ++i) {
                const std::uint8_t byte = DataByte(data, std::size_t{part.From} + i);
                TWritten& cell = written[(part.Start + i) % kBlock];
                if (cell.Block != block) {
                    cell = {block, part.Record, kNone, byte, 0};
                    continue;
                }
                const bool differs = byte != cell.FirstByte;
                if (!found && (differs || cell.Other != kNone)) {
                    found = true;
                    conflicts.push_back({part.Record, differs ? cell.First : cell.Other, part.Start + i, byte,
                                         differs ? cell.FirstByte : cell.OtherByte});
                }
                if (differs && cell.Other == kNone) {
                    cell.Other = part.Record;
                    cell.OtherByte = byte;
                }
            }
        }
    }
    // A record's parts in other blocks may have found lower addresses.
    std::sort(conflicts.begin(), conflicts.end(), [](const TConflict& a, const TConflict& b) {
        return a.Record != b.Record ? a.Record < b.Record : a.Address < b.Address;
    });
    conflicts.erase(std::unique(conflicts.begin(), conflicts.end(),
                                [](const TConflict& a, const TConflict& b) { return a.Record == b.Record; }),
                    conflicts.end());
    return conflicts;
}

// Whether the 16-bit sort refuses records for their extended addresses
// where the full-address order takes them.
bool OnlyFullAddressSorts(const TLineList& lines, const std::vector<TRecord>& records)
{
    TLineList::TSpans spans;
    spans.reserve(records.size());
    for (const TRecord& record : records) {
        const std::string_view line = lines[record.Line];
        spans.push_back(TLineList::Span(static_cast<std::size_t>(line.data() - lines.Text().data()), line.size()));
    }
    // The records are pieces of the lines' text, which outlives them here.
    const TLineList kept = TLineList::FromKeptText(
        lines.Text(), std::shared_ptr<const void>(&lines, [](const void*) {}), std::move(spans));
    try {
        const THexSortPass sorted(kept);
        return false;
    } catch (const TSegmentError&) {
        // the refusal asked about
    } catch (const THexError&) {
        return false;
    }
    try {
        const TFullAddressPass sorted(kept);
        return true;
    } catch (const THexError&) {
        return false;
    }
}

std::string FullAddressText(std::uint32_t base, std::uint16_t address)
{
    return HexText(base, 8) + "+" + HexText(address, 4);
}

} // namespace

std::size_t LintLines(const TLineList& lines, TOrder order, const TLintReport& report, TLintFor purpose)
{
    std::size_t problems = 0;
    const auto tell = [&](std::size_t line, std::string_view message) {
        ++problems;
        report(line, message);
    };
    const TChecked checked = CheckLines(lines);
    const std::vector<TRecord>& records = checked.Records;
    const std::vector<TConflict> conflicts = FindConflicts(lines, records);

    auto conflict = conflicts.begin();
    TBaseWalk walk;
    bool anyEndOfFile = false;
    bool afterReported = false;
    bool orderReported = purpose == TLintFor::Sorting;
    bool anyBase = false; // a base other than 0 set
    // The data record before, for the order: its line, base and address.
    std::optional<TRecord> before;
    std::uint32_t beforeBase = 0;
    std::size_t k = 0; // the next record
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (checked.Faulty[i]) {
            (void)CheckLine(lines[i], [&](const auto& make) { tell(i + 1, make()); });
        }
        if (k == records.size() || records[k].Line != i) {
            continue;
        }
        const TRecord& record = records[k];
        const std::size_t place = k++;
        if (walk.Take(lines, record)) {
            anyBase = anyBase || walk.Base() != 0;
        }
        // After the first end-of-file record.
        bool after = false;
        if (anyEndOfFile &&
            !(record.Type == kEndOfFileRecord && place > 0 && lines[records[place - 1].Line] == lines[record.Line])) {
            if (!afterReported) {
                afterReported = true;
                after = true;
                tell(i + 1, "a record after the end-of-file record");
            } else if (record.Type == kEndOfFileRecord) {
                after = true;
                tell(i + 1, "another end-of-file record");
            }
        }
        anyEndOfFile = anyEndOfFile || record.Type == kEndOfFileRecord;
        while (conflict != conflicts.end() && conflict->Record < place) {
            ++conflict;
        }
        if (record.Type != kDataRecord) {
            continue;
        }
        if (!after && conflict != conflicts.end() && conflict->Record == place) {
            tell(i + 1, "writes 0x" + HexText(conflict->Byte, 2) + " to address 0x" + HexText(conflict->Address, 8) +
                            ", where line " + std::to_string(records[conflict->Earlier].Line + 1) + " wrote 0x" +
                            HexText(conflict->EarlierByte, 2));
        }
        const std::uint32_t base = order == TOrder::FullAddress ? walk.Base() : 0;
        if (!after && !orderReported && before &&
            std::pair(base, record.Address) < std::pair(beforeBase, before->Address)) {
            orderReported = true;
            const bool full = order == TOrder::FullAddress;
            tell(i + 1, "out of address order: address " +
                            (full ? FullAddressText(base, record.Address) : HexText(record.Address, 4)) +
                            " comes after " +
                            (full ? FullAddressText(beforeBase, before->Address) : HexText(before->Address, 4)) +
                            " on line " + std::to_string(before->Line + 1));
        }
        before = record;
        beforeBase = base;
    }

    if (records.empty()) {
        tell(0, "no records");
        return problems;
    }
    if (!anyEndOfFile) {
        tell(0, "no end-of-file record");
    }
    if (order == TOrder::Address16 && anyBase && OnlyFullAddressSorts(lines, records)) {
        tell(0, "a 16-bit sort would move records away from their extended address record; --full-address sorts "
                "it");
    }
    return problems;
}

} // namespace tavrolin
