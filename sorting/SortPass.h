// SPDX-License-Identifier: MIT
#pragma once

// Sorting a file's text: the one way in for every caller. The caller hands
// over the text and the order; the pass decides how to read it (straight
// from the text where every line is a well-formed record it can sort there,
// through the file's lines where it must, faulty files included, which is
// where their faults are found and thrown as THexError) and writes the
// sorted lines, each followed by CR LF:
//
//     const TSortPass pass(text, TOrder::Address16, [&]() -> const TLineList& { return lines; });
//     pass.Emit(output);
//
// --check's question is asked of the same order, beside it: CheckOrder.
//
// The two orders:
// - TOrder::Address16, the records by their 16-bit load address, end-of-file
//   records moved to the end (sorting/HexSort.h);
// - TOrder::FullAddress, the data records by base and address, each base's
//   extended-address record before them, the memory image kept
//   (sorting/FullAddressSort.h).

#include "sorting/ByteOutput.h"
#include "sorting/EndOfFile.h"
#include "sorting/FullAddressSort.h"
#include "sorting/FullAddressText.h"
#include "sorting/HexSort.h"
#include "sorting/LineList.h"
#include "sorting/TextSortPass.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace tavrolin {

enum class TOrder { Address16, FullAddress };

class TSortPass {
public:
    // The lines of the text, cut as the reading rule cuts them: asked for
    // only when the text cannot be sorted straight, and kept by reference,
    // so what it gives must outlive the pass.
    using TLines = std::function<const TLineList&()>;

    // Reads text (which must outlive the pass and holds no NUL) in order;
    // throws THexError for a file that order refuses (TSegmentError when the
    // 16-bit order meets records of several segments).
    TSortPass(std::string_view text, TOrder order, const TLines& lines);

    // Writes the sorted lines, each followed by CR LF. One call at a time.
    void Emit(TByteOutput& output) const;

    // Whether the file holds any line at all; a file without one is written
    // as its end lines alone.
    [[nodiscard]] bool HasLines() const noexcept { return hasLines_; }
    [[nodiscard]] bool HasEndOfFileRecord() const noexcept;
    // In the 16-bit order, the first record after the first end-of-file
    // record, which the sort moves before the end line though loaders never
    // loaded it; none in the full-address order, which refuses such a file.
    [[nodiscard]] TAfterEndOfFile AfterEndOfFile() const noexcept;

private:
    // Sorts straight from text with TTextPass where it can, through the
    // lines with TLinePass where it must.
    template <class TTextPass, class TLinePass>
    void Read(std::string_view text, const TLines& lines);

    std::variant<std::monostate, TTextSortPass, TFullAddressTextPass, THexSortPass, TFullAddressPass> pass_;
    bool hasLines_ = true;
};

// What --check finds in lines: whether the records stand in the order
// sorting gives them (each record's key at least the one before it,
// end-of-file records only after all others and, by full address, start
// records after every data record), and what it saw beside.
struct TOrderCheck {
    // The first record out of order: its line, counted from 1, what it is
    // ("address 0010", "address 00010000+0010", "an extended address record",
    // "a start record") and what it comes after ("address 0020", "the
    // end-of-file record", ...).
    struct TFault {
        std::size_t Line = 0;
        std::string What;
        std::string After;
    };
    std::optional<TFault> Fault;
    bool AnyRecord = false;
    bool EndOfFileRecord = false;
    bool ExtendedAddresses = false; // an extended-address record sets a base other than 0
};

// Asks of lines the question above for order. Empty lines at the very end
// are what sorting writes in place of a missing end-of-file record; any
// other line must read as a record, and the first that does not is thrown
// as sorting throws it. By full address, a file that order refuses is
// thrown as its sort throws it, whatever its order.
[[nodiscard]] TOrderCheck CheckOrder(const TLineList& lines, TOrder order);

} // namespace tavrolin
