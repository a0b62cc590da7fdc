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

// A data record's bytes that load at one run of full addresses.
struct TRun {
    std::uint64_t Key; // the first address, then the record's place among the records
    std::uint16_t From;
    std::uint16_t Length;
    [[nodiscard]] std::uint32_t Start() const noexcept { return static_cast<std::uint32_t>(Key >> 32); }
    [[nodiscard]] std::uint32_t Record() const noexcept { return static_cast<std::uint32_t>(Key); }
    [[nodiscard]] std::uint64_t End() const noexcept { return std::uint64_t{Start()} + Length; }
};

// A data record that writes a byte other than an earlier one wrote there.
struct TConflict {
    std::uint32_t Record; // places among the records
    std::uint32_t Earlier;
    std::uint32_t Address;
    std::uint8_t Byte;
    std::uint8_t EarlierByte;
};

// The runs of the data records: under a type-02 base a record wraps round
// within its segment, under a type-04 base or none within the 4 GiB.
std::vector<TRun> RunsOf(const TLineList& lines, const std::vector<TRecord>& records)
{
    std::vector<TRun> runs;
    runs.reserve(records.size());
    TBaseWalk walk;
    for (std::size_t k = 0; k < records.size(); ++k) {
        const TRecord& record = records[k];
        if (walk.Take(lines, record) || record.Type != kDataRecord || record.Count == 0) {
            continue;
        }
        const std::uint64_t place = k;
        const std::uint32_t address = record.Address;
        const std::uint32_t count = record.Count;
        // Where the record's addresses wrap, counted from its first byte.
        std::uint64_t start = 0;
        std::uint64_t room = 0;
        if (walk.Segment()) {
            start = std::uint64_t{walk.Base()} + address;
            room = 0x10000 - address;
        } else {
            start = (std::uint64_t{walk.Base()} + address) & 0xFFFFFFFF;
            room = (std::uint64_t{1} << 32) - start;
        }
        const auto first = static_cast<std::uint16_t>(std::min<std::uint64_t>(count, room));
        runs.push_back({start << 32 | place, 0, first});
        if (first < count) {
            const std::uint64_t wrapped = walk.Segment() ? walk.Base() : 0;
            runs.push_back({wrapped << 32 | place, first, static_cast<std::uint16_t>(count - first)});
        }
    }
    return runs;
}

// Where the records of one cluster of overlapping runs write different bytes
// to one address: each byte by address, then by record, and at each address
// the first byte written and the first other byte.
void ResolveCluster(const TLineList& lines, const std::vector<TRecord>& records, const TRun* begin,
                    const TRun* end, std::vector<std::uint8_t>& found, std::vector<TConflict>& conflicts)
{
    struct TWrite {
        std::uint64_t Key; // address, then record
        std::uint8_t Byte;
    };
    std::vector<TWrite> writes;
    for (const TRun* run = begin; run != end; ++run) {
        const std::string_view data = DataOf(lines, records[run->Record()]);
        for (std::uint32_t i = 0; i < run->Length; ++i) {
            const std::uint64_t address = std::uint64_t{run->Start()} + i;
            writes.push_back({address << 32 | run->Record(), DataByte(data, run->From + i)});
        }
    }
    std::sort(writes.begin(), writes.end(), [](const TWrite& a, const TWrite& b) { return a.Key < b.Key; });
    for (std::size_t at = 0; at < writes.size();) {
        const std::uint64_t address = writes[at].Key >> 32;
        const TWrite& first = writes[at];
        const TWrite* other = nullptr;
        for (++at; at < writes.size() && writes[at].Key >> 32 == address; ++at) {
            const TWrite& write = writes[at];
            const auto record = static_cast<std::uint32_t>(write.Key);
            const TWrite* earlier = write.Byte != first.Byte ? &first : other;
            if (earlier != nullptr && found[record] == 0) {
                found[record] = 1;
                conflicts.push_back({record, static_cast<std::uint32_t>(earlier->Key),
                                     static_cast<std::uint32_t>(address), write.Byte, earlier->Byte});
            }
            if (other == nullptr && write.Byte != first.Byte) {
                other = &write;
            }
        }
    }
}

// Every data record that writes a byte other than an earlier one wrote at
// the same address, with the lowest such address, by record.
std::vector<TConflict> FindConflicts(const TLineList& lines, const std::vector<TRecord>& records)
{
    std::vector<TRun> runs = RunsOf(lines, records);
    const auto byKey = [](const TRun& a, const TRun& b) { return a.Key < b.Key; };
    if (!std::is_sorted(runs.begin(), runs.end(), byKey)) {
        std::sort(runs.begin(), runs.end(), byKey);
    }
    std::vector<TConflict> conflicts;
    std::vector<std::uint8_t> found;
    for (std::size_t i = 0; i < runs.size();) {
        std::size_t j = i + 1;
        std::uint64_t end = runs[i].End();
        for (; j < runs.size() && runs[j].Start() < end; ++j) {
            end = std::max(end, runs[j].End());
        }
        if (j - i > 1) {
            found.resize(records.size());
            ResolveCluster(lines, records, runs.data() + i, runs.data() + j, found, conflicts);
        }
        i = j;
    }
    std::sort(conflicts.begin(), conflicts.end(),
              [](const TConflict& a, const TConflict& b) { return a.Record < b.Record; });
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
    const TLineList kept = TLineList::FromKeptText(lines.Text(), std::shared_ptr<const void>(&lines, [](const void*) {}),
                                                   std::move(spans));
    try {
        const THexSortPass sorted(kept);
        return false;
    } catch (const TSegmentError&) {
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

std::size_t LintLines(const TLineList& lines, TOrder order, const TLintReport& report)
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
    bool orderReported = false;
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
        if (anyEndOfFile && !(record.Type == kEndOfFileRecord && place > 0 &&
                              lines[records[place - 1].Line] == lines[record.Line])) {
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
