// SPDX-License-Identifier: MIT
#pragma once

// What the passes straight from a file's text share: the lines read into
// small references, one a line, in one pass over the text and without a line
// list; and lines rendered from where they begin.

#include "runtime/BigAllocator.h"
#include "runtime/Parallel.h"
#include "runtime/Sizes.h"
#include "sorting/ByteOutput.h"
#include "sorting/HexValue.h"
#include "sorting/ReadingRule.h"
#include "sorting/QuickSort.h"
#include "sorting/RenderInBlocks.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace tavrolin {

template <class Ref>
using TRefArray = std::vector<Ref, TBigAllocator<Ref>>;

// Reads every line of text, which holds no NUL, into refs, in the order of
// the text: read(line, start, ref) fills the reference of the line that
// begins at start, or returns false for a line the pass does not take. False
// when a line is not taken, for a text of more than kNoLine lines and for one
// that no longer cuts into the lines counted; refs then holds nothing of use.
//
// A large text is read in parts at once: the lines of each part counted,
// then read into their places. Read in one part, the lines go into room for
// as many as the text could hold, each taking kShortestRecordLine characters or more
// with its break, and the count comes after; room never written to takes no memory.
template <class Ref, class Read>
bool ReadTextLines(std::string_view text, TRefArray<Ref>& refs, const Read& read)
{
    const char* const data = text.data();
    const bool inParts = PartsFor(text.size(), kTextAThread) > 1;
    const TLineParts parts = inParts ? CountLinesInParts(data, text.size())
                                     : TLineParts{{0, text.size()}, {0, text.size() / kShortestRecordLine + 1}};
    if (parts.FirstLine.back() > std::size_t{kNoLine} + (inParts ? 0 : text.size() / kShortestRecordLine + 1)) {
        return false;
    }
    refs.resize(parts.FirstLine.back());
    const TPartsFilled filled =
        FillLinesInParts(data, parts, refs.data(), [&](std::size_t start, std::size_t length, Ref& ref) {
            return read(std::string_view(data + start, length), start, ref);
        });
    // In parts, a mapped text written over meanwhile may cut into other
    // lines now than when it was counted: it is not taken.
    if (inParts ? !filled.AsCounted(parts) : !filled.EveryLine || filled.Filled[0] > kNoLine) {
        return false;
    }
    if (!inParts) {
        refs.resize(filled.Filled[0]);
    }
    return true;
}

// Renders the well-formed line that begins at place in text, as
// RenderWellFormed does. A line near the text's end is read no farther than
// the end, in case its count no longer says what it did when the line was
// read (a mapped file written over meanwhile).
inline std::size_t RenderLineAt(std::string_view text, std::uint64_t place, char* out) noexcept
{
    const char* const line = text.data() + place;
    const std::size_t room = text.size() - static_cast<std::size_t>(place);
    return room >= sizeof(THexLineBuffer) ? RenderWellFormed(line, out) : RenderHexLine({line, room}, out);
}

// Writes the well-formed lines of text that begin at placeOf(0) ..
// placeOf(count - 1), in that order, but those k for which skip(k) holds,
// each rendered as RenderLineAt does and followed by CR LF, in blocks as
// RenderLinesInBlocks renders them, a run of blocks in one write.
// prepare(first, end) is called before lines first .. end - 1 are looked
// at, placeOf and skip among them.
template <class Prepare, class PlaceOf, class Skip>
void WriteTextLines(std::string_view text, std::size_t count, const Prepare& prepare, const PlaceOf& placeOf,
                    const Skip& skip, TByteOutput& output)
{
    // In output order the lines are read in no order at all; asking for
    // each some lines ahead, its first 43 characters (a record of 16 bytes)
    // on one cache line or two, hides most of the wait on memory. It is
    // asked for as a line is rendered: a function that only asks for memory
    // has no effect the compiler must keep, and a call of it may be dropped.
    constexpr std::size_t kAhead = 24;
    RenderLinesInBlocks(
        count, prepare,
        [&](std::size_t k, std::size_t end, char* out) {
            if (k + kAhead < end) {
                const char* const line = text.data() + placeOf(k + kAhead);
                __builtin_prefetch(line);
                __builtin_prefetch(line + 42);
            }
            return RenderLineAt(text, placeOf(k), out);
        },
        skip, false,
        [&output](std::span<const std::string_view> blocks, std::span<const std::vector<std::uint32_t>>) {
            output.WriteEach(blocks);
        });
}

} // namespace tavrolin
