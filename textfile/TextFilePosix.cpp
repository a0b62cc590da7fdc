// SPDX-License-Identifier: MIT
// The file layer's system calls on POSIX systems.

#include "textfile/SystemFile.h"
#include "textfile/TextFile.h"

#include <array>
#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace tavrolin {

namespace fs = std::filesystem;

std::string FullPathText(const fs::path& path)
{
    // The error_code form reports failure instead of throwing, so a path that cannot be made
    // absolute still appears in the message as it was given.
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    return (error ? path : absolute).string();
}

fs::path PathFromUtf8(const std::string& text)
{
    return fs::path(text); // names are bytes here, taken as they stand
}

std::string LastSystemReason()
{
    // errno holds only until another call changes it, so this must be asked for right after the
    // call that failed.
    return SystemReason(errno);
}

TOpenFile OpenForReading(const fs::path& path, const std::string& name)
{
    // Non-blocking, so that opening a pipe with no writer returns at once; the
    // type check then refuses it along with folders and devices, which would
    // never end or could not be read as text.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        // Kept before CloseFile, whose close may overwrite errno and with it the reason for the
        // message.
        const int error = errno;
        CloseFile(fd);
        throw TFileError("Cannot open file " + name, SystemReason(error));
    }
    if (!S_ISREG(status.st_mode)) {
        CloseFile(fd);
        throw TFileError("Cannot open file " + name,
                         S_ISDIR(status.st_mode) ? SystemReason(EISDIR) : "not a regular file");
    }
    // The size is only what fstat saw; ReadOpenFileText reads on to the end in case the file has
    // grown since.
    return {fd, static_cast<std::uint64_t>(status.st_size)};
}

namespace {

bool SameRegularFile(int fd, const struct stat& other)
{
    struct stat status {};
    // Both numbers must match, as an inode number is unique only within its device.
    return ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && S_ISREG(other.st_mode) &&
           status.st_dev == other.st_dev && status.st_ino == other.st_ino;
}

} // namespace

bool IsSameRegularFile(int fd, const fs::path& path)
{
    struct stat status {};
    // stat follows symbolic links, so a link to the file counts as the file; a path that cannot be
    // looked up gives false.
    return ::stat(path.c_str(), &status) == 0 && SameRegularFile(fd, status);
}

bool IsSameRegularFile(int fd, int other)
{
    struct stat status {};
    return ::fstat(other, &status) == 0 && SameRegularFile(fd, status);
}

void CloseFile(int fd) noexcept
{
    if (fd >= 0) {
        ::close(fd);
    }
}

std::ptrdiff_t ReadSome(int fd, char* into, std::size_t size)
{
    for (;;) {
        const ssize_t got = ::read(fd, into, size);
        // Only a read interrupted by a signal is repeated; a short count goes back as it is, and
        // callers loop until 0.
        if (got >= 0 || errno != EINTR) {
            return got;
        }
    }
}

std::ptrdiff_t ReadAt(int fd, char* into, std::size_t size, std::int64_t offset)
{
    // pread neither uses nor moves the descriptor's position, so the threads of ReadInParts can
    // share one fd. An interrupted call returns -1 with EINTR, which ReadInParts retries.
    return ::pread(fd, into, size, static_cast<off_t>(offset));
}

bool SeekTo(int fd, std::uint64_t offset)
{
    return ::lseek(fd, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
}

bool WriteAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        // write may take fewer bytes than offered, so the loop goes on with the rest.
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

bool WriteAll(int fd, std::span<const std::string_view> pieces)
{
    constexpr std::size_t kAtOnce = 64; // well within IOV_MAX
    std::size_t first = 0;              // the first piece not yet written whole
    std::size_t done = 0;               // the bytes of it written already
    while (first < pieces.size()) {
        std::array<iovec, kAtOnce> io{};
        std::size_t count = 0;
        for (std::size_t k = first; k < pieces.size() && count < kAtOnce; ++k, ++count) {
            const std::string_view piece = k == first ? pieces[k].substr(done) : pieces[k];
            // iovec has no const form, but writev only reads from the buffers.
            io[count] = {const_cast<char*>(piece.data()), piece.size()};
        }
        const ssize_t written = ::writev(fd, io.data(), static_cast<int>(count));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        auto left = static_cast<std::size_t>(written);
        // Steps over the pieces now written whole. With pieces of 3, 2 and 4 bytes and 4 written,
        // the first is passed, left falls to 1, and done becomes 1, so the next call starts at the
        // second piece's last byte. An empty piece is passed even when left is 0, so empty pieces
        // cannot stall the loop.
        while (first < pieces.size() && left >= pieces[first].size() - done) {
            left -= pieces[first].size() - done;
            ++first;
            done = 0;
        }
        done += left;
    }
    return true;
}

} // namespace tavrolin
