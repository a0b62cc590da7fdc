// SPDX-License-Identifier: MIT
#pragma once

// The full-address order straight from a file's text, for the files it is
// mostly asked of: every line a well-formed record (sorting/HexValue.h) of a
// known type, extended-address records of 4 hex digits, data records of hex
// digits, none but end-of-file records after the first of them, every base a multiple of 64 KiB, no record running past
// the end of its segment and none putting a byte where another record puts another. The output is, byte for byte, what
// TFullAddressPass gives for the same lines (sorting/FullAddressSort.h); any other text, a faulty one included, is left
// to TFullAddressPass, which finds its fault.
//
//     if (const auto pass = TFullAddressTextPass::TryToSort(text)) {
//         pass->Emit(output);
//     }

#include "sorting/ByteOutput.h"
#include "sorting/TextRecords.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace tavrolin {

// A line of the text: where it begins, its type, and for a data record its
// count and address; for an extended-address record, Address holds the
// value its data sets the base from.
struct TTextRecord {
    std::uint32_t Place; // the low 32 bits of where the line begins
    std::uint16_t Address;
    std::uint8_t Count;
    std::uint8_t TypeAndHigh; // the type above the place's 5 high bits
};

class TFullAddressTextPass {
public:
    // The pass over text, which must outlive it and holds no NUL (the
    // reading rule ends a text at its first); nullopt for an empty text and
    // for any text that is not as above. A mapped file's text may be written
    // over meanwhile: what Emit writes is then not the file's, but nothing
    // beyond the text is read.
    [[nodiscard]] static std::optional<TFullAddressTextPass> TryToSort(std::string_view text);

    // Writes the sorted lines, each followed by CR LF, as TFullAddressPass::Emit does.
    void Emit(TByteOutput& output) const;

    [[nodiscard]] bool HasEndOfFileRecord() const noexcept { return endOfFile_.has_value(); }

private:
    explicit TFullAddressTextPass(std::string_view text) noexcept : text_(text) {}

    std::string_view text_;
    TRefArray<TTextRecord> order_;           // the lines written, in order, the end line apart
    std::optional<std::uint64_t> endOfFile_; // where the first end-of-file line begins
};

} // namespace tavrolin
