// SPDX-License-Identifier: MIT
#include "textfile/AtomicFile.h"

#include "runtime/Sizes.h"
#include "textfile/SystemFile.h"
#include "textfile/TextFile.h"

#include <acl/libacl.h>
#include <attr/libattr.h>
#include <sys/acl.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <utility>

#include <fcntl.h>
#include <pthread.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>
#include <unistd.h>

namespace tavrolin {

namespace fs = std::filesystem;

namespace {

// As many links as the system follows in one path before it gives up.
constexpr int kMaxLinks = 40;

// The signals that remove the temporary files before the program ends.
constexpr std::array kRemovingSignals{SIGINT, SIGTERM, SIGHUP};

void Close(int& fd) noexcept
{
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

// A path's names; a path that ends in "/" names a folder, so it ends in ".".
std::deque<std::string> Names(const std::string& path)
{
    std::deque<std::string> names;
    std::size_t at = 0;
    while (at < path.size()) {
        const std::size_t slash = std::min(path.find('/', at), path.size());
        if (slash > at) {
            names.push_back(path.substr(at, slash - at));
        }
        at = slash + 1;
    }
    if (!path.empty() && path.back() == '/') {
        names.emplace_back(".");
    }
    return names;
}

bool IsNumber(const std::string& name)
{
    return !name.empty() && name.size() < 10 && name.find_first_not_of("0123456789") == std::string::npos;
}

bool OnProc(int folder)
{
    struct statfs system {};
    return ::fstatfs(folder, &system) == 0 && system.f_type == PROC_SUPER_MAGIC;
}

// Whether folder is this process's (or this thread's) folder of descriptors.
bool IsOwnDescriptorFolder(int folder)
{
    struct stat here {};
    if (::fstat(folder, &here) != 0) {
        return false;
    }
    for (const char* own : {"/proc/self/fd", "/proc/thread-self/fd"}) {
        struct stat status {};
        if (::stat(own, &status) == 0 && status.st_dev == here.st_dev && status.st_ino == here.st_ino) {
            return true;
        }
    }
    return false;
}

int OpenFolder(int at, const char* name, bool follow = false)
{
    return ::openat(at, name, O_PATH | O_DIRECTORY | O_CLOEXEC | (follow ? 0 : O_NOFOLLOW));
}

// What a path names, for writing.
struct TPlace {
    enum class TKind { NewFile, RegularFile, Other, Descriptor };
    TKind Kind = TKind::NewFile;
    int Folder = -1; // O_PATH descriptor of the folder holding Name
    std::string Name;
    struct stat Status {};
    int Descriptor = -1; // for TKind::Descriptor
    bool Follow = false; // for TKind::Other: a link the system itself must follow
};

// Raised while finding a place: the errno to report, or a reason of our own.
struct TPlaceError {
    int Error = 0;
    const char* Reason = nullptr;
};

// Walks path one name at a time from the current or the root folder, as the
// system would, but follows each symbolic link by reading it, so the rule for
// shared folders applies and the last folder is held open. Links the system
// makes up (under /proc) name no path and are left to the system to follow.
TPlace FindPlace(const std::string& path)
{
    std::deque<std::string> names = Names(path);
    if (names.empty()) {
        throw TPlaceError{path.empty() ? ENOENT : EISDIR};
    }
    int folder = OpenFolder(AT_FDCWD, path.front() == '/' ? "/" : ".");
    const auto fail = [&folder](TPlaceError error) {
        Close(folder);
        throw error;
    };
    const auto enter = [&folder, &fail](const char* name, bool follow) {
        const int next = OpenFolder(folder, name, follow);
        if (next < 0) {
            fail({errno});
        }
        Close(folder);
        folder = next;
    };
    if (folder < 0) {
        fail({errno});
    }
    int links = 0;
    while (!names.empty()) {
        const std::string name = std::move(names.front());
        names.pop_front();
        const bool last = names.empty();
        if (name == "." || name == "..") {
            if (last) {
                fail({EISDIR});
            }
            if (name == "..") {
                enter("..", false);
            }
            continue;
        }
        const bool proc = OnProc(folder);
        if (proc && last && IsNumber(name) && IsOwnDescriptorFolder(folder)) {
            TPlace place;
            place.Kind = TPlace::TKind::Descriptor;
            place.Descriptor = std::stoi(name);
            Close(folder);
            return place;
        }
        struct stat status {};
        if (::fstatat(folder, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
            if (errno == ENOENT && last) {
                return {TPlace::TKind::NewFile, folder, name, {}, -1, false};
            }
            fail({errno});
        }
        if (S_ISLNK(status.st_mode)) {
            if (proc) {
                if (last) {
                    return {TPlace::TKind::Other, folder, name, status, -1, true};
                }
                enter(name.c_str(), true);
                continue;
            }
            if (++links > kMaxLinks) {
                fail({ELOOP});
            }
            struct stat here {};
            if (::fstat(folder, &here) != 0) {
                fail({errno});
            }
            const bool shared = (here.st_mode & S_ISVTX) != 0 && (here.st_mode & S_IWOTH) != 0;
            if (shared && status.st_uid != ::geteuid() && status.st_uid != here.st_uid) {
                fail({0, "it is a symbolic link in a shared folder"});
            }
            std::string text(static_cast<std::size_t>(status.st_size) + 256, '\0');
            const ssize_t length = ::readlinkat(folder, name.c_str(), text.data(), text.size());
            if (length < 0) {
                fail({errno});
            }
            if (length == 0) {
                fail({ENOENT});
            }
            text.resize(static_cast<std::size_t>(length));
            std::deque<std::string> more = Names(text);
            names.insert(names.begin(), more.begin(), more.end());
            if (text.front() == '/') {
                enter("/", false);
            }
            continue;
        }
        if (S_ISDIR(status.st_mode)) {
            if (last) {
                fail({EISDIR});
            }
            enter(name.c_str(), false);
            continue;
        }
        if (!last) {
            fail({ENOTDIR});
        }
        const auto kind = S_ISREG(status.st_mode) ? TPlace::TKind::RegularFile : TPlace::TKind::Other;
        return {kind, folder, name, status, -1, false};
    }
    fail({EISDIR}); // a path of "." and ".." names alone
    return {};
}

// The temporary files alive now, for a signal handler to remove: the folder's
// descriptor (-1 for a free slot, -2 while one is being filled) and the name.
struct TLiveFile {
    std::atomic<int> Folder{-1};
    std::array<char, 256> Name{};
};
std::array<TLiveFile, 8> liveFiles;

int AddLiveFile(int folder, const std::string& name)
{
    if (name.size() >= liveFiles[0].Name.size()) {
        return -1;
    }
    for (std::size_t slot = 0; slot < liveFiles.size(); ++slot) {
        int free = -1;
        if (liveFiles[slot].Folder.compare_exchange_strong(free, -2)) {
            std::memcpy(liveFiles[slot].Name.data(), name.c_str(), name.size() + 1);
            liveFiles[slot].Folder.store(folder);
            return static_cast<int>(slot);
        }
    }
    return -1;
}

void DropLiveFile(int& slot) noexcept
{
    if (slot >= 0) {
        liveFiles[static_cast<std::size_t>(slot)].Folder.store(-1);
        slot = -1;
    }
}

extern "C" void RemoveLiveFilesAndEnd(int signal)
{
    for (TLiveFile& file : liveFiles) {
        const int folder = file.Folder.load();
        if (folder >= 0) {
            ::unlinkat(folder, file.Name.data(), 0);
        }
    }
    // The action is back to the default one; the signal, blocked while this
    // runs, ends the program as soon as this returns.
    ::raise(signal);
}

// The permission bits a new file gets from the process's umask.
mode_t NewFileMode()
{
    mode_t mask = 022;
    if (std::FILE* status = std::fopen("/proc/self/status", "re")) {
        char line[256];
        unsigned value = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, status) != nullptr) {
            found = std::sscanf(line, "Umask: %o", &value) == 1;
        }
        std::fclose(status);
        if (found) {
            mask = static_cast<mode_t>(value);
        }
    } else {
        mask = ::umask(022); // only where /proc is missing
        ::umask(mask);
    }
    return 0666 & ~mask;
}

// Gives a new file the access control list it would have had if it had been
// created with mode 0666 in a folder with a default list: the folder's
// default list, with the owner, the group class and others limited to
// reading and writing (the umask plays no part then). False when the folder
// has no default list.
bool InheritFolderDefaults(int folder, int file)
{
    const std::string byPath = "/proc/self/fd/" + std::to_string(folder);
    acl_t acl = acl_get_file(byPath.c_str(), ACL_TYPE_DEFAULT);
    if (acl == nullptr) {
        return false;
    }
    bool hasMask = false;
    acl_entry_t entry = nullptr;
    for (int next = ACL_FIRST_ENTRY; acl_get_entry(acl, next, &entry) == 1; next = ACL_NEXT_ENTRY) {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        hasMask = hasMask || (acl_get_tag_type(entry, &tag) == 0 && tag == ACL_MASK);
    }
    for (int next = ACL_FIRST_ENTRY; acl_get_entry(acl, next, &entry) == 1; next = ACL_NEXT_ENTRY) {
        acl_tag_t tag = ACL_UNDEFINED_TAG;
        acl_permset_t permissions = nullptr;
        if (acl_get_tag_type(entry, &tag) == 0 &&
            (tag == ACL_USER_OBJ || tag == ACL_OTHER || tag == (hasMask ? ACL_MASK : ACL_GROUP_OBJ)) &&
            acl_get_permset(entry, &permissions) == 0) {
            acl_delete_perm(permissions, ACL_EXECUTE);
        }
    }
    const bool inherited = acl_entries(acl) > 0 && acl_set_fd(file, acl) == 0;
    acl_free(acl);
    return inherited;
}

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
    [[noreturn]] void Fail() const;
    [[noreturn]] void Fail(int error) const;
    void KeepPermissions();

