// SPDX-License-Identifier: MIT
#pragma once

// The hex record sort pass straight from a file's text, for the text that
// nearly every file is: every line a well-formed record (sorting/HexValue.h),
// no extended-address record setting a base other than 0. The lines are cut,
// read and referred to by where they begin, in one pass over the text, and
// no list of lines is made beside it. The output is, byte for byte, what
// THexSortPass gives for the same lines (sorting/HexSort.h); any other text,
// a faulty one included, is left to THexSortPass, which finds its fault.
//
//     if (const auto pass = TTextSortPass::TryToSort(text)) {
//         pass->Emit(output);
//     }

#include "sorting/ByteOutput.h"
#include "sorting/EndOfFile.h"
#include "sorting/QuickSort.h"
#include "sorting/TextRecords.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace tavrolin {

class TTextSortPass {
public:
    // The pass over text, which must outlive it and holds no NUL (the
    // reading rule ends a text at its first); nullopt for an empty text, and
    // for any text that is not as above. A mapped file's text may be written
    // over meanwhile: what Emit writes is then not the file's, but nothing
    // beyond the text is read.
    [[nodiscard]] static std::optional<TTextSortPass> TryToSort(std::string_view text);

    // Writes the sorted lines, each followed by CR LF, as THexSortPass::Emit
    // does. The first call sorts them, on several threads as they are
    // written: the first lines go out while the sort goes on with the
    // rest. One call at a time.
    void Emit(TByteOutput& output) const;

    [[nodiscard]] bool HasEndOfFileRecord() const noexcept { return hasEndOfFile_; }
    // As THexSortPass::AfterEndOfFile.
    [[nodiscard]] TAfterEndOfFile AfterEndOfFile() const noexcept { return afterEndOfFile_; }

private:
    explicit TTextSortPass(std::string_view text) noexcept : text_(text) {}

    // Writes the lines of order_ as sorted, but the end-of-file lines.
    template <class Prepare>
    void WriteRecords(const Prepare& prepare, TByteOutput& output) const;

    std::string_view text_;
    bool hasEndOfFile_ = false;
    TAfterEndOfFile afterEndOfFile_;
    mutable bool sorted_ = false;
    mutable TRefArray<THexRef> order_;
    mutable std::optional<std::uint64_t> endOfFile_; // where the end-of-file line written begins, once sorted
};

} // namespace tavrolin
