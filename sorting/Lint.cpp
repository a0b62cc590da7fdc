// SPDX-License-Identifier: MIT
#include "sorting/Lint.h"

#include "runtime/BigAllocator.h"
#include "runtime/Parallel.h"
#include "runtime/Sizes.h"
#include "sorting/ExtendedAddress.h"
#include "sorting/FullAddressSort.h"
#include "sorting/HexSort.h"
#include "sorting/HexValue.h"
#include "sorting/RecordLayout.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace tavrolin {

namespace {

// The few large arrays of a file's check.
template <class T>
using TBigVector = std::vector<T, TBigAllocator<T>>;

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
    TWellFormedHeader header{};
    if (!ReadWellFormed(line, header)) {
        // A field cut short or not hex digits, or a line too short for its
        // checksum.
        if (HeaderFault(line)) {
            tell([line] { return *HeaderFault(line); });
            return std::nullopt;
        }
        const auto pair = [line](std::size_t at) {
            return static_cast<unsigned>(HexDigit(line[at]) * 16 + HexDigit(line[at + 1]));
        };
        header.ByteCount = static_cast<std::uint8_t>(pair(kCountAt));
        header.Address = static_cast<std::uint16_t>(pair(kAddressAt) << 8 | pair(kAddressAt + 2));
        header.RecType = static_cast<std::uint8_t>(pair(kTypeAt));
    }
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
    // The data and the checksum stand side by side and are summed at once;
    // each on its own only to tell which holds a fault.
    const int bytesSum = HexByteSum(line.substr(kDataAt, length - kDataAt));
    if (bytesSum < 0) {
        if (HexByteSum(line.substr(kDataAt, 2 * std::size_t{header.ByteCount})) < 0) {
            tell([] { return std::string("the data holds characters that are not hex digits"); });
        }
        if (HexByteSum(line.substr(length - 2, 2)) < 0) {
            tell([] { return std::string("the checksum is not hex digits"); });
        }
        return std::nullopt;
    }
    const unsigned sum = unsigned{header.ByteCount} + (header.Address >> 8u) + (header.Address & 0xFFu) +
                         header.RecType + static_cast<unsigned>(bytesSum);
    if ((sum & 0xFF) != 0) {
        tell([&] {
            const unsigned checksum = DataByte(line.substr(length - 2, 2), 0);
            return "the checksum is " + HexText(checksum, 2) + "; the record's bytes call for " +
                   HexText((0x100 - ((sum - checksum) & 0xFF)) & 0xFF, 2);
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
    } else if (type == kStartSegmentAddressRecord || type == kStartLinearAddressRecord) {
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
    TBigVector<TRecord> Records;
    TBigVector<std::uint8_t> Faulty; // one flag a byte, so that parts never write to one word
};

TChecked CheckLines(const TLineList& lines)
{
    const unsigned parts = PartsFor(lines.size(), kRecordsAThread);
    TChecked checked;
    checked.Faulty.resize(lines.size());
    checked.Records.resize(lines.size()); // each part's from where its lines start, then closed up
    std::vector<std::size_t> found(parts);
    const auto first = [&lines, parts](unsigned part) { return lines.size() * part / parts; };
    RunParts(parts, [&](unsigned part) {
        TRecord* out = checked.Records.data() + first(part);
        for (std::size_t i = first(part); i < first(part + 1); ++i) {
            bool any = false;
            const std::optional<TRecord> record = CheckLine(lines[i], [&any](const auto&) { any = true; });
            checked.Faulty[i] = any ? 1 : 0;
            if (record) {
                *out = *record;
                out->Line = static_cast<std::uint32_t>(i);
                ++out;
            }
        }
        found[part] = static_cast<std::size_t>(out - (checked.Records.data() + first(part)));
    });
    std::size_t total = found[0];
    for (unsigned part = 1; part < parts; ++part) {
        std::copy_n(checked.Records.begin() + static_cast<std::ptrdiff_t>(first(part)), found[part],
                    checked.Records.begin() + static_cast<std::ptrdiff_t>(total));
        total += found[part];
    }
    checked.Records.resize(std::min(total, checked.Records.size()));
    return checked;
}

// The base the extended-address records set, walked in line order.
class TBaseWalk {
public:
    // Takes in record, which stands next; true when it sets the base.
    bool Take(const TLineList& lines, const TRecord& record) noexcept
    {
        if (!Sets(record)) {
            return false;
        }
        const std::string_view data = DataOf(lines, record);
        const std::uint32_t value = std::uint32_t{DataByte(data, 0)} << 8 | DataByte(data, 1);
        segment_ = record.Type == kSegmentAddressRecord;
        base_ = segment_ ? value << 4 : value << 16;
        return true;
    }
    [[nodiscard]] static bool Sets(const TRecord& record) noexcept
    {
        return IsExtendedAddress(record.Type) && record.Count == 2;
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
// block of addresses (a power of two of them, at a multiple of as many).
struct TPart {
    std::uint32_t Start;
    std::uint32_t Line; // its record's
    // Where the hex digits of its bytes stand in the lines' text (below
    // 2^40), whether its record has other parts, and how many bytes it has
    // (below 2^8).
    std::uint64_t DigitsSplitAndLength;

    [[nodiscard]] std::uint32_t Length() const noexcept
    {
        return static_cast<std::uint32_t>(DigitsSplitAndLength & 0xFF);
    }
    [[nodiscard]] bool Split() const noexcept { return (DigitsSplitAndLength >> 8 & 1) != 0; }
    [[nodiscard]] const char* Digits(const char* text) const noexcept { return text + (DigitsSplitAndLength >> 9); }
};
static_assert(sizeof(TPart) == 16);
static_assert(TLineList::kLongestText <= std::uint64_t{1} << 55);

// The blocks of addresses that are looked at one at a time for overlaps,
// each on one thread: as large as a 64 KiB segment where one thread does
// all, smaller where more share the work, down to 4 KiB, so that a file
// within one segment still gives each a block. A thread that takes the
// records of one block in line order walks the lines' text in order, and a
// block's last bytes written stay in the cache.
class TBlocks {
public:
    // For work shared among as many as runs of records.
    explicit TBlocks(unsigned runs) noexcept
    {
        for (unsigned shared = 1; shared < runs && bits_ > 12; shared *= 2) {
            --bits_;
        }
    }
    [[nodiscard]] unsigned Bits() const noexcept { return bits_; }
    [[nodiscard]] std::uint64_t Size() const noexcept { return std::uint64_t{1} << bits_; }
    [[nodiscard]] std::uint32_t Of(const TPart& part) const noexcept { return part.Start >> bits_; }
    [[nodiscard]] std::uint32_t Of(std::uint64_t address) const noexcept
    {
        return static_cast<std::uint32_t>(address >> bits_);
    }

private:
    unsigned bits_ = 16;
};

// The records cut into runs of them, each run taken on its own, with the
// base each run starts under: the base of the last record before it that
// sets one.
class TRecordRuns {
public:
    TRecordRuns(const TLineList& lines, const TBigVector<TRecord>& records)
        : records_(records), count_(PartsFor(records.size(), kRecordsAThread)), startsUnder_(count_)
    {
        constexpr std::size_t kNoSetter = std::size_t(-1);
        std::vector<std::size_t> lastSetter(count_, kNoSetter);
        RunParts(count_, [&](unsigned run) {
            for (std::size_t k = First(run + 1); k > First(run); --k) {
                if (TBaseWalk::Sets(records[k - 1])) {
                    lastSetter[run] = k - 1;
                    break;
                }
            }
        });
        TBaseWalk walk;
        for (unsigned run = 0; run < count_; ++run) {
            startsUnder_[run] = walk;
            if (lastSetter[run] != kNoSetter) {
                walk.Take(lines, records[lastSetter[run]]);
            }
        }
    }

    [[nodiscard]] unsigned Count() const noexcept { return count_; }
    [[nodiscard]] std::size_t First(unsigned run) const noexcept { return records_.size() * run / count_; }
    [[nodiscard]] const TBaseWalk& StartsUnder(unsigned run) const noexcept { return startsUnder_[run]; }

private:
    const TBigVector<TRecord>& records_;
    unsigned count_;
    std::vector<TBaseWalk> startsUnder_;
};

// Calls add(start, line, digits, length, split) for each run of the bytes of
// the data records of one run of records at consecutive full addresses, in
// record order: under a type-02 base a record wraps round within its
// segment, under a type-04 base or none within the 4 GiB. digits is where
// its hex digits stand in the lines' text; split, whether the record has a
// second run.
template <class Add>
void ForEachRun(const TLineList& lines, const TBigVector<TRecord>& records, const TRecordRuns& runs, unsigned run,
                const Add& add)
{
    TBaseWalk walk = runs.StartsUnder(run);
    for (std::size_t k = runs.First(run); k < runs.First(run + 1); ++k) {
        const TRecord& record = records[k];
        if (walk.Take(lines, record) || record.Type != kDataRecord || record.Count == 0) {
            continue;
        }
        const std::uint32_t count = record.Count;
        std::uint64_t start = 0;
        std::uint64_t room = 0; // the bytes before the addresses wrap
        std::uint64_t wrapped = 0;
        if (walk.Segment()) {
            start = std::uint64_t{walk.Base()} + record.Address;
            room = 0x10000 - record.Address;
            wrapped = walk.Base();
        } else {
            start = (std::uint64_t{walk.Base()} + record.Address) & 0xFFFFFFFF;
            room = (std::uint64_t{1} << 32) - start;
        }
        const auto first = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, room));
        const std::uint64_t digits = lines.Begin(record.Line) + kDataAt;
        add(start, record.Line, digits, first, first < count);
        if (first < count) {
            add(wrapped, record.Line, digits + 2 * first, count - first, true);
        }
    }
}

// What one run of records' data bytes do: whether they write each address
// once, in address order, from where to where, and how many parts they make
// in which blocks.
struct TRunShape {
    // The blocks near the first whose parts are counted on the way.
    static constexpr std::uint32_t kNearBlocks = 32;

    bool InOrder = true;
    bool Any = false;
    std::uint64_t Start = 0;
    std::uint64_t End = 0;
    std::size_t Parts = 0;
    std::uint32_t LowBlock = std::numeric_limits<std::uint32_t>::max();
    std::uint32_t HighBlock = 0;
    // The parts in each block from Near on, while all lie within
    // kNearBlocks of it, as in most runs.
    bool AllNear = true;
    std::uint32_t Near = 0;
    std::array<std::size_t, kNearBlocks> NearParts{};
};

std::vector<TRunShape> ShapesOf(const TLineList& lines, const TBigVector<TRecord>& records, const TRecordRuns& runs,
                                const TBlocks& blocks)
{
    std::vector<TRunShape> shapes(runs.Count());
    RunParts(runs.Count(), [&](unsigned run) {
        TRunShape shape; // here, not among the others': no two threads write one cache line
        ForEachRun(lines, records, runs, run,
                   [&shape, &blocks](std::uint64_t start, std::uint32_t, std::uint64_t, std::uint32_t length, bool) {
                       const std::uint32_t low = blocks.Of(start);
                       const std::uint32_t high = blocks.Of(start + length - 1);
                       if (!shape.Any) {
                           shape.Any = true;
                           shape.Start = start;
                           shape.Near = low - std::min(low, TRunShape::kNearBlocks / 2);
                       }
                       shape.InOrder = shape.InOrder && start >= shape.End;
                       shape.End = start + length;
                       shape.Parts += high - low + 1;
                       shape.LowBlock = std::min(shape.LowBlock, low);
                       shape.HighBlock = std::max(shape.HighBlock, high);
                       if (low < shape.Near || high - shape.Near >= TRunShape::kNearBlocks) {
                           shape.AllNear = false;
                       } else if (shape.AllNear) {
                           for (std::uint32_t block = low; block <= high; ++block) {
                               ++shape.NearParts[block - shape.Near];
                           }
                       }
                   });
        shapes[run] = shape;
    });
    return shapes;
}

// Whether the data records write each address once, in address order, as
// most files do.
bool EachAddressOnceInOrder(const std::vector<TRunShape>& shapes)
{
    std::uint64_t end = 0;
    for (const TRunShape& shape : shapes) {
        if (shape.Any) {
            if (!shape.InOrder || shape.Start < end) {
                return false;
            }
            end = shape.End;
        }
    }
    return true;
}

// Calls add(part) for each part of one run of records, in record order: its
// runs of bytes cut where they cross from one block into the next.
template <class Add>
void ForEachPart(const TLineList& lines, const TBigVector<TRecord>& records, const TRecordRuns& runs, unsigned run,
                 const TBlocks& blocks, const Add& add)
{
    const std::uint64_t block = blocks.Size();
    ForEachRun(
        lines, records, runs, run,
        [&add, block](std::uint64_t start, std::uint32_t line, std::uint64_t digits, std::uint32_t length, bool split) {
            split = split || length > block - start % block;
            while (length > 0) {
                const auto inBlock = static_cast<std::uint32_t>(std::min<std::uint64_t>(length, block - start % block));
                add(TPart{static_cast<std::uint32_t>(start), line, digits << 9 | std::uint64_t{split} << 8 | inBlock});
                start += inBlock;
                digits += 2 * inBlock;
                length -= inBlock;
            }
        });
}

// Puts parts [first, last) in order of their blocks, each block's in the
// order they had: two stable passes of a radix sort, by the low half of the
// block number, then by the high half.
void ByBlock(TPart* const first, TPart* const last, const TBlocks& blocks)
{
    if (std::is_sorted(first, last,
                       [&blocks](const TPart& a, const TPart& b) { return blocks.Of(a) < blocks.Of(b); })) {
        return; // a file in address order
    }
    const auto count = static_cast<std::size_t>(last - first);
    const unsigned digitBits = (32 - blocks.Bits() + 1) / 2;
    const std::size_t digits = std::size_t{1} << digitBits;
    TBigVector<TPart> other(count);
    TPart* from = first;
    TPart* to = other.data();
    for (unsigned shift = 0; shift < 32 - blocks.Bits(); shift += digitBits) {
        std::vector<std::size_t> next(digits + 1, 0);
        const auto digit = [&blocks, shift, digits](const TPart& part) {
            return blocks.Of(part) >> shift & (digits - 1);
        };
        for (const TPart* part = from; part != from + count; ++part) {
            ++next[digit(*part) + 1];
        }
        if (next[digit(*from) + 1] == count) {
            continue; // all alike in this digit
        }
        for (std::size_t d = 0; d < digits; ++d) {
            next[d + 1] += next[d];
        }
        for (const TPart* part = from; part != from + count; ++part) {
            to[next[digit(*part)]++] = *part;
        }
        std::swap(from, to);
    }
    if (from != first) {
        std::copy(from, from + count, first);
    }
}

// The parts of one block that one run of records has, in record order.
struct TSegment {
    std::uint32_t Block;
    const TPart* Begin;
    const TPart* End;
};

// The parts of every run of records in one array, each run's put in order
// of their blocks (stably, so that each block's stay in record order), and
// the segments they make, in order of their blocks, each block's in the
// order of the runs: each block's parts in record order.
class TPartsByBlock {
public:
    TPartsByBlock(const TLineList& lines, const TBigVector<TRecord>& records, const TRecordRuns& runs,
                  const TBlocks& blocks, const std::vector<TRunShape>& shapes)
    {
        std::vector<std::size_t> first(runs.Count() + 1, 0); // each run's place in the array
        for (unsigned run = 0; run < runs.Count(); ++run) {
            first[run + 1] = first[run] + shapes[run].Parts;
        }
        parts_.resize(first.back());
        std::vector<std::vector<TSegment>> segmentsOfRuns(runs.Count());
        RunParts(runs.Count(), [&](unsigned run) {
            const TRunShape& shape = shapes[run];
            TPart* const out = parts_.data() + first[run];
            std::vector<TSegment> segments;
            const std::size_t span = std::size_t{shape.HighBlock} - shape.LowBlock + 1;
            if (shape.Parts == 0) {
                // no data
            } else if (span <= std::max<std::size_t>(shape.Parts, kFewBlocks)) {
                // Few blocks for the parts: counted, then each part put
                // straight in its place.
                std::vector<std::size_t> next(span + 1, 0);
                if (shape.AllNear) { // counted already
                    for (std::size_t b = 0; b < span; ++b) {
                        next[b + 1] = shape.NearParts[shape.LowBlock - shape.Near + b];
                    }
                } else {
                    ForEachPart(lines, records, runs, run, blocks,
                                [&](const TPart& part) { ++next[blocks.Of(part) - shape.LowBlock + 1]; });
                }
                for (std::size_t b = 0; b < span; ++b) {
                    if (next[b + 1] != 0) {
                        segments.push_back({static_cast<std::uint32_t>(shape.LowBlock + b), out + next[b],
                                            out + next[b] + next[b + 1]});
                    }
                    next[b + 1] += next[b];
                }
                ForEachPart(lines, records, runs, run, blocks,
                            [&](const TPart& part) { out[next[blocks.Of(part) - shape.LowBlock]++] = part; });
            } else {
                // Spread over too many blocks to count them one by one.
                TPart* next = out;
                ForEachPart(lines, records, runs, run, blocks, [&next](const TPart& part) { *next++ = part; });
                ByBlock(out, next, blocks);
                for (const TPart* part = out; part != out + shape.Parts;) {
                    const TPart* end = part + 1;
                    while (end != out + shape.Parts && blocks.Of(*end) == blocks.Of(*part)) {
                        ++end;
                    }
                    segments.push_back({blocks.Of(*part), part, end});
                    part = end;
                }
            }
            segmentsOfRuns[run] = std::move(segments);
        });
        for (const std::vector<TSegment>& some : segmentsOfRuns) {
            segments_.insert(segments_.end(), some.begin(), some.end());
        }
        std::stable_sort(segments_.begin(), segments_.end(),
                         [](const TSegment& a, const TSegment& b) { return a.Block < b.Block; });
    }

    [[nodiscard]] const std::vector<TSegment>& Segments() const noexcept { return segments_; }

private:
    // Blocks a run's parts may spread over and still be counted block by
    // block, however few the parts.
    static constexpr std::size_t kFewBlocks = 4096;

    TBigVector<TPart> parts_;
    std::vector<TSegment> segments_;
};

// A data record that writes a byte other than an earlier one wrote there,
// kept by its line. All zero for none.
struct TConflict {
    std::uint32_t Earlier;
    std::uint32_t Address;
    std::uint8_t Byte;
    std::uint8_t EarlierByte;
    bool Found;
};
static_assert(sizeof(TConflict) == 12);

// The conflict of a part of a record that has others, and the record's line.
struct TPartConflict {
    std::uint32_t Line;
    TConflict Conflict;
};

// Where the records of some segments' parts (blocks ascending, each block's
// parts in record order) write a byte other than an earlier record wrote at
// the same address: for each part its lowest such address, kept in byLine
// where the part is all of its record's bytes (no other thread writes that
// line), else added to ofSplit, in block order. At each address of a block
// is kept the first byte written and its record, and the first other byte
// and its record.
void FindConflictsInBlocks(const char* text, const TSegment* first, const TSegment* last, const TBlocks& blocks,
                           TConflict* byLine, TBigVector<TPartConflict>& ofSplit)
{
    const std::uint64_t size = blocks.Size();
    constexpr std::uint32_t kNone = std::uint32_t(-1);
    struct TWritten {
        std::uint32_t Block = kNone; // the block the rest is of
        std::uint32_t First = kNone;
        std::uint32_t Other = kNone;
        std::uint8_t FirstByte = 0;
        std::uint8_t OtherByte = 0;
    };
    std::vector<TWritten> written(size);
    // Which addresses of a block have an other byte, 64 a word: a part
    // that lies where every address has one only finds what it finds.
    struct TOthers {
        std::uint32_t Block = kNone;
        std::uint64_t Bits = 0;
    };
    std::vector<TOthers> others(size / 64);
    const auto othersAt = [&others, size](std::uint32_t block, std::uint32_t address) -> std::uint64_t& {
        TOthers& word = others[address % size / 64];
        if (word.Block != block) {
            word = {block, 0};
        }
        return word.Bits;
    };
    // Whether every address of [from, from + length) in block has an other
    // byte.
    const auto allOthers = [&othersAt](std::uint32_t block, std::uint32_t from, std::uint32_t length) {
        const std::uint64_t to = std::uint64_t{from} + length; // the last block ends at 2^32
        for (std::uint64_t at = from; at < to;) {
            const auto bit = static_cast<std::uint32_t>(at % 64);
            const auto here = static_cast<std::uint32_t>(std::min<std::uint64_t>(64 - bit, to - at));
            const std::uint64_t wanted = (here == 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << here) - 1) << bit;
            if ((othersAt(block, static_cast<std::uint32_t>(at)) & wanted) != wanted) {
                return false;
            }
            at += here;
        }
        return true;
    };
    std::array<std::uint8_t, 256> bytes{};
    // The parts' digits lie all over the text: fetched, both ends of them,
    // this many parts ahead.
    constexpr std::ptrdiff_t kAhead = 32;
    for (const TSegment* segment = first; segment != last; ++segment) {
        const TPart* const end = segment->End;
        for (const TPart* part = segment->Begin; part != end; ++part) {
            if (end - part > kAhead) {
                const char* const digits = part[kAhead].Digits(text);
                __builtin_prefetch(digits);
                __builtin_prefetch(digits + 2 * part[kAhead].Length() - 1);
            }
            const std::uint32_t block = segment->Block;
            const std::uint32_t record = part->Line;
            const std::uint32_t length = part->Length();
            // The bytes up to the first conflict one at a time: most parts
            // of a file with many meet one at their first byte.
            const std::string_view digits(part->Digits(text), 2 * std::size_t{length});
            // Writes byte down at address: the first byte of the block
            // there, or else the first other byte.
            const auto writeDown = [&](std::uint32_t address, std::uint8_t byte) {
                TWritten& cell = written[address % size];
                if (cell.Block != block) {
                    cell = {block, record, kNone, byte, 0};
                    othersAt(block, address) &= ~(std::uint64_t{1} << address % 64);
                } else if (cell.Other == kNone && byte != cell.FirstByte) {
                    cell.Other = record;
                    cell.OtherByte = byte;
                    othersAt(block, address) |= std::uint64_t{1} << address % 64;
                }
            };
            // Writes byte i down; whether an earlier record wrote another
            // byte there, which is then kept.
            const auto write = [&](std::uint32_t i) {
                const std::uint8_t byte = DataByte(digits, i);
                const std::uint32_t address = part->Start + i;
                const TWritten before = written[address % size];
                writeDown(address, byte);
                if (before.Block != block) {
                    return false;
                }
                const bool differs = byte != before.FirstByte;
                const std::uint32_t earlier = differs ? before.First : before.Other;
                if (earlier == kNone) {
                    return false;
                }
                const TConflict conflict{earlier, address, byte, differs ? before.FirstByte : before.OtherByte, true};
                if (part->Split()) {
                    ofSplit.push_back({record, conflict});
                } else {
                    byLine[record] = conflict;
                }
                return true;
            };
            std::uint32_t i = 0;
            // Up to the part's lowest conflicting address, if it has one.
            while (i < length && !write(i)) {
                ++i;
            }
            if (i + 1 >= length || allOthers(block, part->Start + i + 1, length - i - 1)) {
                continue;
            }
            // The rest is only written down.
            ++i;
            HexBytes(digits.substr(2 * std::size_t{i}), bytes.data() + i);
            for (; i < length; ++i) {
                writeDown(part->Start + i, bytes[i]);
            }
        }
    }
}

// Every data record that writes a byte other than an earlier one wrote at
// the same address, with the lowest such address and the first earlier
// record that wrote another byte there: by line. The blocks are independent,
// and taken in parts at once.
class TConflicts {
public:
    TConflicts(const TLineList& lines, const TBigVector<TRecord>& records)
    {
        const TRecordRuns runs(lines, records);
        const TBlocks blocks(runs.Count());
        const std::vector<TRunShape> shapes = ShapesOf(lines, records, runs, blocks);
        if (EachAddressOnceInOrder(shapes)) {
            return;
        }
        const TPartsByBlock parts(lines, records, runs, blocks, shapes);
        const std::vector<TSegment>& segments = parts.Segments();
        // Cuts between segments of different blocks, about as many parts
        // between each two.
        std::size_t total = 0;
        std::vector<std::size_t> before; // the parts before each segment
        before.reserve(segments.size() + 1);
        for (const TSegment& segment : segments) {
            before.push_back(total);
            total += static_cast<std::size_t>(segment.End - segment.Begin);
        }
        before.push_back(total);
        const unsigned wanted = PartsFor(total, kRecordsAThread);
        std::vector<std::size_t> cuts{0};
        for (unsigned t = 1; t < wanted; ++t) {
            auto at = static_cast<std::size_t>(std::lower_bound(before.begin(), before.end() - 1, total * t / wanted) -
                                               before.begin());
            at = std::max(cuts.back(), at);
            while (at < segments.size() && at > 0 && segments[at].Block == segments[at - 1].Block) {
                ++at;
            }
            if (at > cuts.back() && at < segments.size()) {
                cuts.push_back(at);
            }
        }
        cuts.push_back(segments.size());
        // All zero, no conflict, for each line. A large array comes zeroed,
        // and takes memory only where a conflict is written.
        byLine_.resize(lines.size());
        if (!TBigAllocator<TConflict>::ComesZeroed(byLine_.capacity())) {
            std::fill(byLine_.begin(), byLine_.end(), TConflict{});
        }
        std::vector<TBigVector<TPartConflict>> ofSplit(cuts.size() - 1);
        RunParts(static_cast<unsigned>(ofSplit.size()), [&](unsigned t) {
            TBigVector<TPartConflict> here; // not beside the others' while it grows
            FindConflictsInBlocks(lines.Text().data(), segments.data() + cuts[t], segments.data() + cuts[t + 1], blocks,
                                  byLine_.data(), here);
            ofSplit[t] = std::move(here);
        });
        // Each part of a record has its own lowest: the record's is the
        // lowest of them (a record that wraps round within its segment may
        // have both parts in one block, the one at the higher addresses
        // taken first).
        for (const TBigVector<TPartConflict>& some : ofSplit) {
            for (const TPartConflict& part : some) {
                TConflict& mine = byLine_[part.Line];
                if (!mine.Found || part.Conflict.Address < mine.Address) {
                    mine = part.Conflict;
                }
            }
        }
    }

    // The conflict of the record on line, nullptr for none.
    [[nodiscard]] const TConflict* Of(std::size_t line) const noexcept
    {
        if (byLine_.empty() || !byLine_[line].Found) {
            return nullptr;
        }
        return &byLine_[line];
    }

private:
    TBigVector<TConflict> byLine_; // each a record's, by line
};

// Whether the 16-bit sort refuses records for their extended addresses
// where the full-address order takes them.
bool OnlyFullAddressSorts(const TLineList& lines, const TBigVector<TRecord>& records)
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

// A full address as the full-address order shows it: base, then address.
std::string FullAddressText(std::uint32_t base, std::uint16_t address)
{
    return HexText(base, 8) + "+" + HexText(address, 4);
}

// What the walk over the records in line order finds: the records after the
// end-of-file record that have a problem there, the first record out of
// order, and what the whole file's checks need.
struct TOrderWalk {
    struct TAfterEnd {
        std::uint32_t Place; // among the records
        bool Another;        // another end-of-file record, not the first record after the first
    };
    std::vector<TAfterEnd> AfterEnd; // by place
    std::uint32_t OutOfOrder = kNoLine;
    std::string OutOfOrderMessage;
    bool AnyEndOfFile = false;
    bool AnyBase = false; // a base other than 0 set
};

TOrderWalk WalkOrder(const TLineList& lines, const TBigVector<TRecord>& records, TOrder order, TLintFor purpose)
{
    TOrderWalk found;
    TBaseWalk walk;
    bool orderReported = purpose == TLintFor::Sorting;
    // The data record before, for the order, and its base.
    const TRecord* before = nullptr;
    std::uint32_t beforeBase = 0;
    for (std::size_t place = 0; place < records.size(); ++place) {
        const TRecord& record = records[place];
        if (walk.Take(lines, record)) {
            found.AnyBase = found.AnyBase || walk.Base() != 0;
        }
        bool after = false;
        // The 16-bit sort writes the end line twice: the second is no
        // record after the first.
        if (found.AnyEndOfFile &&
            !(record.Type == kEndOfFileRecord && place > 0 && lines[records[place - 1].Line] == lines[record.Line])) {
            if (found.AfterEnd.empty()) {
                found.AfterEnd.push_back({static_cast<std::uint32_t>(place), false});
                after = true;
            } else if (record.Type == kEndOfFileRecord) {
                found.AfterEnd.push_back({static_cast<std::uint32_t>(place), true});
                after = true;
            }
        }
        found.AnyEndOfFile = found.AnyEndOfFile || record.Type == kEndOfFileRecord;
        if (record.Type != kDataRecord) {
            continue;
        }
        const std::uint32_t base = order == TOrder::FullAddress ? walk.Base() : 0;
        if (!after && !orderReported && before != nullptr &&
            std::pair(base, record.Address) < std::pair(beforeBase, before->Address)) {
            orderReported = true;
            const bool full = order == TOrder::FullAddress;
            found.OutOfOrder = static_cast<std::uint32_t>(place);
            found.OutOfOrderMessage =
                "out of address order: address " +
                (full ? FullAddressText(base, record.Address) : HexText(record.Address, 4)) + " comes after " +
                (full ? FullAddressText(beforeBase, before->Address) : HexText(before->Address, 4)) + " on line " +
                std::to_string(before->Line + 1);
        }
        before = &record;
        beforeBase = base;
    }
    return found;
}

// A conflict's message, put together in room without allocating: a file
// may have one on every line.
std::string_view ConflictMessage(const TConflict& conflict, std::array<char, 96>& room) noexcept
{
    char* at = room.data();
    const auto add = [&at](std::string_view text) {
        std::memcpy(at, text.data(), text.size());
        at += text.size();
    };
    const auto addHex = [&at](std::uint32_t value, unsigned digits) {
        for (unsigned k = digits; k > 0; --k) {
            *at++ = kUpperHex[value >> (4 * (k - 1)) & 0xF];
        }
    };
    add("writes 0x");
    addHex(conflict.Byte, 2);
    add(" to address 0x");
    addHex(conflict.Address, 8);
    add(", where line ");
    at = std::to_chars(at, room.data() + room.size(), conflict.Earlier + std::size_t{1}).ptr; // at most 10 digits
    add(" wrote 0x");
    addHex(conflict.EarlierByte, 2);
    return {room.data(), static_cast<std::size_t>(at - room.data())};
}

// Everything found, put together line by line.
struct TFindings {
    const TLineList& Lines;
    const TChecked& Checked;
    const TConflicts& Conflicts;
    const TOrderWalk& Order;
};

// The problems of lines [from, to), in order, formatted into text; how many.
std::size_t FormatLines(const TFindings& findings, std::size_t from, std::size_t to, const TLintWriter& writer,
                        std::string& text)
{
    const TBigVector<TRecord>& records = findings.Checked.Records;
    std::size_t problems = 0;
    const auto tell = [&](std::size_t line, std::string_view message, bool quotesTheLine = false) {
        ++problems;
        writer.Format(text, line, message, quotesTheLine);
    };
    auto record = std::lower_bound(records.begin(), records.end(), from,
                                   [](const TRecord& r, std::size_t line) { return r.Line < line; });
    const std::vector<TOrderWalk::TAfterEnd>& afterEnd = findings.Order.AfterEnd;
    auto after = std::lower_bound(afterEnd.begin(), afterEnd.end(), record - records.begin(),
                                  [](const TOrderWalk::TAfterEnd& a, std::ptrdiff_t place) { return a.Place < place; });
    for (std::size_t i = from; i < to; ++i) {
        if (findings.Checked.Faulty[i] != 0) {
            (void)CheckLine(findings.Lines[i], [&](const auto& make) { tell(i + 1, make(), true); });
        }
        if (record == records.end() || record->Line != i) {
            continue;
        }
        const auto place = static_cast<std::uint32_t>(record - records.begin());
        const bool isAfterEnd = after != afterEnd.end() && after->Place == place;
        if (isAfterEnd) {
            tell(i + 1, after->Another ? "another end-of-file record" : "a record after the end-of-file record");
            ++after;
        }
        if (record->Type == kDataRecord && !isAfterEnd) {
            if (const TConflict* conflict = findings.Conflicts.Of(i)) {
                std::array<char, 96> room; // NOLINT(cppcoreguidelines-pro-type-member-init): written before read
                tell(i + 1, ConflictMessage(*conflict, room));
            }
            if (place == findings.Order.OutOfOrder) {
                tell(i + 1, findings.Order.OutOfOrderMessage);
            }
        }
        ++record;
    }
    return problems;
}

// The simple form's writer: each problem kept as its line, its message's
// length and its message, and told in order.
class TReportWriter final : public TLintWriter {
public:
    explicit TReportWriter(const TLintReport& report) : report_(report) {}

    void Format(std::string& text, std::size_t line, std::string_view message, bool) const override
    {
        const std::uint64_t fields[2] = {line, message.size()};
        text.append(reinterpret_cast<const char*>(fields), sizeof fields);
        text.append(message);
    }

    void Take(const std::string& text) override
    {
        for (std::size_t at = 0; at < text.size();) {
            std::uint64_t fields[2];
            std::memcpy(fields, text.data() + at, sizeof fields);
            at += sizeof fields;
            report_(static_cast<std::size_t>(fields[0]), std::string_view(text).substr(at, fields[1]));
            at += fields[1];
        }
    }

private:
    const TLintReport& report_;
};

} // namespace

std::size_t LintLines(const TLineList& lines, TOrder order, TLintWriter& writer, TLintFor purpose)
{
    // Lines and records are counted in 32 bits, the last value meaning none.
    if (lines.size() >= std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("The file has too many lines to lint");
    }
    const TChecked checked = CheckLines(lines);
    const TBigVector<TRecord>& records = checked.Records;
    const TConflicts conflicts(lines, records);
    const TOrderWalk walk = WalkOrder(lines, records, order, purpose);
    const TFindings findings{lines, checked, conflicts, walk};

    // The lines in parts formatted at once, a round of them at a time, so
    // that a file with a problem on every line is not held whole as text.
    constexpr std::size_t kLinesAPart = std::size_t{1} << 12;
    const unsigned atOnce = PartsFor(lines.size(), kLinesAPart);
    std::vector<std::string> texts(atOnce);
    std::vector<std::size_t> counts(atOnce);
    std::size_t problems = 0;
    for (std::size_t first = 0; first < lines.size(); first += atOnce * kLinesAPart) {
        const auto parts = static_cast<unsigned>(
            std::min<std::size_t>(atOnce, (lines.size() - first + kLinesAPart - 1) / kLinesAPart));
        RunParts(parts, [&](unsigned part) {
            const std::size_t from = first + part * kLinesAPart;
            // Taken out while it grows: the texts lie side by side, and two
            // threads writing one cache line slow each other down.
            std::string text = std::move(texts[part]);
            text.clear();
            text.reserve(kLinesAPart * 128);
            counts[part] = FormatLines(findings, from, std::min(lines.size(), from + kLinesAPart), writer, text);
            texts[part] = std::move(text);
        });
        for (unsigned part = 0; part < parts; ++part) {
            problems += counts[part];
            if (!texts[part].empty()) {
                writer.Take(texts[part]);
            }
        }
    }

    std::string text;
    const auto tell = [&](std::string_view message) {
        ++problems;
        writer.Format(text, 0, message, false);
    };
    if (records.empty()) {
        tell("no records");
    } else {
        if (!walk.AnyEndOfFile) {
            tell("no end-of-file record");
        }
        if (order == TOrder::Address16 && walk.AnyBase && OnlyFullAddressSorts(lines, records)) {
            tell("a 16-bit sort would move records away from their extended address record; --full-address sorts "
                 "it");
        }
    }
    if (!text.empty()) {
        writer.Take(text);
    }
    return problems;
}

std::size_t LintLines(const TLineList& lines, TOrder order, const TLintReport& report, TLintFor purpose)
{
    TReportWriter writer(report);
    return LintLines(lines, order, writer, purpose);
}

} // namespace tavrolin
