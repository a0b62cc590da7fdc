// SPDX-License-Identifier: MIT
#include "runtime/BigAllocator.h"

#include <windows.h>

namespace tavrolin {

// Large pages need a privilege that ordinary users lack; committed pages are
// only backed by memory on first touch, as with an anonymous mapping.
void* BigBlockAllocate(std::size_t bytes)
{
    void* block = ::VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE);
    if (block == nullptr) {
        throw std::bad_alloc();
    }
    return block;
}

void BigBlockFree(void* block, std::size_t /*bytes*/) noexcept
{
    ::VirtualFree(block, 0, MEM_RELEASE);
}

// The blocks are not of large pages: each 4 KiB page is taken alone.
void BringInPages(void* /*begin*/, std::size_t /*bytes*/) noexcept
{
}

} // namespace tavrolin
