#include "sorting/HexSort.h"

#include "sorting/Parallel.h"
#include "sorting/PartitionTree.h"

#include <algorithm>
#include <array>
#include <limits>
#include <system_error>
#include <thread>
#include <utility>

namespace {

constexpr std::uint8_t kDataRecord = 0x00;
constexpr std::uint8_t kEndOfFileRecord = 0x01;
constexpr std::uint8_t kSegmentAddressRecord = 0x02;
constexpr std::uint8_t kLinearAddressRecord = 0x04;

// Value of each character as a hex digit, -1 for every other character.
constexpr std::array<std::int8_t, 256> kHexDigit = [] {
    std::array<std::int8_t, 256> table{};
    table.fill(-1);
    for (int c = '0'; c <= '9'; ++c) {
        table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - '0');
    }
    for (int c = 'A'; c <= 'F'; ++c) {
        table[static_cast<std::size_t>(c)] = static_cast<std::int8_t>(c - 'A' + 10);
        table[static_cast<std::size_t>(c - 'A' + 'a')] = static_cast<std::int8_t>(c - 'A' + 10);
    }
    return table;
}();

// Value of each pair of characters as two hex digits, -1 where either is not
// one: the fixed columns of a line are read two characters at a time.
constexpr std::array<std::int16_t, 65536> kHexPair = [] {
    std::array<std::int16_t, 65536> table{};
    table.fill(-1);
    for (std::size_t high = 0; high < 256; ++high) {
        for (std::size_t low = 0; low < 256; ++low) {
            if (kHexDigit[high] >= 0 && kHexDigit[low] >= 0) {
                table[high << 8 | low] = static_cast<std::int16_t>(kHexDigit[high] * 16 + kHexDigit[low]);
            }
        }
    }
    return table;
}();

int HexPair(const char* at) noexcept
{
    return kHexPair[static_cast<std::size_t>(static_cast<unsigned char>(at[0])) << 8 |
                    static_cast<unsigned char>(at[1])];
}

constexpr std::array<char, 16> kUpperHex = {'0', '1', '2', '3', '4', '5', '6', '7',
                                            '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

// The characters of line from column (counted from 1) on, at most length of
// them; empty when the column lies past the end.
std::string_view Piece(std::string_view line, std::size_t column, std::size_t length) noexcept
{
    if (column - 1 >= line.size()) {
        return {};
    }
    return line.substr(column - 1, length);
}

// Reads a piece of at most 4 characters as a hexadecimal number. Anything but
// one or more hex digits is refused with the message the user sees, which
// shows the piece with a "$" (the hex prefix) in front of it.
unsigned ConvertHex(std::string_view piece, std::size_t lineNumber)
{
    unsigned value = 0;
    bool valid = !piece.empty();
    for (char c : piece) {
        const int digit = kHexDigit[static_cast<unsigned char>(c)];
        if (digit < 0) {
            valid = false;
            break;
        }
        value = value * 16 + static_cast<unsigned>(digit);
    }
    if (!valid) {
        std::string message = "'$";
        message.append(piece);
        message.append("' is not a valid integer value");
        throw THexError(message, lineNumber);
    }
    return value;
}

void PutHex(char*& out, unsigned value, int digits) noexcept
{
    for (int shift = 4 * (digits - 1); shift >= 0; shift -= 4) {
        *out++ = kUpperHex[(value >> shift) & 0xF];
    }
}

} // namespace

std::string_view RenderHexValue(const THexValue& record, THexLineBuffer& buffer) noexcept
{
    char* out = buffer.data();
    *out++ = ':';
    PutHex(out, record.ByteCount, 2);
    PutHex(out, record.Address, 4);
    PutHex(out, record.RecType, 2);
    out = std::copy(record.Data.begin(), record.Data.end(), out);
    PutHex(out, record.Checksum, 2);
    return {buffer.data(), static_cast<std::size_t>(out - buffer.data())};
}

