#include "textfile/TextFile.h"

#include "sorting/Parallel.h"
#include "textfile/PartReader.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>
#include <random>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kBlockSize = std::size_t{1} << 20;

std::string FullPath(const fs::path& path)
{
    std::error_code error;
    fs::path absolute = fs::absolute(path, error);
    return (error ? path : absolute).string();
}

class TDescriptor {
public:
    explicit TDescriptor(int fd) noexcept : fd_(fd) {}
    ~TDescriptor()
    {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    TDescriptor(const TDescriptor&) = delete;
    TDescriptor& operator=(const TDescriptor&) = delete;
    [[nodiscard]] int Get() const noexcept { return fd_; }

private:
    int fd_;
};

// Reads from fd until the end into text, after the used bytes already there;
// false on a read error.
bool ReadRest(int fd, TLineList::TText& text, std::size_t used)
{
    text.resize(std::max<std::size_t>(text.size(), std::max<std::size_t>(used + 1, 64 * 1024)));
    for (;;) {
        if (used == text.size()) {
            text.resize(text.size() * 2);
        }
        const ssize_t got = ::read(fd, text.data() + used, text.size() - used);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        if (got == 0) {
            break;
        }
        used += static_cast<std::size_t>(got);
    }
    text.resize(used);
    return true;
}

std::ptrdiff_t ReadAt(int fd, char* into, std::size_t size, std::int64_t offset)
{
    return ::pread(fd, into, size, static_cast<off_t>(offset));
}

std::atomic<TPartReader> partReader{ReadAt};

// Reads the first size bytes of a file in parts at once, each part on a
// thread of its own, so that copying it and the kernel's clearing of the
// fresh memory it goes to are shared out. False when a part could not be read
// whole: a read error, or a file that got shorter meanwhile.
bool ReadInParts(int fd, char* into, std::size_t size)
{
    const unsigned parts = PartsFor(size, std::size_t{4} << 20);
    std::vector<char> whole(parts, 0);
    const TPartReader read = partReader.load();
    RunParts(parts, [&](unsigned part) {
        std::size_t at = size * part / parts;
        const std::size_t end = size * (part + 1) / parts;
        while (at < end) {
            const std::ptrdiff_t got = read(fd, into + at, end - at, static_cast<std::int64_t>(at));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return;
            }
            at += static_cast<std::size_t>(got);
        }
        whole[part] = 1;
    });
    return std::all_of(whole.begin(), whole.end(), [](char done) { return done != 0; });
}

// Writes all of bytes to fd; false on a write error.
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
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

// Where the next c stands at or after from, or end when there is none.
std::size_t Find(const char* data, std::size_t from, std::size_t end, char c) noexcept
{
    if (from >= end) {
        return end; // also keeps an empty text's null data away from memchr
    }
    const void* found = std::memchr(data + from, c, end - from);
    return found == nullptr ? end : static_cast<std::size_t>(static_cast<const char*>(found) - data);
}

// Calls line(start, length) for each line of data[begin, end), where begin
// starts a line. The next CR and the next LF are each looked for once, so that
// a text with only one kind of break is read in one pass, not one per line.
template <class Line>
void ForEachLine(const char* data, std::size_t begin, std::size_t end, Line&& line)
{
    std::size_t nextCr = Find(data, begin, end, '\r');
    std::size_t nextLf = Find(data, begin, end, '\n');
    std::size_t start = begin;
    while (start < end) {
        if (nextCr < start) {
            nextCr = Find(data, start, end, '\r');
        }
        if (nextLf < start) {
            nextLf = Find(data, start, end, '\n');
        }
        const std::size_t lineEnd = std::min(nextCr, nextLf);
        line(start, lineEnd - start);
        start = lineEnd + (lineEnd == nextCr && nextLf == lineEnd + 1 ? 2 : 1);
    }
}

bool IsPadding(char c) noexcept
{
    return c == '\0' || c == '\r' || c == '\n' || c == ' ' || c == '\t' || c == '\x1A';
}

