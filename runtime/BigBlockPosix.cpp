// SPDX-License-Identifier: MIT
#include "runtime/BigAllocator.h"
#include "runtime/Parallel.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

namespace tavrolin {

namespace {

// The size of a transparent huge page on the systems that have them. The
// system makes huge pages only of aligned ranges of this size that lie
// wholly in one mapping: a block is mapped at such a boundary, where a block
// placed anywhere loses up to a huge page at each end to 4 KiB pages, each
// its own page fault. Its end is rounded up to a whole huge page where at
// least half of that page is used: one fault and a zeroed page cost less
// than hundreds of faults, and the memory left unused is at most half a
// huge page a block.
constexpr std::uintptr_t kHugePage = std::uintptr_t{2} << 20;

// The bytes mapped for a block of bytes.
[[nodiscard]] std::uintptr_t MappedSize(std::size_t bytes) noexcept
{
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const std::uintptr_t unit = bytes % kHugePage >= kHugePage / 2 ? kHugePage : page;
    return (bytes + unit - 1) / unit * unit;
}

} // namespace

void* BigBlockAllocate(std::size_t bytes)
{
    const std::uintptr_t size = MappedSize(bytes);
    if (size < bytes || size + kHugePage < size) {
        throw std::bad_alloc();
    }
    // Mapped a huge page larger, then cut down to the aligned range.
    void* const mapped = ::mmap(nullptr, size + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto at = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (at + kHugePage - 1) / kHugePage * kHugePage;
    if (aligned > at) {
        ::munmap(mapped, aligned - at);
    }
    if (aligned - at < kHugePage) {
        ::munmap(reinterpret_cast<void*>(aligned + size), kHugePage - (aligned - at));
    }
    void* const block = reinterpret_cast<void*>(aligned);
    // A hint only: where transparent huge pages are off, the block still works.
    ::madvise(block, size, MADV_HUGEPAGE);
    return block;
}

void BringInPages(void* begin, std::size_t bytes) noexcept
{
    const std::uintptr_t from = (reinterpret_cast<std::uintptr_t>(begin) + kHugePage - 1) / kHugePage * kHugePage;
    const std::uintptr_t to = (reinterpret_cast<std::uintptr_t>(begin) + bytes) / kHugePage * kHugePage;
    const std::size_t pages = to > from ? (to - from) / kHugePage : 0;
    const unsigned parts = static_cast<unsigned>(std::min<std::size_t>(pages, ParallelThreads()));
    if (parts < 2) {
        return;
    }
    RunParts(parts, [&](unsigned part) {
        for (std::size_t page = part; page < pages; page += parts) {
            // A hint only: a system without it leaves the pages to be taken as they are written.
            ::madvise(reinterpret_cast<void*>(from + page * kHugePage), kHugePage, MADV_POPULATE_WRITE);
        }
    });
}

void BigBlockFree(void* block, std::size_t bytes) noexcept
{
    ::munmap(block, MappedSize(bytes));
}

} // namespace tavrolin