namespace {

constexpr std::size_t RenderedLength(const THexValue& record) noexcept
{
    return 11 + record.Data.size();
}

// Room for the stops of a partition found in parts at once: for a range
// [left, right], places left..right of each array.
struct TStops {
    std::uint32_t* Left = nullptr;  // places whose address is not below the pivot
    std::uint32_t* Right = nullptr; // places whose address is not above it
};

// A partition of a large range, done in parts at once with the very exchanges
// the scans below would make. The scan from the left stops at each place
// whose address is not below the pivot, in order; the scan from the right at
// each place whose address is not above it, from the end; and the k-th stops
// of the two are exchanged as long as the left one lies before the right one.
// Until the scans meet, every place they read still holds what it held at the
// start, so all stops can be found first, in parts, and all those exchanges
// made at once (they touch distinct places). The scans then finish from just
// past the last exchange, exactly as they would have gone on.
void PartitionInParts(THexRef* refs, std::ptrdiff_t left, std::ptrdiff_t right, std::uint16_t pivot,
                      unsigned parts, TStops stops, std::ptrdiff_t& i, std::ptrdiff_t& j) noexcept
{
    const auto size = static_cast<std::size_t>(right - left + 1);
    const auto begin = [&](unsigned part) { return left + static_cast<std::ptrdiff_t>(size * part / parts); };
    std::vector<std::size_t> leftFirst(parts + 1, 0);
    std::vector<std::size_t> rightFirst(parts + 1, 0);
    RunParts(parts, [&](unsigned part) {
        std::size_t notBelow = 0;
        std::size_t notAbove = 0;
        for (std::ptrdiff_t k = begin(part); k < begin(part + 1); ++k) {
            notBelow += refs[k].Address >= pivot ? 1 : 0;
            notAbove += refs[k].Address <= pivot ? 1 : 0;
        }
        leftFirst[part + 1] = notBelow;
        rightFirst[part + 1] = notAbove;
    });
    for (unsigned part = 0; part < parts; ++part) {
        leftFirst[part + 1] += leftFirst[part];
        rightFirst[part + 1] += rightFirst[part];
    }
    std::uint32_t* const leftStops = stops.Left + left;
    std::uint32_t* const rightStops = stops.Right + left;
    RunParts(parts, [&](unsigned part) {
        std::uint32_t* l = leftStops + leftFirst[part];
        std::uint32_t* r = rightStops + rightFirst[part];
        for (std::ptrdiff_t k = begin(part); k < begin(part + 1); ++k) {
            if (refs[k].Address >= pivot) {
                *l++ = static_cast<std::uint32_t>(k);
            }
            if (refs[k].Address <= pivot) {
                *r++ = static_cast<std::uint32_t>(k);
            }
        }
    });
    const std::size_t leftCount = leftFirst[parts];
    const std::size_t rightCount = rightFirst[parts];
    // The k-th stop from the right, counting from 0.
    const auto rightStop = [&](std::size_t k) { return rightStops[rightCount - 1 - k]; };
    // How many exchanges come before the scans meet: the stops from the left
    // rise and those from the right fall, so the pairs in order qualify and
    // then no more.
    std::size_t low = 0;
    std::size_t high = std::min(leftCount, rightCount);
    while (low < high) {
        const std::size_t middle = low + (high - low) / 2;
        if (leftStops[middle] < rightStop(middle)) {
            low = middle + 1;
        } else {
            high = middle;
        }
    }
    const std::size_t exchanges = low;
    if (exchanges == 0) {
        return; // i and j stay at the ends; the scans do all
    }
    RunParts(parts, [&](unsigned part) {
        const std::size_t end = exchanges * (part + 1) / parts;
        for (std::size_t k = exchanges * part / parts; k < end; ++k) {
            std::swap(refs[leftStops[k]], refs[rightStop(k)]);
        }
    });
    i = static_cast<std::ptrdiff_t>(leftStops[exchanges - 1]) + 1;
    j = static_cast<std::ptrdiff_t>(rightStop(exchanges - 1)) - 1;
}

// The quicksort that orders the records. A library sort would order records
// with equal addresses differently, and where an end-of-file, extended-address
// and data record share an address that order shows in the output, so the
// exchanges are exactly those of the classic middle-pivot quicksort: the pivot
// is the address of the middle record when the partition starts, kept even
// after that record has been moved.
//
// The two ranges a partition leaves are disjoint, so the order in which they
// are sorted does not change the result. That allows two things: taking the
// smaller one by recursion and the larger by the loop, which bounds the depth
// at log2(n) for every input; and, for large files, sorting the two ranges of
// the first partitions on threads of their own.
//
// depth counts down the partitions left before a range is handed to the
// partition tree, which makes the same exchanges at a cost that no file can
// make quadratic.
void QuickSort(THexRef* refs, std::ptrdiff_t left, std::ptrdiff_t right, unsigned threads, TStops stops,
               unsigned depth) noexcept
{
    const auto kWorthAThread = static_cast<std::ptrdiff_t>(ScaledSize(std::size_t{1} << 16));
    const auto kWorthParts = static_cast<std::ptrdiff_t>(ScaledSize(std::size_t{1} << 18));
    // Whether the last partition split the range well. A poor split made few
    // exchanges, and the next partition, most likely as poor, is left to the
    // scans: the parts gain nothing there and cost threads.
    bool evenSplit = true;
    for (;;) {
        if (depth == 0) {
            if (TreeQuickSort(refs, left, right)) {
                return;
            }
            depth = std::numeric_limits<unsigned>::max(); // no room for the tree: the scans alone
        }
        --depth;
        std::ptrdiff_t i = left;
        std::ptrdiff_t j = right;
        const std::uint16_t pivot = refs[(left + right) / 2].Address;
        if (threads > 1 && stops.Left != nullptr && right - left >= kWorthParts && evenSplit) {
            PartitionInParts(refs, left, right, pivot, threads, stops, i, j);
        }
        while (i <= j) {
            // Comparisons of the addresses alone, as CompareHexValues orders.
            while (refs[i].Address < pivot) {
                ++i;
            }
            while (refs[j].Address > pivot) {
                --j;
            }
            if (i <= j) {
                std::swap(refs[i], refs[j]);
                ++i;
                --j;
            }
        }
        evenSplit = std::min(j - left, right - i) >= (right - left) / 16;

        if (threads > 1 && j - left >= kWorthAThread && right - i >= kWorthAThread) {
            try {
                std::thread helper(QuickSort, refs, left, j, threads / 2, stops, depth);
                QuickSort(refs, i, right, threads - threads / 2, stops, depth);
                helper.join();
                return;
            } catch (const std::system_error&) {
                threads = 1; // no thread to be had: go on alone
            }
        }
        if (j - left < right - i) {
            if (left < j) {
                QuickSort(refs, left, j, 1, stops, depth);
            }
            if (i >= right) {
                return;
            }
            left = i;
        } else {
            if (i < right) {
                QuickSort(refs, i, right, 1, stops, depth);
            }
            if (left >= j) {
                return;
            }
            right = j;
        }
    }
}

// The upper address bits that an extended-address record gives the data
// records after it. A record whose data is not four hex digits gives a base
// that equals no number: only another record of its type with the same data.
struct TBase {
    std::uint8_t Kind = 0; // 0: Value holds the base; otherwise the record type
    std::uint64_t Value = 0;
    std::string_view Text;

