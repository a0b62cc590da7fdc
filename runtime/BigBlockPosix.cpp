// SPDX-License-Identifier: MIT
#include "runtime/BigAllocator.h"

#include <sys/mman.h>

namespace tavrolin {

void* BigBlockAllocate(std::size_t bytes)
{
    void* block = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) {
        throw std::bad_alloc();
    }
    // A hint only: where transparent huge pages are off, the block still works.
    ::madvise(block, bytes, MADV_HUGEPAGE);
    return block;
}

void BigBlockFree(void* block, std::size_t bytes) noexcept
{
    ::munmap(block, bytes);
}

} // namespace tavrolin
