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
#include <string>
#include <string_view>
#include <vector>

namespace tavrolin {

// Renders the records of source's lines lineAt(0) .. lineAt(count - 1), but
// those k for which skip(k) holds, and calls deliver(block, lengths) for
// each block in order; lengths holds each line's length, CR LF not counted,
// when withLengths, and is empty otherwise.
template <class LineAt, class Skip, class Deliver>
void RenderInBlocks(const TLineList& source, std::size_t count, const LineAt& lineAt, const Skip& skip,
                    bool withLengths, const Deliver& deliver)
{
    constexpr std::size_t kNormalPerBlock = std::size_t{1} << 14;
    const std::size_t perBlock = ScaledSize(kNormalPerBlock); // records a block
    const unsigned parts = PartsFor(count, kNormalPerBlock * 4);
    std::vector<std::string> blocks(parts);
    std::vector<std::vector<std::uint32_t>> lengths(parts);
    const auto render = [&](std::size_t begin, std::size_t end, std::string& block,
                            std::vector<std::uint32_t>& blockLengths) {
        block.clear();
        blockLengths.clear();
        THexLineBuffer buffer{};
        // In output order the lines are read in no order at all; asking for
        // them some lines ahead hides most of the wait on memory.
        constexpr std::size_t kSpanAhead = 16;
        constexpr std::size_t kTextAhead = 8;
        for (std::size_t k = begin; k < end; ++k) {
            if (k + kSpanAhead < end) {
                source.PrefetchSpan(lineAt(k + kSpanAhead));
            }
            if (k + kTextAhead < end) {
                __builtin_prefetch(source[lineAt(k + kTextAhead)].data());
            }
            if (skip(k)) {
                continue;
            }
            const std::string_view line = RenderHexValue(ReparseRecord(source, lineAt(k)), buffer);
            block.append(line);
            block.append("\r\n");
            if (withLengths) {
                blockLengths.push_back(static_cast<std::uint32_t>(line.size()));
            }
        }
    };
    for (std::size_t round = 0; round < count; round += perBlock * parts) {
        RunParts(parts, [&](unsigned part) {
            const std::size_t begin = std::min(count, round + part * perBlock);
            render(begin, std::min(count, begin + perBlock), blocks[part], lengths[part]);
        });
        for (unsigned part = 0; part < parts; ++part) {
            deliver(std::string_view(blocks[part]), lengths[part]);
        }
    }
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