// Records would be lost behind the NUL at byte at.
TFileError NulError(const std::string& name, std::size_t at)
{
    return TFileError("Cannot read file " + name + ": it holds a NUL character at byte " + std::to_string(at));
}

} // namespace

TPartReader SetPartReader(TPartReader reader) noexcept
{
    const TPartReader previous = partReader.exchange(reader == nullptr ? ReadAt : reader);
    return previous == ReadAt ? nullptr : previous;
}

std::string SystemReason(int error)
{
    return std::strerror(error);
}

TLineList SplitText(TLineList::TText text, const std::string& name)
{
    const char* const data = text.data();
    const std::size_t end = Find(data, 0, text.size(), '\0');
    if (!std::all_of(text.begin() + static_cast<std::ptrdiff_t>(end), text.end(), IsPadding)) {
        throw NulError(name, end);
    }

    // A large text is cut in parts, each ending just after an LF, so that no
    // part starts inside a line or between the CR and LF of one break; the
    // parts' lines are counted at once, then written at once into their
    // places in one list.
    const unsigned wanted = PartsFor(end, std::size_t{1} << 20);
    std::vector<std::size_t> cuts{0};
    for (unsigned part = 1; part < wanted; ++part) {
        const std::size_t from = std::max(cuts.back(), end * part / wanted);
        const std::size_t lf = Find(data, from, end, '\n');
        if (lf + 1 < end && lf + 1 > cuts.back()) {
            cuts.push_back(lf + 1);
        }
    }
    cuts.push_back(end);
    const auto parts = static_cast<unsigned>(cuts.size() - 1);

    std::vector<std::size_t> firstLine(parts + 1, 0);
    RunParts(parts, [&](unsigned part) {
        std::size_t lines = 0;
        ForEachLine(data, cuts[part], cuts[part + 1], [&lines](std::size_t, std::size_t) { ++lines; });
        firstLine[part + 1] = lines;
    });
    for (unsigned part = 0; part < parts; ++part) {
        firstLine[part + 1] += firstLine[part];
    }
    TLineList::TSpans spans;
    spans.resize(firstLine[parts]);
    RunParts(parts, [&](unsigned part) {
        TLineList::TSpan* out = spans.data() + firstLine[part];
        ForEachLine(data, cuts[part], cuts[part + 1],
                    [&out](std::size_t start, std::size_t length) { *out++ = {start, length}; });
    });
    return TLineList::FromText(std::move(text), std::move(spans));
}

TLineList SplitText(std::string_view text, const std::string& name)
{
    return SplitText(TLineList::TText(text.begin(), text.end()), name);
}

namespace {

// Reads a stream to its end by the reading rule, checking the bytes as they
// come: once a NUL has ended the text, whatever follows may only be padding,
// so the first byte that is not refuses the stream at once, however much more
// it would bring. Padding is checked and dropped, never kept.
class TStreamReader {
public:
    TStreamReader(int fd, const std::string& name) : fd_(fd), name_(name) {}

    TLineList Read()
    {
        try {
            ReadText();
            ReadPadding();
            text_.resize(used_);
            return SplitText(std::move(text_), name_);
        } catch (const std::bad_alloc&) {
            throw TFileError(name_ + " is too large to sort in memory (" + std::to_string(read_) + " bytes read)");
        }
    }

private:
    // Reads into the text until the stream ends or a NUL ends the text.
    void ReadText()
    {
        text_.resize(64 * 1024);
        for (;;) {
            if (used_ == text_.size()) {
                text_.resize(text_.size() * 2);
            }
            const std::size_t got = ReadSome(text_.data() + used_, text_.size() - used_);
            if (got == 0) {
                return;
            }
            const std::size_t nul = Find(text_.data(), used_, used_ + got, '\0');
            if (nul < used_ + got) {
                CheckPadding(text_.data() + nul, used_ + got - nul, nul);
                used_ = nul;
                nulAt_ = nul;
                return;
            }
            used_ += got;
        }
    }

