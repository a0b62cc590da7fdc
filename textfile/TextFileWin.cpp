// SPDX-License-Identifier: MIT
// The file layer's system calls on Windows: Win32 handles throughout, so
// that no byte is converted on the way (the C runtime's text mode would stop
// reading at Ctrl-Z and write CR CR LF for CR LF); the runtime's descriptor
// numbers only carry the handles.

#include "runtime/Sizes.h"
#include "textfile/SystemFile.h"
#include "textfile/TextFile.h"
#include "textfile/WindowsPath.h"
#include "textfile/WindowsWrite.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <cwctype>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace tavrolin {

namespace fs = std::filesystem;

namespace {

HANDLE HandleOf(int fd) noexcept
{
    return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); // NOLINT: the runtime's own type
}

DWORD Chunk(std::size_t size) noexcept
{
    return static_cast<DWORD>(std::min(size, kMostBytesACall));
}

} // namespace

std::wstring WideFromUtf8(std::string_view text)
{
    if (text.empty()) {
        return {};
    }
    const int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(std::max(length, 0)), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string Utf8FromWide(std::wstring_view text)
{
    if (text.empty()) {
        return {};
    }
    const int length =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(std::max(length, 0)), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), narrow.data(), length, nullptr,
                          nullptr);
    return narrow;
}

namespace {

constexpr std::wstring_view kLongPrefix = L"\\\\?\\";
constexpr std::wstring_view kDevicePrefix = L"\\\\.\\";

bool SameLetters(std::wstring_view a, std::wstring_view b) noexcept
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](wchar_t x, wchar_t y) {
               return std::towlower(x) == std::towlower(y);
           });
}

// Whether what follows \\?\ or \\.\ names a device rather than a file on
// a volume or a share: one name alone (NUL, COM1, C: the volume itself,
// PhysicalDrive0) or a pipe or mail slot.
bool NamesDevice(std::wstring_view rest) noexcept
{
    const std::size_t slash = rest.find(L'\\');
    if (slash == std::wstring_view::npos) {
        return true;
    }
    const std::wstring_view first = rest.substr(0, slash);
    return SameLetters(first, L"pipe") || SameLetters(first, L"mailslot");
}

// path resolved as the system resolves a name given to it: against the
// current folder, or a drive's own current folder for C:name, with "." and
// ".." taken away and "/" turned into "\"; a share's name kept as
// \\server\share\..., and a \\?\ name left as it stands, as the system
// leaves it. The name as given when it cannot be resolved.
std::wstring Resolved(const fs::path& path)
{
    const std::wstring& given = path.native();
    if (given.empty() || given.starts_with(kLongPrefix)) {
        return given;
    }
    std::wstring full(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
        if (length == 0) {
            return given;
        }
        if (length < full.size()) {
            full.resize(length);
            return full;
        }
        full.resize(length); // the size needed, with the terminating NUL
    }
}

} // namespace

bool IsDevicePath(std::wstring_view path) noexcept
{
    return (path.starts_with(kDevicePrefix) || path.starts_with(kLongPrefix)) && NamesDevice(path.substr(4));
}

std::wstring SystemPath(const fs::path& path)
{
    const std::wstring full = Resolved(path);
    if (IsDevicePath(full)) {
        return full;
    }
    // A file named through the device form (\\.\C:\..., \\.\UNC\...)
    // is the same file in the long form, which the replacement's calls take
    // as they take any other.
    if (full.starts_with(kLongPrefix) || full.starts_with(kDevicePrefix)) {
        return std::wstring(kLongPrefix) + full.substr(4);
    }
    if (full.starts_with(L"\\\\")) {
        return L"\\\\?\\UNC\\" + full.substr(2);
    }
    if (full.size() < 3 || full[1] != L':' || full[2] != L'\\') {
        return full; // not resolved: the system gives the reason
    }
    return std::wstring(kLongPrefix) + full;
}

