// SPDX-License-Identifier: MIT
// Replacing a file safely on Windows: the new bytes go to a temporary file
// beside the target, flushed to disk, which then takes the target's place
// by ReplaceFileW (the target's attributes and access control list stay) or,
// for a new target, by MoveFileExW.

#include "textfile/AtomicFile.h"

#include "textfile/SystemFile.h"
#include "textfile/TextFile.h"
#include "textfile/WindowsPath.h"
#include "textfile/WindowsWrite.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <list>
#include <mutex>
#include <random>

#include <windows.h>

namespace tavrolin {

namespace fs = std::filesystem;

namespace {

// A target another program holds open (a virus scanner looking at a new
// file, an editor) is tried again this often, this long apart.
constexpr int kTries = 8;
constexpr DWORD kPauseMs = 150;

// The temporary files alive now, for the console's Ctrl-C handler.
std::mutex liveMutex;
std::list<std::wstring> liveFiles;

std::list<std::wstring>::iterator AddLiveFile(const std::wstring& path)
{
    const std::lock_guard lock(liveMutex);
    return liveFiles.insert(liveFiles.end(), path);
}

void DropLiveFile(std::list<std::wstring>::iterator file)
{
    const std::lock_guard lock(liveMutex);
    liveFiles.erase(file);
}

BOOL WINAPI RemoveLiveFiles(DWORD event)
{
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT || event == CTRL_CLOSE_EVENT) {
        const std::lock_guard lock(liveMutex);
        for (const std::wstring& path : liveFiles) {
            ::DeleteFileW(path.c_str());
        }
    }
    return FALSE; // the next handler, in the end the system's, ends the program
}

// Whether a failed replacement may be worth trying again: the target is open
// in another program that did not allow others to remove it.
bool MayPass(DWORD error) noexcept
{
    return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_UNABLE_TO_REMOVE_REPLACED || error == ERROR_USER_MAPPED_FILE;
}

// Whether path may be removed now: no program holds it open without letting
// others remove it. False with the reason in GetLastError.
bool MayRemove(const std::wstring& path)
{
    const HANDLE probe = ::CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (probe == INVALID_HANDLE_VALUE) {
        return false;
    }
    ::CloseHandle(probe);
    return true;
}

// The attributes a file's replacement keeps.
constexpr DWORD kKeptAttributes =
    FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_SYSTEM;

} // namespace

class TAtomicFile::TImpl {
public:
    explicit TImpl(const fs::path& target);
    ~TImpl();
    TImpl(const TImpl&) = delete;
    TImpl& operator=(const TImpl&) = delete;

    void Write(std::span<const std::string_view> pieces);
    void Commit();

private:
    [[noreturn]] void Fail(const std::string& reason) const;
    [[noreturn]] void Fail() const { Fail(LastSystemReason()); }
    // Puts the temporary file in the target's place: 0, or the error.
    DWORD Replace();
    // Gives the target the earlier file's attributes where the replacement
    // did not.
    void KeepAttributes() const;

    std::string displayName_;
    std::wstring target_;
    std::wstring temporary_;
    HANDLE file_ = INVALID_HANDLE_VALUE;
    std::list<std::wstring>::iterator live_;
    bool replace_ = true;
    bool exists_ = false;
    DWORD attributes_ = 0; // the earlier file's
    bool committed_ = false;
};

TAtomicFile::TAtomicFile(const fs::path& target) : impl_(std::make_unique<TImpl>(target))
{
}

TAtomicFile::~TAtomicFile() = default;

void TAtomicFile::Write(std::string_view bytes)
{
    impl_->Write(std::span(&bytes, 1));
}

void TAtomicFile::WriteEach(std::span<const std::string_view> pieces)
{
    impl_->Write(pieces);
}

void TAtomicFile::Commit()
{
    impl_->Commit();
}

