// SPDX-License-Identifier: MIT
#pragma once

// How ReadTextFile reads the parts of a large file at once: with the
// system's positioned read (pread), unless a test puts in a reader of its
// own, to make a part fail or come up short as a failing disk or a file cut
// short meanwhile would.

#include <cstddef>
#include <cstdint>

namespace tavrolin {

// Reads at most size bytes at offset of the open file fd into into, as pread
// does: the count read, 0 at the end of the file, or -1 with errno set.
using TPartReader = std::ptrdiff_t (*)(int fd, char* into, std::size_t size, std::int64_t offset);

// Puts in reader, or the system's read again for nullptr; returns the reader
// it replaces (nullptr for the system's). Set it while no file is being read.
TPartReader SetPartReader(TPartReader reader) noexcept;

// Reads the first size bytes of the open file fd into into, in parts at once
// with the reader in place. False when a part could not be read whole: a
// read error, or a file that got shorter meanwhile.
[[nodiscard]] bool ReadInParts(int fd, char* into, std::size_t size);

} // namespace tavrolin
