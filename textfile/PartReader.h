#pragma once

// How ReadTextFile reads the parts of a large file at once: with pread,
// unless a test puts in a reader of its own, to make a part fail or come up
// short as a failing disk or a file cut short meanwhile would.

#include <cstddef>
#include <cstdint>

// Reads at most size bytes at offset of the open file fd into into, as pread
// does: the count read, 0 at the end of the file, or -1 with errno set.
using TPartReader = std::ptrdiff_t (*)(int fd, char* into, std::size_t size, std::int64_t offset);

// Puts in reader, or pread again for nullptr; returns the reader it replaces
// (nullptr for pread). Set it while no file is being read.
TPartReader SetPartReader(TPartReader reader) noexcept;