TAtomicFile::TImpl::TImpl(const fs::path& target) : displayName_(FullPathText(target))
{
    if (target.empty()) {
        Fail(SystemReason(ENOENT));
    }
    target_ = SystemPath(target);
    if (IsDevicePath(target_)) {
        replace_ = false;
        file_ = ::CreateFileW(target_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                              OPEN_EXISTING, 0, nullptr);
        if (file_ == INVALID_HANDLE_VALUE) {
            Fail();
        }
        return;
    }
    const std::size_t slash = target_.find_last_of(L'\\');
    const std::wstring name = target_.substr(slash + 1);
    const DWORD attributes = ::GetFileAttributesW(target_.c_str());
    if (name.empty() || name == L"." || name == L".." ||
        (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)) {
        Fail(SystemReason(EISDIR));
    }
    exists_ = attributes != INVALID_FILE_ATTRIBUTES;
    attributes_ = exists_ ? attributes & kKeptAttributes : 0;

    // Cut a long name short, so that the temporary name stays a legal one;
    // never between the two halves of a character.
    std::size_t kept = std::min<std::size_t>(name.size(), 200);
    if (kept > 0 && kept < name.size() && IS_HIGH_SURROGATE(name[kept - 1])) {
        --kept;
    }
    std::random_device random;
    for (int attempt = 0; attempt < 100 && file_ == INVALID_HANDLE_VALUE; ++attempt) {
        wchar_t suffix[16];
        std::swprintf(suffix, sizeof suffix / sizeof suffix[0], L"%08x", static_cast<unsigned>(random()));
        temporary_ = target_.substr(0, slash + 1) + L"." + name.substr(0, kept) + L"." + suffix + L".tmp";
        // Others may remove it (the Ctrl-C handler, while it is still open
        // here), never read or write it.
        file_ = ::CreateFileW(temporary_.c_str(), GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file_ == INVALID_HANDLE_VALUE && ::GetLastError() != ERROR_FILE_EXISTS) {
            break;
        }
    }
    if (file_ == INVALID_HANDLE_VALUE) {
        const DWORD error = ::GetLastError();
        temporary_.clear();
        Fail(WindowsReason(error));
    }
    live_ = AddLiveFile(temporary_);
}

TAtomicFile::TImpl::~TImpl()
{
    if (file_ != INVALID_HANDLE_VALUE) {
        ::CloseHandle(file_);
    }
    if (!temporary_.empty()) {
        if (!committed_) {
            ::DeleteFileW(temporary_.c_str());
        }
        DropLiveFile(live_);
    }
}

void TAtomicFile::TImpl::Fail(const std::string& reason) const
{
    throw TFileError("Cannot create file " + displayName_, reason);
}

void TAtomicFile::TImpl::Write(std::span<const std::string_view> pieces)
{
    if (!WriteAllTo(file_, pieces)) {
        Fail();
    }
}

DWORD TAtomicFile::TImpl::Replace()
{
    DWORD error = 0;
    for (int attempt = 0; attempt < kTries; ++attempt) {
        if (attempt > 0) {
            ::Sleep(kPauseMs);
        }
        // Whether another program holds the target open is asked first:
        // some implementations of the replacement leave their own
        // temporary files behind when it fails.
        if (exists_ && !MayRemove(target_)) {
            error = ::GetLastError();
            if (error == ERROR_FILE_NOT_FOUND) {
                exists_ = false;
            } else if (MayPass(error)) {
                continue;
            } else {
                break;
            }
        }
        if (exists_) {
            if (::ReplaceFileW(target_.c_str(), temporary_.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr,
                               nullptr)) {
                KeepAttributes();
                return 0;
            }
            error = ::GetLastError();
            // Without a backup name this one means that the target has been
            // taken away and the new file was left under its own name: it is
            // moved into place below. Given up on, the new file would be
            // removed with the old one gone.
            if (error == ERROR_FILE_NOT_FOUND || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT) {
                exists_ = false;
            }
        }
        // A target that is not there (any more) is made by moving.
        if (!exists_) {
            if (::MoveFileExW(temporary_.c_str(), target_.c_str(),
                              MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
                return 0;
            }
            error = ::GetLastError();
        }
        if (!MayPass(error)) {
            break;
        }
    }
    return error;
}

void TAtomicFile::TImpl::KeepAttributes() const
{
    const DWORD now = ::GetFileAttributesW(target_.c_str());
    if (now != INVALID_FILE_ATTRIBUTES && (now & kKeptAttributes) != attributes_) {
        ::SetFileAttributesW(target_.c_str(), (now & ~kKeptAttributes) | attributes_);
    }
}

void TAtomicFile::TImpl::Commit()
{
    if (replace_ && !::FlushFileBuffers(file_)) {
        Fail();
    }
    const HANDLE file = file_;
    file_ = INVALID_HANDLE_VALUE;
    if (!::CloseHandle(file)) {
        Fail();
    }
    if (replace_) {
        if (const DWORD error = Replace(); error != 0) {
            Fail(WindowsReason(error));
        }
    }
    committed_ = true;
}

void RefuseSharedFolderLinks(const fs::path& /*target*/)
{
}

void RemoveTemporaryFilesOnSignals()
{
    ::SetConsoleCtrlHandler(RemoveLiveFiles, TRUE);
}

void FailWritesPastFileSizeLimit()
{
}

} // namespace tavrolin
