// SPDX-License-Identifier: MIT
#pragma once

// What the file layer asks of the system, one implementation for each:
// TextFilePosix.cpp and TextFileWin.cpp. Files are named by descriptors (on
// Windows, the C runtime's numbers for the system's handles, used only to
// reach the handle: every read and write goes to the system unconverted).

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <span>
#include <string_view>

namespace tavrolin {

// path as UTF-8 text, made absolute where it can be, for messages.
[[nodiscard]] std::string FullPathText(const std::filesystem::path& path);

// The system's text for why the last of the calls below failed.
[[nodiscard]] std::string LastSystemReason();

// A file opened for reading by OpenForReading.
struct TOpenFile {
    int Fd = -1;
    std::uint64_t Size = 0; // its size when opened
};

// Opens a regular file for reading. Throws TFileError "Cannot open file
// NAME" with the system's reason when it is missing or unreadable, and with
// "Is a directory" or "not a regular file" for what cannot be read as text.
[[nodiscard]] TOpenFile OpenForReading(const std::filesystem::path& path, const std::string& name);

void CloseFile(int fd) noexcept;

// Reads at most size bytes from where fd stands: the count, 0 at the end,
// -1 on a failure.
[[nodiscard]] std::ptrdiff_t ReadSome(int fd, char* into, std::size_t size);

// Reads at most size bytes at offset, as pread does; -1 with errno set on a
// failure.
[[nodiscard]] std::ptrdiff_t ReadAt(int fd, char* into, std::size_t size, std::int64_t offset);

// Moves where fd stands to offset; false on a failure.
[[nodiscard]] bool SeekTo(int fd, std::uint64_t offset);

// Writes all of bytes to fd; false on a failure.
[[nodiscard]] bool WriteAll(int fd, std::string_view bytes);
// Writes all of the pieces to fd, one after the other, in as few calls as
// the system takes; false on a failure.
[[nodiscard]] bool WriteAll(int fd, std::span<const std::string_view> pieces);

// A regular file's bytes from an offset to its end, mapped into memory to be
// read where they are, not copied. The file may change while it is mapped:
// a file written meanwhile shows the new bytes in pages not yet read, and
// pages a truncation took away read as zeros rather than ending the process.
// Changed tells whether any of that happened.
class TFileMapping {
public:
    TFileMapping() = default;
    TFileMapping(const TFileMapping&) = delete;
    TFileMapping& operator=(const TFileMapping&) = delete;
    virtual ~TFileMapping() = default;

    [[nodiscard]] virtual std::string_view Text() const noexcept = 0;
    // Whether the file was written, truncated or lost a page since it was mapped.
    [[nodiscard]] virtual bool Changed() const noexcept = 0;
};

// Maps the regular file open on fd from offset to its end (fd is not taken
// over: the mapping keeps a descriptor of its own); nullptr where it cannot
// be mapped, and the caller reads it instead.
[[nodiscard]] std::shared_ptr<const TFileMapping> MapFile(int fd, std::uint64_t offset);

// How TInputText maps a file: with MapFile, unless a test puts in a mapper of
// its own, to change the file between its mapping and the reading of it, as
// another program might. A mapper maps as MapFile does.
using TFileMapper = std::shared_ptr<const TFileMapping> (*)(int fd, std::uint64_t offset);

// Puts in mapper, or MapFile again for nullptr; returns the mapper it
// replaces (nullptr for MapFile). Set it while no file is being read.
TFileMapper SetFileMapper(TFileMapper mapper) noexcept;

// Where fd stands, when it is open on a regular file that can be mapped from
// there; false for pipes, terminals and the like.
[[nodiscard]] bool RegularFileAt(int fd, std::uint64_t& offset);

} // namespace tavrolin