    friend bool operator==(const TBase&, const TBase&) = default;
};

TBase BaseOf(const THexValue& record) noexcept
{
    const std::string_view data = record.Data;
    if (data.size() == 4 && std::all_of(data.begin(), data.end(), [](char c) {
            return kHexDigit[static_cast<unsigned char>(c)] >= 0;
        })) {
        std::uint64_t value = 0;
        for (char c : data) {
            value = value * 16 + static_cast<std::uint64_t>(kHexDigit[static_cast<unsigned char>(c)]);
        }
        return {0, record.RecType == kSegmentAddressRecord ? value * 16 : value * 65536, {}};
    }
    return {record.RecType, 0, data};
}

bool IsExtendedAddress(std::uint8_t type) noexcept
{
    return type == kSegmentAddressRecord || type == kLinearAddressRecord;
}

} // namespace

int CompareHexValues(const THexValue& a, const THexValue& b) noexcept
{
    if (a.Address > b.Address) {
        return 1;
    }
    if (a.Address < b.Address) {
        return -1;
    }
    return 0;
}

THexError::THexError(const std::string& message, std::size_t line)
    : std::runtime_error(message), line_(line)
{
}

THexSortPass::THexSortPass(const TLineList& source) : source_(source)
{
    if (source.size() > std::numeric_limits<std::uint32_t>::max()) {
        throw std::length_error("The file has too many lines to sort");
    }
    Parse();
    SortHexRefs(order_.data(), order_.size());
    CheckSegments();

    // The end-of-file line written is the one that comes last in sorted order.
    for (auto ref = order_.rbegin(); ref != order_.rend(); ++ref) {
        if (ref->RecType == kEndOfFileRecord) {
            endOfFileIndex_ = ref->Index;
            outputCharacters_ += 2 * RenderedLength(RecordAt(ref->Index));
            break;
        }
    }
}

