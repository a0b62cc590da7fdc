// SPDX-License-Identifier: MIT
// Files mapped into memory on Windows.
//
// Windows refuses to truncate a file while a view of it is mapped, so no
// page of a local file can go missing under the reader. A file on another
// machine can still fail to deliver a page, which would end the process, so
// files that are not local are read, not mapped.

#include "textfile/SystemFile.h"

#include <io.h>
#include <windows.h>

namespace tavrolin {

namespace {

HANDLE HandleOf(int fd) noexcept
{
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); // NOLINT: the runtime's own type
}

// What says whether a file was written or replaced: its identity, size and
// time of last writing.
bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b) noexcept
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
           a.nFileIndexLow == b.nFileIndexLow && a.nFileSizeHigh == b.nFileSizeHigh &&
           a.nFileSizeLow == b.nFileSizeLow && a.ftLastWriteTime.dwLowDateTime == b.ftLastWriteTime.dwLowDateTime &&
           a.ftLastWriteTime.dwHighDateTime == b.ftLastWriteTime.dwHighDateTime;
}

class TWindowsMapping final : public TFileMapping {
public:
    TWindowsMapping(HANDLE file, const BY_HANDLE_FILE_INFORMATION& info, HANDLE section, const void* view,
                    std::size_t length, std::size_t skip) noexcept
        : file_(file), info_(info), section_(section), view_(view), length_(length), skip_(skip)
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

    [[nodiscard]] bool Changed() const noexcept override
    {
        BY_HANDLE_FILE_INFORMATION now{};
        return ::GetFileInformationByHandle(file_, &now) == 0 || !SameFile(now, info_);
    }

private:
    HANDLE file_;
    BY_HANDLE_FILE_INFORMATION info_;
    HANDLE section_;
    const void* view_;
    std::size_t length_;
    std::size_t skip_;
};

std::uint64_t SizeOf(const BY_HANDLE_FILE_INFORMATION& info) noexcept
{
    return std::uint64_t{info.nFileSizeHigh} << 32 | info.nFileSizeLow;
}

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
    BY_HANDLE_FILE_INFORMATION info{};
    if (::GetFileInformationByHandle(own, &info) == 0 || offset > SizeOf(info) || IsRemote(own)) {
        ::CloseHandle(own);
        return nullptr;
    }
    const std::uint64_t size = SizeOf(info);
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
        return std::make_shared<TWindowsMapping>(own, info, section, view, length,
                                                 static_cast<std::size_t>(offset - start));
    } catch (...) {
        ::UnmapViewOfFile(view);
        ::CloseHandle(section);
        ::CloseHandle(own);
        throw;
    }
}

} // namespace tavrolin
