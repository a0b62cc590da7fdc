// SPDX-License-Identifier: MIT
// Files mapped into memory on POSIX systems.
//
// A mapped file that another program truncates takes its pages away: reading
// one then raises SIGBUS, which would end the process. While a mapping is
// registered here, the handler puts a page of zeros in the lost page's place
// and notes the loss, so that reading goes on and the reader learns, from
// Changed, that the text it read is not the file's.

#include "textfile/SystemFile.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <mutex>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrolin {

namespace {

// The mappings the handler looks after; a free slot has Begin 0.
struct TGuardedRange {
    std::atomic<std::uintptr_t> Begin{0};
    std::atomic<std::uintptr_t> End{0};
    std::atomic<bool> Lost{false};
};
std::array<TGuardedRange, 8> gRanges;
std::uintptr_t gPageSize = 4096;
struct sigaction gEarlierAction {};

void OnBusError(int signal, siginfo_t* info, void* context)
{
    const auto at = reinterpret_cast<std::uintptr_t>(info->si_addr);
    const bool fault = info->si_code > 0; // not sent by kill or raise
    for (TGuardedRange& range : gRanges) {
        if (fault && at >= range.Begin.load() && at < range.End.load()) {
            void* const page = reinterpret_cast<void*>(at & ~(gPageSize - 1));
            if (::mmap(page, gPageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
                range.Lost.store(true);
                return; // the read is made again, and finds zeros
            }
        }
    }
    // Not a page of ours: what would have happened without this handler.
    if ((gEarlierAction.sa_flags & SA_SIGINFO) != 0 && gEarlierAction.sa_sigaction != nullptr) {
        gEarlierAction.sa_sigaction(signal, info, context);
        return;
    }
    if (gEarlierAction.sa_handler != SIG_DFL && gEarlierAction.sa_handler != SIG_IGN &&
        gEarlierAction.sa_handler != nullptr) {
        gEarlierAction.sa_handler(signal);
        return;
    }
    ::signal(SIGBUS, SIG_DFL);
    if (!fault) {
        ::raise(SIGBUS); // sent, not a fault: sent again, to the default action
    }
    // A fault: the read is made again and ends the process as SIGBUS does.
}

bool InstallHandler() noexcept
{
    static std::once_flag once;
    static bool installed = false;
    std::call_once(once, [] {
        gPageSize = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        action.sa_flags = SA_SIGINFO;
        sigemptyset(&action.sa_mask);
        installed = ::sigaction(SIGBUS, &action, &gEarlierAction) == 0;
    });
    return installed;
}

TGuardedRange* Guard(const void* begin, std::size_t length) noexcept
{
    for (TGuardedRange& range : gRanges) {
        std::uintptr_t free = 0;
        if (range.Begin.compare_exchange_strong(free, ~std::uintptr_t{0})) {
            range.Lost.store(false);
            range.End.store(reinterpret_cast<std::uintptr_t>(begin) + length);
            range.Begin.store(reinterpret_cast<std::uintptr_t>(begin));
            return &range;
        }
    }
    return nullptr;
}

void Unguard(TGuardedRange& range) noexcept
{
    range.End.store(0);
    range.Begin.store(0);
}

// What says whether a file was written or replaced: its identity, size and
// times of change.
bool SameFile(const struct stat& a, const struct stat& b) noexcept
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec &&
           a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec;
}

class TPosixMapping final : public TFileMapping {
public:
    TPosixMapping(int fd, const struct stat& status, void* base, std::size_t length, std::size_t skip,
                  TGuardedRange* range) noexcept
        : fd_(fd), status_(status), base_(base), length_(length), skip_(skip), range_(range)
    {
    }

    ~TPosixMapping() override
    {
        ::munmap(base_, length_);
        Unguard(*range_);
        ::close(fd_);
    }

    [[nodiscard]] std::string_view Text() const noexcept override
    {
        return {static_cast<const char*>(base_) + skip_, length_ - skip_};
    }

    [[nodiscard]] bool Changed() const noexcept override
    {
        struct stat now {};
        return range_->Lost.load() || ::fstat(fd_, &now) != 0 || !SameFile(now, status_);
    }

private:
    int fd_;
    struct stat status_;
    void* base_;
    std::size_t length_;
    std::size_t skip_;
    TGuardedRange* range_;
};

} // namespace

bool RegularFileAt(int fd, std::uint64_t& offset)
{
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
        return false;
    }
    const off_t at = ::lseek(fd, 0, SEEK_CUR);
    if (at < 0 || at > status.st_size) {
        return false;
    }
    offset = static_cast<std::uint64_t>(at);
    return true;
}

std::shared_ptr<const TFileMapping> MapFile(int fd, std::uint64_t offset)
{
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    struct stat status {};
    if (own < 0 || ::fstat(own, &status) != 0 || !S_ISREG(status.st_mode) ||
        offset > static_cast<std::uint64_t>(status.st_size) || !InstallHandler()) {
        if (own >= 0) {
            ::close(own);
        }
        return nullptr;
    }
    const std::uint64_t start = offset & ~static_cast<std::uint64_t>(gPageSize - 1);
    const std::uint64_t length = static_cast<std::uint64_t>(status.st_size) - start;
    // Nothing to map: an empty file, or one whose size says nothing of what
    // reading it gives, as with the system's own files under /proc. Read.
    if (length == offset - start || length > SIZE_MAX) {
        ::close(own);
        return nullptr;
    }
    // Not populated at once: the threads that first read a large text, each
    // its part, then bring its pages in side by side (many to a fault),
    // where populating the mapping takes one thread through all of them.
    void* const base =
        ::mmap(nullptr, static_cast<std::size_t>(length), PROT_READ, MAP_PRIVATE, own, static_cast<off_t>(start));
    if (base == MAP_FAILED) {
        ::close(own);
        return nullptr;
    }
    TGuardedRange* const range = Guard(base, static_cast<std::size_t>(length));
    if (range == nullptr) {
        ::munmap(base, static_cast<std::size_t>(length));
        ::close(own);
        return nullptr;
    }
    try {
        return std::make_shared<TPosixMapping>(own, status, base, static_cast<std::size_t>(length),
                                               static_cast<std::size_t>(offset - start), range);
    } catch (...) {
        Unguard(*range);
        ::munmap(base, static_cast<std::size_t>(length));
        ::close(own);
        throw;
    }
}

} // namespace tavrolin
