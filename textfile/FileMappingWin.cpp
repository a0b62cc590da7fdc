// SPDX-License-Identifier: MIT
// Files mapped into memory on Windows.
//
// Windows refuses to truncate a file while a view of it is mapped, so no
// page of a local file can go missing under the reader. A file on another
// machine can still fail to deliver a page, which would end the process, so
// files that are not local are read, not mapped.

#include "textfile/SystemFile.h"

#include <io.h>
#include <optional>
#include <windows.h>

namespace tavrolin {

namespace {

HANDLE HandleOf(int fd) noexcept
{
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); // NOLINT: the runtime's own type
}

// What says whether a file was written: its size and time of last writing.
// GetFileInformationByHandleEx answers for every handle to a file, those the
// C runtime made for a redirected standard input included (an older call,
// GetFileInformationByHandle, does not under every host that runs Windows
// programs). A handle names one file for as long as it is open, so the
// file's identity needs no asking.
struct TFileState {
    std::uint64_t Size = 0;
    LONGLONG LastWrite = 0;

    bool operator==(const TFileState&) const = default;
};

std::optional<TFileState> StateOf(HANDLE file) noexcept
{
    FILE_STANDARD_INFO standard{};
    FILE_BASIC_INFO basic{};
    if (::GetFileInformationByHandleEx(file, FileStandardInfo, &standard, sizeof standard) == 0 ||
        ::GetFileInformationByHandleEx(file, FileBasicInfo, &basic, sizeof basic) == 0 || standard.Directory != 0 ||
        standard.EndOfFile.QuadPart < 0) {
        return std::nullopt;
    }
    return TFileState{static_cast<std::uint64_t>(standard.EndOfFile.QuadPart), basic.LastWriteTime.QuadPart};
}

class TWindowsMapping final : public TFileMapping {
public:
    TWindowsMapping(HANDLE file, const TFileState& state, HANDLE section, const void* view, std::size_t length,
                    std::size_t skip) noexcept
        : file_(file), state_(state), section_(section), view_(view), length_(length), skip_(skip)
    {
    }

    ~TWindowsMapping() override
    {
        ::UnmapViewOfFile(view_);
        ::CloseHandle(section_);
        ::CloseHandle(file_);
    }

    [[nodiscard]] std::string_view Text() const noexcept override
    {
        return {static_cast<const char*>(view_) + skip_, length_ - skip_};
    }

    [[nodiscard]] bool Changed() const noexcept override { return StateOf(file_) != state_; }

private:
    HANDLE file_;
    TFileState state_;
    HANDLE section_;
    const void* view_;
    std::size_t length_;
    std::size_t skip_;
};

bool IsRemote(HANDLE file) noexcept
{
    FILE_REMOTE_PROTOCOL_INFO remote{};
    return ::GetFileInformationByHandleEx(file, FileRemoteProtocolInfo, &remote, sizeof remote) != 0;
}

} // namespace

bool RegularFileAt(int fd, std::uint64_t& offset)
{
    const HANDLE file = HandleOf(fd);
    LARGE_INTEGER at{};
    LARGE_INTEGER total{};
    if (file == INVALID_HANDLE_VALUE || ::GetFileType(file) != FILE_TYPE_DISK ||
        ::SetFilePointerEx(file, LARGE_INTEGER{}, &at, FILE_CURRENT) == 0 || ::GetFileSizeEx(file, &total) == 0 ||
        at.QuadPart < 0 || at.QuadPart > total.QuadPart) {
        return false;
    }
    offset = static_cast<std::uint64_t>(at.QuadPart);
    return true;
}

std::shared_ptr<const TFileMapping> MapFile(int fd, std::uint64_t offset)
{
    HANDLE own = nullptr;
    if (::DuplicateHandle(::GetCurrentProcess(), HandleOf(fd), ::GetCurrentProcess(), &own, 0, FALSE,
                          DUPLICATE_SAME_ACCESS) == 0) {
        return nullptr;
    }
    const std::optional<TFileState> state = StateOf(own);
    if (!state || offset > state->Size || IsRemote(own)) {
        ::CloseHandle(own);
        return nullptr;
    }
    const std::uint64_t size = state->Size;
    SYSTEM_INFO system{};
    ::GetSystemInfo(&system);
    const std::uint64_t start = offset - offset % system.dwAllocationGranularity;
    if (size == offset || size - start > SIZE_MAX) { // nothing to map: read
        ::CloseHandle(own);
        return nullptr;
    }
    const auto length = static_cast<std::size_t>(size - start);
    const HANDLE section = ::CreateFileMappingW(own, nullptr, PAGE_READONLY, 0, 0, nullptr);
    const void* const view = section == nullptr
                                 ? nullptr
                                 : ::MapViewOfFile(section, FILE_MAP_READ, static_cast<DWORD>(start >> 32),
                                                   static_cast<DWORD>(start), length);
    if (view == nullptr) {
        if (section != nullptr) {
            ::CloseHandle(section);
        }
        ::CloseHandle(own);
        return nullptr;
    }
    try {
        return std::make_shared<TWindowsMapping>(own, *state, section, view, length,
                                                 static_cast<std::size_t>(offset - start));
    } catch (...) {
        ::UnmapViewOfFile(view);
        ::CloseHandle(section);
        ::CloseHandle(own);
        throw;
    }
}

} // namespace tavrolin
