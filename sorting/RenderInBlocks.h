// SPDX-License-Identifier: MIT
#pragma once

// How the sort passes write their output: the records of chosen lines of the
// source, in output order, rendered into blocks of text with CR LF after each
// line, and handed over block by block, in order. A large output is rendered
// by several threads in parallel, a block each, which changes nothing in
// what comes out; the blocks are small and used again, so that they add
// little memory.

#include "runtime/Parallel.h"
#include "runtime/Sizes.h"
#include "sorting/HexValue.h"
#include "sorting/LineList.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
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
        constexpr std::size_t kLongest = kLongestRecord + kLineEnd.size();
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

// Where a block of the ring of RenderLinesInBlocks stands: the number, plus
// one, of the block last rendered into it, 0 while none has been. On a
// cache line of its own, since the thread that renders into it and the one
// that hands it over both look at it.
struct alignas(64) TRenderSlot {
    std::atomic<std::size_t> Rendered{0};
};

// Renders output lines 0 .. count - 1, but those k for which skip(k) holds,
// in blocks, and calls deliver(blocks, lengths) for a run of blocks at a time,
// in order, with the run's blocks (std::span<const std::string_view>) and for
// each the length of each of its lines, CR LF not counted, when withLengths,
// nothing otherwise (std::span<const std::vector<std::uint32_t>>): a run is
// handed over at once, so that an output can write it in one call.
// renderLine(k, end, out) writes line k at out, which has room for a
// THexLineBuffer, and returns its length; lines k .. end - 1 are those of
// its block, which it may ask for ahead. prepare(first, end) is called
// before the lines first .. end - 1 of a block are rendered.
//
// A large output is rendered by several threads, each taking the next block
// not yet taken, into a ring of blocks, while one thread hands over the
// blocks in order as they are done, and renders the next itself when no
// thread has taken it: handing over never waits for a round of blocks to
// end, and nothing waits on a thread that is not there.
template <class Prepare, class RenderLine, class Skip, class Deliver>
void RenderLinesInBlocks(std::size_t count, const Prepare& prepare, const RenderLine& renderLine, const Skip& skip,
                         bool withLengths, const Deliver& deliver)
{
    const std::size_t perBlock = ScaledSize(kRenderBlock); // records a block
    const unsigned parts = std::min(PartsFor(count, kRenderRecordsAThread), kMostRenderThreads);
    const std::size_t blockCount = (count + perBlock - 1) / perBlock;
    // Room for the renderers to be a block or two ahead each while half the
    // ring is being written out (see deliverBlocks); on one thread, for the
    // few blocks it renders before it hands them over together.
    const std::size_t ring = parts == 1 ? std::min(blockCount, kBlocksARunOnOneThread) : std::size_t{4} * parts;
    std::vector<TRenderBlock> blocks(ring);
    std::vector<std::vector<std::uint32_t>> lengths(ring);
    const auto render = [&](std::size_t number) {
        TRenderBlock& block = blocks[number % ring];
        std::vector<std::uint32_t>& blockLengths = lengths[number % ring];
        block.Clear();
        blockLengths.clear();
        const std::size_t begin = number * perBlock;
        const std::size_t end = std::min(count, begin + perBlock);
        prepare(begin, end);
        for (std::size_t k = begin; k < end; ++k) {
            if (skip(k)) {
                continue;
            }
            char* const out = block.Room();
            const std::size_t length = renderLine(k, end, out);
            kLineEnd.copy(out + length, kLineEnd.size());
            block.Grow(length + kLineEnd.size());
            if (withLengths) {
                blockLengths.push_back(static_cast<std::uint32_t>(length));
            }
        }
    };
    std::vector<std::string_view> texts(ring);
    // Hands over blocks first .. last - 1, which lie side by side in the ring.
    const auto deliverRun = [&](std::size_t first, std::size_t last) {
        const std::size_t slot = first % ring;
        const std::size_t run = last - first;
        for (std::size_t k = 0; k < run; ++k) {
            texts[k] = blocks[slot + k].Text();
        }
        deliver(std::span<const std::string_view>(texts.data(), run),
                std::span<const std::vector<std::uint32_t>>(lengths.data() + slot, run));
    };
    if (parts == 1) {
        // A run of blocks at a time, so that an output writes it in one call.
        for (std::size_t first = 0; first < blockCount; first += ring) {
            const std::size_t last = std::min(blockCount, first + ring);
            for (std::size_t number = first; number < last; ++number) {
                render(number);
            }
            deliverRun(first, last);
        }
        return;
    }

    // No thread wakes another here while the output takes what it is
    // given (see AwaitUntil): each looks for what it waits on, and every
    // wait ends once another thread has failed. A thread that renders and
    // has waited long for room, the output being slow to take it (a pipe
    // nobody reads), sleeps until the thread that hands over wakes it.
    std::vector<TRenderSlot> renderSlots(ring);
    std::atomic<std::size_t> taken{0};     // blocks taken to be rendered
    std::atomic<std::size_t> delivered{0}; // blocks handed over
    std::atomic<bool> failed{false};
    // A thread that goes to sleep counts itself, then looks once more, under
    // the lock; one that has made room or failed looks at the count after,
    // and takes the lock before it wakes them: none sleeps through it.
    std::atomic<unsigned> sleepers{0};
    std::mutex sleeping;
    std::condition_variable wakeUp;
    const auto hasFailed = [&failed] { return failed.load(std::memory_order_seq_cst); };
    const auto wake = [&] {
        if (sleepers.load(std::memory_order_seq_cst) > 0) {
            {
                const std::lock_guard lock(sleeping);
            }
            wakeUp.notify_all();
        }
    };
    const auto awaitRoom = [&](std::size_t number) {
        const auto hasRoom = [&] { return number < delivered.load(std::memory_order_seq_cst) + ring || hasFailed(); };
        // Room comes as the output takes a run of blocks: looked for with
        // a pause between looks from the first.
        constexpr std::chrono::microseconds kLookFor(2000);
        if (AwaitFor(hasRoom, kLookFor, 0)) {
            return;
        }
        std::unique_lock lock(sleeping);
        sleepers.fetch_add(1, std::memory_order_seq_cst);
        wakeUp.wait(lock, hasRoom);
        sleepers.fetch_sub(1, std::memory_order_seq_cst);
    };
    const auto renderInto = [&](std::size_t number) {
        render(number);
        renderSlots[number % ring].Rendered.store(number + 1, std::memory_order_release);
    };
    // A thread that renders: takes the next block while there is one, and
    // renders it once the block its slot holds has been handed over.
    const auto renderBlocks = [&] {
        for (;;) {
            std::size_t number = taken.load(std::memory_order_relaxed);
            do {
                if (number >= blockCount || hasFailed()) {
                    return;
                }
            } while (!taken.compare_exchange_weak(number, number + 1, std::memory_order_relaxed));
            awaitRoom(number);
            if (hasFailed()) {
                return;
            }
            renderInto(number);
        }
    };
    // The thread that hands over: block after block, a run of those
    // already rendered at once; it renders itself the next block when no
    // thread has taken it. A run is at most half the ring: while it is
    // written out the renderers fill the other half. Handing over a whole
    // ring left them all waiting for room, and the next block was rendered
    // only once they had looked again, some 100 us after each write.
    const auto deliverBlocks = [&] {
        for (std::size_t next = 0; next < blockCount;) {
            const auto isRendered = [&](std::size_t number) {
                return renderSlots[number % ring].Rendered.load(std::memory_order_acquire) == number + 1;
            };
            if (!isRendered(next)) {
                std::size_t untaken = next;
                if (taken.compare_exchange_strong(untaken, next + 1, std::memory_order_relaxed)) {
                    renderInto(next);
                }
                AwaitUntil([&] { return isRendered(next) || hasFailed(); });
                if (hasFailed()) {
                    return;
                }
            }
            std::size_t last = next + 1;
            while (last < blockCount && last % ring != 0 && last - next < ring / 2 && isRendered(last)) {
                ++last;
            }
            deliverRun(next, last);
            next = last;
            delivered.store(next, std::memory_order_seq_cst);
            wake();
        }
    };
    RunParts(parts, [&](unsigned part) {
        try {
            if (part == 0) {
                deliverBlocks();
            } else {
                renderBlocks();
            }
        } catch (...) {
            failed.store(true, std::memory_order_seq_cst);
            wake();
            throw;
        }
    });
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
        count, [](std::size_t, std::size_t) {},
        [&](std::size_t k, std::size_t end, char* out) {
            if (k + kSpanAhead < end) {
                source.PrefetchSpan(lineAt(k + kSpanAhead));
            }
            if (k + kTextAhead < end) {
                __builtin_prefetch(source[lineAt(k + kTextAhead)].data());
            }
            return RenderHexLine(source[lineAt(k)], out);
        },
        skip, withLengths,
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
        at += length + kLineEnd.size();
    }
}

} // namespace tavrolin