namespace {

// A well-formed line read two characters at a time; anything else (a fault,
// a short checksum) is left to ParseHexLine, which reads it as the rules say.
bool ParseWellFormed(std::string_view line, THexValue& record) noexcept
{
    if (line.size() < 11) {
        return false;
    }
    const char* at = line.data();
    const int count = HexPair(at + 1);
    const int high = HexPair(at + 3);
    const int low = HexPair(at + 5);
    const int type = HexPair(at + 7);
    if ((count | high | low | type) < 0) {
        return false;
    }
    const std::size_t dataLength = 2 * static_cast<std::size_t>(count);
    if (line.size() < 11 + dataLength) {
        return false;
    }
    const int checksum = HexPair(at + 9 + dataLength);
    if (checksum < 0) {
        return false;
    }
    record.RecType = static_cast<std::uint8_t>(type);
    record.ByteCount = static_cast<std::uint8_t>(count);
    record.Address = static_cast<std::uint16_t>(high << 8 | low);
    record.Data = line.substr(9, dataLength);
    record.Checksum = static_cast<std::uint8_t>(checksum);
    return true;
}

} // namespace

THexValue ParseHexLine(std::string_view line, std::size_t lineNumber)
{
    THexValue record{};
    if (ParseWellFormed(line, record)) {
        return record;
    }
    // The order of the fields decides which fault a bad line reports.
    record.ByteCount = static_cast<std::uint8_t>(ConvertHex(Piece(line, 2, 2), lineNumber));
    record.Address = static_cast<std::uint16_t>(ConvertHex(Piece(line, 4, 4), lineNumber));
    record.RecType = static_cast<std::uint8_t>(ConvertHex(Piece(line, 8, 2), lineNumber));
    const std::size_t dataLength = 2 * std::size_t{record.ByteCount};
    record.Data = Piece(line, 10, dataLength);
    record.Checksum = static_cast<std::uint8_t>(ConvertHex(Piece(line, 10 + dataLength, 2), lineNumber));
    return record;
}

void SortHexRefs(THexRef* refs, std::size_t count) noexcept
{
    if (count <= 1) {
        return;
    }
    const unsigned threads = ParallelThreads();
    // Room for the stops of partitions done in parts; without it, the same
    // partitions are done by the scans alone.
    std::vector<std::uint32_t, TBigAllocator<std::uint32_t>> left;
    std::vector<std::uint32_t, TBigAllocator<std::uint32_t>> right;
    TStops stops;
    if (threads > 1 && count >= ScaledSize(std::size_t{1} << 18)) {
        try {
            left.resize(count);
            right.resize(count);
            stops = {left.data(), right.data()};
        } catch (const std::bad_alloc&) {
            stops = {};
        }
    }
    QuickSort(refs, 0, static_cast<std::ptrdiff_t>(count) - 1, threads, stops, TreeQuickSortDepth(count));
}

// Records are not kept: a reference holds what ordering and checking need,
// and a record is read again from its line when it is written, which leaves
// the pass with a few bytes a line beside the file's own text.
void THexSortPass::Parse()
{
    // A large file is read in parts at once. Each part stops at its first
    // fault, and the fault reported is that of the lowest part, which is the
    // first faulty line of the file, as reading line by line would find it.
    struct TPartTotals {
        std::size_t EndOfFileRecords = 0;
        std::size_t OutputCharacters = 0;
        bool AnyBase = false;
    };
    const std::size_t count = source_.size();
    order_.resize(count);
    const unsigned parts = PartsFor(count, std::size_t{1} << 16);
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
            if (IsExtendedAddress(record.RecType) && BaseOf(record) != TBase{}) {
                sum.AnyBase = true;
            }
            order_[i] = {static_cast<std::uint32_t>(i), record.Address, record.RecType};
        }
    });
    for (const TPartTotals& sum : totals) {
        endOfFileRecords_ += sum.EndOfFileRecords;
        outputCharacters_ += sum.OutputCharacters;
        anyBase_ = anyBase_ || sum.AnyBase;
    }
}

THexValue THexSortPass::RecordAt(std::size_t index) const noexcept
{
    try {
        return ParseHexLine(source_[index], index + 1);
    } catch (const THexError&) {
        return {}; // not reached: every line was read once already without a fault
    }
}