    void ReadPadding()
    {
        if (nulAt_ == kNone) {
            return;
        }
        std::vector<char> buffer(64 * 1024);
        std::size_t got = 0;
        while ((got = ReadSome(buffer.data(), buffer.size())) > 0) {
            CheckPadding(buffer.data(), got, nulAt_);
        }
    }

    // Reads at most size bytes into into; 0 at the end of the stream.
    std::size_t ReadSome(char* into, std::size_t size)
    {
        for (;;) {
            const ssize_t got = ::read(fd_, into, size);
            if (got >= 0) {
                read_ += static_cast<std::size_t>(got);
                return static_cast<std::size_t>(got);
            }
            if (errno != EINTR) {
                throw TFileError("Cannot read " + name_, SystemReason(errno));
            }
        }
    }

    void CheckPadding(const char* bytes, std::size_t size, std::size_t nul) const
    {
        if (!std::all_of(bytes, bytes + size, IsPadding)) {
            throw NulError(name_, nul);
        }
    }

    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    int fd_;
    const std::string& name_;
    TLineList::TText text_;
    std::size_t used_ = 0;
    std::size_t read_ = 0;
    std::size_t nulAt_ = kNone;
};

} // namespace

TLineList ReadTextStream(int fd, const std::string& name)
{
    return TStreamReader(fd, name).Read();
}

TLineList ReadTextFile(const fs::path& path)
{
    const std::string name = FullPath(path);
    // Non-blocking, so that opening a pipe with no writer returns at once; the
    // type check then refuses it along with folders and devices, which would
    // never end or could not be read as text.
    const TDescriptor file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    struct stat status {};
    if (file.Get() < 0 || ::fstat(file.Get(), &status) != 0) {
        throw TFileError("Cannot open file " + name, SystemReason(errno));
    }
    if (!S_ISREG(status.st_mode)) {
        throw TFileError("Cannot open file " + name, S_ISDIR(status.st_mode) ? SystemReason(EISDIR) : "not a regular file");
    }
    // The size the file has now; whatever it holds beyond that when read (it
    // may grow meanwhile) is read on to the end. Where a part of a large file
    // cannot be read whole, what the parts read is dropped and the file read
    // again from the start in one go, so that a part left unread never
    // stands in the text as NUL bytes.
    const auto size = static_cast<std::size_t>(status.st_size);
    TLineList::TText text;
    text.resize(size + 1);
    std::size_t used = 0;
    if (PartsFor(size, std::size_t{4} << 20) > 1 && ReadInParts(file.Get(), text.data(), size) &&
        ::lseek(file.Get(), static_cast<off_t>(size), SEEK_SET) == static_cast<off_t>(size)) {
        used = size;
    } else if (::lseek(file.Get(), 0, SEEK_SET) != 0) {
        throw TFileError("Cannot open file " + name, SystemReason(errno));
    }
    if (!ReadRest(file.Get(), text, used)) {
        throw TFileError("Cannot open file " + name, SystemReason(errno));
    }
    return SplitText(std::move(text), name);
}

void TDescriptorOutput::Write(std::string_view bytes)
{
    if (!WriteAll(fd_, bytes)) {
        throw TFileError("Cannot write to " + name_, SystemReason(errno));
    }
}

TCrLfWriter::TCrLfWriter(TByteOutput& output) : output_(output)
{
    block_.reserve(kBlockSize);
}

void TCrLfWriter::Line(std::string_view line)
{
    if (block_.size() + line.size() + 2 > kBlockSize && !block_.empty()) {
        output_.Write(block_);
        block_.clear();
    }
    if (line.size() + 2 > kBlockSize) {
        output_.Write(line);
        output_.Write("\r\n");
        return;
    }
    block_.append(line);
    block_.append("\r\n");
}

void TCrLfWriter::Finish()
{
    if (!block_.empty()) {
        output_.Write(block_);
        block_.clear();
    }
}

void WriteTextFile(const fs::path& path, const TLineList& lines)
{
    TAtomicFile file(path);
    TCrLfWriter writer(file);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        writer.Line(lines[i]);
    }
    writer.Finish();
    file.Commit();
}
