// SPDX-License-Identifier: MIT
#pragma once

// Writing to an open file on Windows, for both halves of the file layer
// there (the streams and the files replaced whole).

#include <span>
#include <string_view>

namespace tavrolin {

// Writes pieces, in order and whole, to the file, pipe or console open on
// handle (a HANDLE); false, with the system's error for GetLastError, if a
// write failed. Windows has no gathering write for cached files, and a
// WriteFile for every block of a few dozen kilobytes costs more in calls
// than copying the blocks together: consecutive pieces that fit in
// kWriteBlock together are gathered into one buffer of that size first, a
// piece alone or larger written as it stands, as every piece is while
// another thread's write holds the buffer.
[[nodiscard]] bool WriteAllTo(void* handle, std::span<const std::string_view> pieces);

} // namespace tavrolin
