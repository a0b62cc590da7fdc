// SPDX-License-Identifier: MIT
#pragma once

// An allocator for the few large arrays of one sort (a file's text, its lines,
// its records). New memory costs a page fault per 4 KiB page on first touch,
// which for a file of tens of megabytes takes longer than all the sorting;
// blocks of several megabytes are therefore asked for as transparent huge
// pages where the system offers them. Elements are default-initialised, so
// growing an array of characters does not first fill it with zeros.

#include "runtime/Sizes.h"

#include <cstddef>
#include <memory>
#include <new>
#include <utility>

namespace tavrolin {

// Blocks of at least a few megabytes straight from the system, which hands
// out whole pages, zeroed, each taken only when it is first touched; the
// POSIX and Windows halves are in files of their own. BigBlockAllocate throws
// std::bad_alloc when the system has no block to give.
void* BigBlockAllocate(std::size_t bytes);
void BigBlockFree(void* block, std::size_t bytes) noexcept;

// Takes the pages of bytes of memory at begin, where several threads are
// about to write it side by side, on several threads, each its own huge
// pages. Threads that first touch one huge page at once each get a page of
// their own and zero all of it, of which one is kept: for an array written
// in parts on every processor that was several times the zeroing, on every
// processor. Does nothing where that cannot happen: small ranges, one
// processor, systems without huge pages.
void BringInPages(void* begin, std::size_t bytes) noexcept;

template <class T>
class TBigAllocator {
public:
    using value_type = T;

    TBigAllocator() noexcept = default;
    template <class U>
    TBigAllocator(const TBigAllocator<U>&) noexcept // NOLINT: converting, as allocators are
    {
    }

    [[nodiscard]] T* allocate(std::size_t count)
    {
        if (count > static_cast<std::size_t>(-1) / sizeof(T)) {
            throw std::bad_array_new_length();
        }
        const std::size_t bytes = count * sizeof(T);
        if (bytes < kBigBlock) {
            return std::allocator<T>().allocate(count);
        }
        return static_cast<T*>(BigBlockAllocate(bytes));
    }

    void deallocate(T* pointer, std::size_t count) noexcept
    {
        const std::size_t bytes = count * sizeof(T);
        if (bytes < kBigBlock) {
            std::allocator<T>().deallocate(pointer, count);
        } else {
            BigBlockFree(pointer, bytes);
        }
    }

    // Whether the memory for count elements is a block from the system:
    // zeroed, and its pages taken only as they are written.
    [[nodiscard]] static constexpr bool ComesZeroed(std::size_t count) noexcept
    {
        return count >= (kBigBlock + sizeof(T) - 1) / sizeof(T);
    }

    // Default-initialise rather than value-initialise.
    template <class U>
    void construct(U* pointer) noexcept(std::is_nothrow_default_constructible_v<U>)
    {
        ::new (static_cast<void*>(pointer)) U;
    }
    template <class U, class... Args>
    void construct(U* pointer, Args&&... args)
    {
        ::new (static_cast<void*>(pointer)) U(std::forward<Args>(args)...);
    }

    friend bool operator==(const TBigAllocator&, const TBigAllocator&) noexcept { return true; }
};

} // namespace tavrolin