std::string WindowsReason(unsigned long error)
{
    wchar_t* text = nullptr;
    const DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
        reinterpret_cast<wchar_t*>(&text), 0, nullptr); // NOLINT: the call's way of returning a buffer
    std::wstring reason = length > 0 && text != nullptr ? std::wstring(text, length) : std::wstring();
    ::LocalFree(text);
    // One line without the closing full stop, as the C library's texts read.
    while (!reason.empty() &&
           (reason.back() == L'\r' || reason.back() == L'\n' || reason.back() == L' ' || reason.back() == L'.')) {
        reason.pop_back();
    }
    return reason.empty() ? "error " + std::to_string(error) : Utf8FromWide(reason);
}

std::string FullPathText(const fs::path& path)
{
    return Utf8FromWide(Resolved(path)); // C:\folder\name, \\server\share\name: as Windows writes them
}

fs::path PathFromUtf8(const std::string& text)
{
    return fs::path(WideFromUtf8(text));
}

std::string LastSystemReason()
{
    return WindowsReason(::GetLastError());
}

TOpenFile OpenForReading(const fs::path& path, const std::string& name)
{
    const std::wstring system = SystemPath(path);
    // Folders open too (with backup semantics), so that they are named as
    // folders rather than refused for want of access.
    HANDLE handle = ::CreateFileW(system.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        throw TFileError("Cannot open file " + name, LastSystemReason());
    }
    const auto refuse = [&](const std::string& reason) {
        ::CloseHandle(handle);
        throw TFileError("Cannot open file " + name, reason);
    };
    BY_HANDLE_FILE_INFORMATION information{};
    if (::GetFileType(handle) != FILE_TYPE_DISK) {
        refuse("not a regular file");
    }
    if (!::GetFileInformationByHandle(handle, &information)) {
        refuse(LastSystemReason());
    }
    if ((information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        refuse(SystemReason(EISDIR));
    }
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle, &size)) {
        refuse(LastSystemReason());
    }
    const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(handle), _O_RDONLY | _O_BINARY); // NOLINT
    if (fd < 0) {
        refuse(SystemReason(errno));
    }
    return {fd, static_cast<std::uint64_t>(size.QuadPart)};
}

namespace {

// Whether handle is open on a regular file: not a folder, a console, a pipe.
bool IsRegularFile(HANDLE handle)
{
    FILE_STANDARD_INFO standard{};
    return handle != INVALID_HANDLE_VALUE && ::GetFileType(handle) == FILE_TYPE_DISK &&
           ::GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard) != 0 &&
           standard.Directory == 0;
}

// The volume and identifier that name a file, asked one of two ways, each
// compared only with itself: GetFileInformationByHandle answers on every
// local file system, but wine refuses it the standard handles it makes from
// Unix descriptors; FileIdInfo answers for those, and is not documented for
// every file system.
struct TFileIdentity {
    std::uint64_t Volume = 0;
    std::array<unsigned char, 16> Id{};

    bool operator==(const TFileIdentity&) const = default;
};

std::optional<TFileIdentity> IdentityByIndex(HANDLE handle)
{
    BY_HANDLE_FILE_INFORMATION information{};
    if (!::GetFileInformationByHandle(handle, &information)) {
        return std::nullopt;
    }
    TFileIdentity identity{information.dwVolumeSerialNumber, {}};
    const std::uint64_t index = std::uint64_t{information.nFileIndexHigh} << 32U | information.nFileIndexLow;
    std::memcpy(identity.Id.data(), &index, sizeof index);
    return identity;
}

std::optional<TFileIdentity> IdentityById(HANDLE handle)
{
    FILE_ID_INFO information{};
    if (!::GetFileInformationByHandleEx(handle, FileIdInfo, &information, sizeof information)) {
        return std::nullopt;
    }
    TFileIdentity identity{information.VolumeSerialNumber, {}};
    static_assert(sizeof information.FileId.Identifier == sizeof identity.Id);
    std::memcpy(identity.Id.data(), information.FileId.Identifier, sizeof identity.Id);
    return identity;
}

// Whether both handles are open on one regular file, by either way of
// asking that answers for both.
bool AreSameRegularFile(HANDLE a, HANDLE b)
{
    if (!IsRegularFile(a) || !IsRegularFile(b)) {
        return false;
    }
    const auto sameBy = [a, b](std::optional<TFileIdentity> (*identity)(HANDLE)) {
        const std::optional<TFileIdentity> first = identity(a);
        return first && first == identity(b);
    };
    return sameBy(IdentityByIndex) || sameBy(IdentityById);
}

} // namespace