// The 16-bit address is only the low part of where a data record loads: the
// extended-address record (type 02 or 04) last seen before it gives the rest.
// Sorting by the 16-bit field can carry a data record away from that record,
// so that the file would load different memory after the sort; such a file is
// refused rather than written wrong. Files with no extended base other than 0
// always pass.
void THexSortPass::CheckSegments() const
{
    if (!anyBase_) {
        return;
    }
    constexpr std::uint32_t kNone = std::numeric_limits<std::uint32_t>::max();
    const auto baseAt = [this](std::uint32_t governor) {
        return governor == kNone ? TBase{} : BaseOf(RecordAt(governor));
    };

    // For each line, the extended-address record in force over it in the
    // file: each extended-address record marks its own line, and the mark is
    // carried forward over the lines after it.
    std::vector<std::uint32_t, TBigAllocator<std::uint32_t>> governorBefore(source_.size(), kNone);
    for (const THexRef& ref : order_) {
        if (IsExtendedAddress(ref.RecType)) {
            governorBefore[ref.Index] = ref.Index;
        }
    }
    for (std::size_t i = 1; i < governorBefore.size(); ++i) {
        if (governorBefore[i] == kNone) {
            governorBefore[i] = governorBefore[i - 1];
        }
    }

    std::size_t firstMoved = kNone;
    std::uint32_t governor = kNone;
    for (const THexRef& ref : order_) {
        if (IsExtendedAddress(ref.RecType)) {
            governor = ref.Index;
        } else if (ref.RecType == kDataRecord && ref.Index < firstMoved && governor != governorBefore[ref.Index] &&
                   baseAt(governor) != baseAt(governorBefore[ref.Index])) {
            firstMoved = ref.Index;
        }
    }
    if (firstMoved != kNone) {
        const std::size_t lineNumber = firstMoved + 1;
        throw TSegmentError("Line " + std::to_string(lineNumber) +
                                " would move out of its extended address segment; "
                                "this file cannot be sorted by 16-bit address",
                            lineNumber);
    }
}

std::size_t THexSortPass::OutputLines() const noexcept
{
    return order_.size() - endOfFileRecords_ + 2;
}

// Renders the records order_[begin, end), but the end-of-file ones, into
// block, each line followed by CR LF; with lengths, the length of each line.
void THexSortPass::RenderRange(std::size_t begin, std::size_t end, std::string& block,
                               std::vector<std::uint32_t>* lengths) const
{
    block.clear();
    if (lengths != nullptr) {
        lengths->clear();
    }
    THexLineBuffer buffer{};
    // In sorted order the lines are read in no order at all; asking for them
    // some lines ahead hides most of the wait on memory.
    constexpr std::size_t kSpanAhead = 16;
    constexpr std::size_t kTextAhead = 8;
    for (std::size_t k = begin; k < end; ++k) {
        if (k + kSpanAhead < end) {
            source_.PrefetchSpan(order_[k + kSpanAhead].Index);
        }
        if (k + kTextAhead < end) {
            __builtin_prefetch(source_[order_[k + kTextAhead].Index].data());
        }
        if (order_[k].RecType == kEndOfFileRecord) {
            continue;
        }
        const std::string_view line = RenderHexValue(RecordAt(order_[k].Index), buffer);
        block.append(line);
        block.append("\r\n");
        if (lengths != nullptr) {
            lengths->push_back(static_cast<std::uint32_t>(line.size()));
        }
    }
}

// Renders the output in blocks and hands them over in order. A large file's
// lines are rendered by several threads at once, a block each, which changes
// nothing in what comes out; the blocks are small and used again, so that they
// add little memory.
template <class Deliver>
void THexSortPass::ForEachBlock(bool withLengths, Deliver&& deliver) const
{
    constexpr std::size_t kNormalPerBlock = std::size_t{1} << 14;
    const std::size_t kPerBlock = ScaledSize(kNormalPerBlock); // records a block
    const std::size_t count = order_.size();
    const unsigned parts = PartsFor(count, kNormalPerBlock * 4);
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

    // After all other records, the end-of-file line that came last in sorted
    // order, twice; two empty lines when there was none.
    THexLineBuffer buffer{};
    const std::string_view endLine =
        endOfFileIndex_ == kNoLine ? std::string_view() : RenderHexValue(RecordAt(endOfFileIndex_), buffer);
    std::string end;
    for (int twice = 0; twice < 2; ++twice) {
        end.append(endLine);
        end.append("\r\n");
    }
    deliver(end, std::vector<std::uint32_t>(2, static_cast<std::uint32_t>(endLine.size())));
}

void THexSortPass::AppendTo(TLineList& destination) const
{
    ForEachBlock(true, [&destination](const std::string& block, const std::vector<std::uint32_t>& lengths) {
        std::size_t at = 0;
        for (const std::uint32_t length : lengths) {
            destination.Append(std::string_view(block).substr(at, length));
            at += length + 2;
        }
    });
}

void THexSortPass::Emit(TByteOutput& output) const
{
    ForEachBlock(false,
                 [&output](const std::string& block, const std::vector<std::uint32_t>&) { output.Write(block); });
}

void SortHexLines(const TLineList& source, TLineList& destination)
{
    const THexSortPass pass(source);
    destination.Reserve(pass.OutputLines(), pass.OutputCharacters());
    pass.AppendTo(destination);
}