    std::string displayName_;
    int folder_ = -1;           // the target's folder, when the target is replaced
    std::string name_;          // the target's name in it
    std::string temporary_;     // the temporary file's name in it
    int fd_ = -1;               // where the bytes go
    std::uint64_t written_ = 0; // bytes written so far
    std::uint64_t started_ = 0; // of those, how many the disk was asked to start on
    int source_ = -1;           // the earlier file, read to copy its attributes
    int slot_ = -1;             // where a signal finds the temporary file
    bool replace_ = true;
    bool exists_ = false;
    mode_t mode_ = 0;
    uid_t owner_ = 0;
    gid_t group_ = 0;
    bool committed_ = false;
};

TAtomicFile::TAtomicFile(const fs::path& target) : impl_(std::make_unique<TImpl>(target))
{
}

TAtomicFile::~TAtomicFile() = default;

void TAtomicFile::Write(std::string_view bytes)
{
    impl_->Write({&bytes, 1});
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
    TPlace place;
    try {
        place = FindPlace(target.string());
    } catch (const TPlaceError& error) {
        if (error.Reason != nullptr) {
            throw TFileError("Cannot create file " + displayName_, error.Reason);
        }
        Fail(error.Error);
    }
    folder_ = place.Folder;
    name_ = place.Name;

    if (place.Kind == TPlace::TKind::Descriptor) {
        replace_ = false;
        fd_ = ::fcntl(place.Descriptor, F_DUPFD_CLOEXEC, 0);
        if (fd_ < 0) {
            Fail();
        }
        return;
    }
    if (place.Kind == TPlace::TKind::Other) {
        replace_ = false;
        fd_ = ::openat(folder_, name_.c_str(),
                       O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY | (place.Follow ? 0 : O_NOFOLLOW));
        if (fd_ < 0) {
            Fail();
        }
        return;
    }
    if (place.Kind == TPlace::TKind::RegularFile) {
        exists_ = true;
        mode_ = place.Status.st_mode & 07777;
        owner_ = place.Status.st_uid;
        group_ = place.Status.st_gid;
        // Read, for its access control list and extended attributes; a file
        // that cannot be read is reached through its path for the list.
        source_ = ::openat(folder_, name_.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (source_ < 0) {
            source_ = ::openat(folder_, name_.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
        }
    } else {
        mode_ = NewFileMode();
    }

    // A signal that came between making the temporary file and noting it
    // down would leave it behind: such signals wait until it is noted.
    sigset_t signals;
    sigset_t earlier;
    sigemptyset(&signals);
    for (const int signal : kRemovingSignals) {
        sigaddset(&signals, signal);
    }
    ::pthread_sigmask(SIG_BLOCK, &signals, &earlier);
    std::random_device random;
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(random()));
        // Cut a long name short, so that the temporary name stays a legal one.
        std::string name = ".";
        name.append(name_, 0, 200);
        name.append(".").append(suffix).append(".tmp");
        temporary_ = name;
        // For the owner alone while it is written; Commit gives it the
        // target's permissions.
        fd_ = ::openat(folder_, temporary_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0 && errno != EEXIST) {
            break;
        }
    }
    const int error = errno;
    if (fd_ >= 0) {
        slot_ = AddLiveFile(folder_, temporary_);
    }
    ::pthread_sigmask(SIG_SETMASK, &earlier, nullptr);
    if (fd_ < 0) {
        temporary_.clear();
        Fail(error);
    }
}

TAtomicFile::TImpl::~TImpl()
{
    Close(fd_);
    Close(source_);
    if (!committed_ && !temporary_.empty()) {
        ::unlinkat(folder_, temporary_.c_str(), 0);
    }
    DropLiveFile(slot_);
    Close(folder_);
}

void TAtomicFile::TImpl::Fail() const
{
    Fail(errno);
}

void TAtomicFile::TImpl::Fail(int error) const
{
    throw TFileError("Cannot create file " + displayName_, SystemReason(error));
}

void TAtomicFile::TImpl::Write(std::span<const std::string_view> pieces)
{
    if (!WriteAll(fd_, pieces)) {
        Fail();
    }
    for (const std::string_view piece : pieces) {
        written_ += piece.size();
    }
#ifdef SYNC_FILE_RANGE_WRITE
    // The disk starts on what is written, a few megabytes at a time, while
    // the rest is being made, so that the flush before the rename has less
    // left to wait for. Only a start: the flush still waits for all of it.
    if (written_ - started_ >= std::uint64_t{kStartWritingEvery}) {
        ::sync_file_range(fd_, static_cast<off_t>(started_), static_cast<off_t>(written_ - started_),
                          SYNC_FILE_RANGE_WRITE);
        started_ = written_;
    }
#endif
}

// Gives the temporary file the earlier file's owner, group, extended
// attributes, access control list and permission bits, in that order, since
// a change of owner clears the set-ID bits.
void TAtomicFile::TImpl::KeepPermissions()
{
    if (!exists_) {
        if (!InheritFolderDefaults(folder_, fd_) && ::fchmod(fd_, mode_) != 0) {
            Fail();
        }
        return;
    }
    // Each only works with the right to make it (the group: being one of
    // its members); without it the file is the caller's, as a file the
    // caller creates would be.
    [[maybe_unused]] const int owner = ::fchown(fd_, owner_, static_cast<gid_t>(-1));
    [[maybe_unused]] const int group = ::fchown(fd_, static_cast<uid_t>(-1), group_);

    const bool readable = (::fcntl(source_, F_GETFL) & O_PATH) == 0;
    if (readable &&
        attr_copy_fd(displayName_.c_str(), source_, displayName_.c_str(), fd_, attr_copy_check_permissions, nullptr) !=
            0 &&
        errno != ENOTSUP) {
        Fail();
    }
    const std::string byPath = "/proc/self/fd/" + std::to_string(source_);
    acl_t acl = readable ? acl_get_fd(source_) : acl_get_file(byPath.c_str(), ACL_TYPE_ACCESS);
    if (acl != nullptr) {
        const bool extended = acl_equiv_mode(acl, nullptr) != 0;
        const int set = extended ? acl_set_fd(fd_, acl) : 0;
        const int error = errno;
        acl_free(acl);
        if (set != 0) {
            Fail(error);
        }
    } else if (readable && errno != ENOTSUP && errno != ENOSYS) {
        Fail();
    }
    if (::fchmod(fd_, mode_) != 0) {
        Fail();
    }
}

void TAtomicFile::TImpl::Commit()
{
    if (replace_) {
        KeepPermissions();
        if (::fsync(fd_) != 0) {
            Fail();
        }
    }
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        Fail();
    }
    if (!replace_) {
        committed_ = true;
        return;
    }
    if (::renameat(folder_, temporary_.c_str(), folder_, name_.c_str()) != 0) {
        Fail();
    }
    committed_ = true;
    DropLiveFile(slot_);
    // Make the rename itself last through a power cut.
    const int folder = ::openat(folder_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
}

void RefuseSharedFolderLinks(const fs::path& target)
{
    try {
        TPlace place = FindPlace(target.string());
        Close(place.Folder);
    } catch (const TPlaceError& error) {
        if (error.Reason != nullptr) {
            throw TFileError("Cannot create file " + FullPathText(target), error.Reason);
        }
    }
}

void RemoveTemporaryFilesOnSignals()
{
    for (const int signal : kRemovingSignals) {
        struct sigaction now {};
        if (::sigaction(signal, nullptr, &now) != 0 || now.sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = RemoveLiveFilesAndEnd;
        action.sa_flags = static_cast<int>(SA_RESETHAND);
        sigemptyset(&action.sa_mask);
        ::sigaction(signal, &action, nullptr);
    }
}

void FailWritesPastFileSizeLimit()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace tavrolin
