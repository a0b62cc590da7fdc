// SPDX-License-Identifier: MIT
#pragma once

// How the sort passes write their output: the records of chosen lines of the
// source, in output order, rendered into blocks of text with CR LF after each
// line, and handed over block by block, in order. A large output is rendered
// by several threads in parallel, a block each, which changes nothing in
// what comes out; the blocks are small and used again, so that they add
// little memory.

#include "sorting/HexValue.h"
#include "sorting/LineList.h"
#include "sorting/Parallel.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tavrolin {

// A block of output text, grown as needed and used again for the next
// block: its bytes are never cleared, only written over. Each block is on
// cache lines of its own, since the threads that render blocks side by side
// write to them line by line.
class alignas(64) TRenderBlock {
public:
    // Room for one more line and its CR LF, whatever the record.
    char* Room()
    {
        constexpr std::size_t kLongest = sizeof(THexLineBuffer) + 2;
        if (capacity_ - size_ < kLongest) {
            const std::size_t capacity = std::max(2 * capacity_, size_ + kLongest);
            std::unique_ptr<char[]> grown(new char[capacity]);
            std::copy(data_.get(), data_.get() + size_, grown.get());
            data_ = std::move(grown);
            capacity_ = capacity;
        }
        return data_.get() + size_;
    }
    void Grow(std::size_t by) noexcept { size_ += by; }
    void Clear() noexcept { size_ = 0; }
    [[nodiscard]] std::string_view Text() const noexcept { return {data_.get(), size_}; }

private:
    std::unique_ptr<char[]> data_;
    std::size_t capacity_ = 0;
    std::size_t size_ = 0;
};

// Renders output lines 0 .. count - 1, but those k for which skip(k) holds,
// and calls deliver(blocks, lengths) for each round of blocks in order, with
// the round's blocks (std::span<const std::string_view>) and for each the
// length of each of its lines, CR LF not counted, when withLengths, nothing
// otherwise (std::span<const std::vector<std::uint32_t>>): a round is
// handed over at once, so that an output can write it in one call.
// renderLine(k, out) writes line k at out, which has room for a
// THexLineBuffer, and returns its length; ahead(k, end) is called before
// line k is rendered, for the caller to ask for what later lines will read.
template <class Ahead, class RenderLine, class Skip, class Deliver>
void RenderLinesInBlocks(std::size_t count, const Ahead& ahead, const RenderLine& renderLine, const Skip& skip,
                         bool withLengths, const Deliver& deliver)
{
    // Blocks small enough that all of them together add little memory, and
    // large enough that a round of them is worth the threads.
    const std::size_t perBlock = ScaledSize(std::size_t{1} << 10); // records a block
    const unsigned parts = PartsFor(count, std::size_t{1} << 16);
    // Two sets of blocks: while one round is rendered into one set, the
    // round before is handed over from the other.
    std::vector<TRenderBlock> blocks(2 * std::size_t{parts});
    std::vector<std::vector<std::uint32_t>> lengths(2 * std::size_t{parts});
    const auto render = [&](std::size_t begin, std::size_t end, TRenderBlock& block,
                            std::vector<std::uint32_t>& blockLengths) {
        block.Clear();
        blockLengths.clear();
        for (std::size_t k = begin; k < end; ++k) {
            ahead(k, end);
            if (skip(k)) {
                continue;
            }
            char* const out = block.Room();
            const std::size_t length = renderLine(k, out);
            out[length] = '\r';
            out[length + 1] = '\n';
            block.Grow(length + 2);
            if (withLengths) {
                blockLengths.push_back(static_cast<std::uint32_t>(length));
            }
        }
    };
    const std::size_t perRound = perBlock * parts;
    const std::size_t rounds = (count + perRound - 1) / perRound;
    const auto renderPart = [&](std::size_t round, unsigned part) {
        const std::size_t begin = std::min(count, round * perRound + part * perBlock);
        const std::size_t set = round % 2 * parts;
        render(begin, std::min(count, begin + perBlock), blocks[set + part], lengths[set + part]);
    };
    std::vector<std::string_view> texts(parts);
    const auto deliverRound = [&](std::size_t round) {
        const std::size_t set = round % 2 * parts;
        for (unsigned part = 0; part < parts; ++part) {
            texts[part] = blocks[set + part].Text();
        }
        deliver(std::span<const std::string_view>(texts),
                std::span<const std::vector<std::uint32_t>>(lengths.data() + set, parts));
    };
    if (parts == 1) {
        for (std::size_t round = 0; round < rounds; ++round) {
            renderPart(round, 0);
            deliverRound(round);
        }
        return;
    }
    for (std::size_t round = 0; round <= rounds; ++round) {
        // Part 0, taken first, hands the round before over.
        const unsigned rendering = round < rounds ? parts : 0;
        RunParts(rendering + 1, [&](unsigned part) {
            if (part > 0) {
                renderPart(round, part - 1);
            } else if (round > 0) {
                deliverRound(round - 1);
            }
        });
    }
}

// Renders the records of source's lines lineAt(0) .. lineAt(count - 1) in
// that order, as RenderLinesInBlocks does, and calls deliver(block, lengths)
// for each block in order.
template <class LineAt, class Skip, class Deliver>
void RenderInBlocks(const TLineList& source, std::size_t count, const LineAt& lineAt, const Skip& skip,
                    bool withLengths, const Deliver& deliver)
{
    // In output order the lines are read in no order at all; asking for
    // them some lines ahead hides most of the wait on memory.
    constexpr std::size_t kSpanAhead = 16;
    constexpr std::size_t kTextAhead = 8;
    RenderLinesInBlocks(
        count,
        [&](std::size_t k, std::size_t end) {
            if (k + kSpanAhead < end) {
                source.PrefetchSpan(lineAt(k + kSpanAhead));
            }
            if (k + kTextAhead < end) {
                __builtin_prefetch(source[lineAt(k + kTextAhead)].data());
            }
        },
        [&](std::size_t k, char* out) { return RenderHexLine(source[lineAt(k)], out); }, skip, withLengths,
        [&deliver](std::span<const std::string_view> blocks, std::span<const std::vector<std::uint32_t>> lengths) {
            for (std::size_t k = 0; k < blocks.size(); ++k) {
                deliver(blocks[k], lengths[k]);
            }
        });
}

// Appends the lines of a block, given their lengths, to destination.
inline void AppendBlock(TLineList& destination, std::string_view block, const std::vector<std::uint32_t>& lengths)
{
    std::size_t at = 0;
    for (const std::uint32_t length : lengths) {
        destination.Append(block.substr(at, length));
        at += length + 2;
    }
}

} // namespace tavrolin