bool IsSameRegularFile(int fd, const fs::path& path)
{
    HANDLE handle = ::CreateFileW(SystemPath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        return false;
    }
    const bool same = AreSameRegularFile(handle, HandleOf(fd));
    ::CloseHandle(handle);
    return same;
}

bool IsSameRegularFile(int fd, int other)
{
    return AreSameRegularFile(HandleOf(other), HandleOf(fd));
}

void CloseFile(int fd) noexcept
{
    if (fd >= 0) {
        ::_close(fd);
    }
}

std::ptrdiff_t ReadSome(int fd, char* into, std::size_t size)
{
    DWORD got = 0;
    if (!::ReadFile(HandleOf(fd), into, Chunk(size), &got, nullptr)) {
        // A pipe whose writer has gone has ended.
        return ::GetLastError() == ERROR_BROKEN_PIPE ? 0 : -1;
    }
    return static_cast<std::ptrdiff_t>(got);
}

std::ptrdiff_t ReadAt(int fd, char* into, std::size_t size, std::int64_t offset)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(static_cast<std::uint64_t>(offset) & 0xFFFFFFFFU);
    at.OffsetHigh = static_cast<DWORD>(static_cast<std::uint64_t>(offset) >> 32U);
    DWORD got = 0;
    if (!::ReadFile(HandleOf(fd), into, Chunk(size), &got, &at)) {
        if (::GetLastError() == ERROR_HANDLE_EOF) {
            return 0;
        }
        errno = EIO;
        return -1;
    }
    return static_cast<std::ptrdiff_t>(got);
}

bool SeekTo(int fd, std::uint64_t offset)
{
    LARGE_INTEGER to{};
    to.QuadPart = static_cast<LONGLONG>(offset);
    return ::SetFilePointerEx(HandleOf(fd), to, nullptr, FILE_BEGIN) != 0;
}

namespace {

bool WriteWhole(HANDLE handle, std::string_view bytes)
{
    while (!bytes.empty()) {
        DWORD written = 0;
        if (!::WriteFile(handle, bytes.data(), Chunk(bytes.size()), &written, nullptr)) {
            return false;
        }
        bytes.remove_prefix(written);
    }
    return true;
}

} // namespace

bool WriteAllTo(void* handle, std::span<const std::string_view> pieces)
{
    // One buffer for the process, taken by one writer at a time; a writer
    // that finds it taken writes its pieces one by one. (A buffer of each
    // thread's own would need a thread-local object with a destructor,
    // which not every runtime for Windows frees safely as a thread ends.)
    static std::mutex gathering;
    static char* buffer = nullptr; // never freed: a writer may still hold it as the process ends
    std::unique_lock lock(gathering, std::defer_lock);
    if (pieces.size() > 1) { // a piece alone is written as it stands
        (void)lock.try_lock();
    }
    if (lock.owns_lock() && buffer == nullptr) {
        buffer = new (std::nothrow) char[kWriteBlock]; // NOLINT: raw bytes, written before they are read
    }
    const bool mayGather = lock.owns_lock() && buffer != nullptr;
    for (std::size_t first = 0; first < pieces.size();) {
        // The pieces from first that fit in the buffer together.
        std::size_t end = first;
        std::size_t size = 0;
        while (end < pieces.size() && size + pieces[end].size() <= kWriteBlock) {
            size += pieces[end++].size();
        }
        if (end - first < 2 || !mayGather) { // as it stands
            if (!WriteWhole(handle, pieces[first])) {
                return false;
            }
            ++first;
            continue;
        }
        std::size_t held = 0;
        for (; first < end; ++first) {
            if (!pieces[first].empty()) { // an empty view may point nowhere
                std::memcpy(buffer + held, pieces[first].data(), pieces[first].size());
                held += pieces[first].size();
            }
        }
        if (!WriteWhole(handle, std::string_view(buffer, held))) {
            return false;
        }
    }
    return true;
}

bool WriteAll(int fd, std::string_view bytes)
{
    return WriteWhole(HandleOf(fd), bytes);
}

bool WriteAll(int fd, std::span<const std::string_view> pieces)
{
    return WriteAllTo(HandleOf(fd), pieces);
}

} // namespace tavrolin
