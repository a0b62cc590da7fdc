// SPDX-License-Identifier: MIT
#pragma once

// Names and reasons as the Windows half of the file layer gives them to the
// system and takes them back: UTF-16 for the system, UTF-8 everywhere else.

#include <filesystem>
#include <string>
#include <string_view>

namespace tavrolin {

[[nodiscard]] std::wstring WideFromUtf8(std::string_view text);
[[nodiscard]] std::string Utf8FromWide(std::wstring_view text);

// The absolute form of path for the system's calls, resolved as the system
// resolves names (GetFullPathNameW: the current folder, a drive's own one for
// C:name, "..", shares; a \\?\ name as it stands): in the long form
// (\\?\C:\..., \\?\UNC\server\share\...) so that its length is not limited,
// files named through the device form (\\.\C:\...) too, or as it stands for
// a device (\\.\NUL, \\.\pipe\...).
[[nodiscard]] std::wstring SystemPath(const std::filesystem::path& path);

// Whether a path from SystemPath names a device rather than a file.
[[nodiscard]] bool IsDevicePath(std::wstring_view path) noexcept;

// The system's text for an error code from GetLastError.
[[nodiscard]] std::string WindowsReason(unsigned long error);

} // namespace tavrolin
