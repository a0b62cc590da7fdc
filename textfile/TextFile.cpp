// SPDX-License-Identifier: MIT
#include "textfile/TextFile.h"

#include "runtime/Parallel.h"
#include "runtime/Sizes.h"
#include "sorting/ReadingRule.h"
#include "sorting/RecordLayout.h"
#include "textfile/PartReader.h"
#include "textfile/SystemFile.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>
#include <optional>
#include <vector>

namespace tavrolin {

namespace fs = std::filesystem;

namespace {

// Closes a file opened for reading when it goes.
class TReadingFile {
public:
    explicit TReadingFile(TOpenFile file) noexcept : file_(file) {}
    ~TReadingFile() { CloseFile(file_.Fd); }
    TReadingFile(const TReadingFile&) = delete;
    TReadingFile& operator=(const TReadingFile&) = delete;
    [[nodiscard]] int Fd() const noexcept { return file_.Fd; }
    [[nodiscard]] std::uint64_t Size() const noexcept { return file_.Size; }

private:
    TOpenFile file_;
};

// Reads from fd until the end into text, after the used bytes already there;
// false on a read error.
bool ReadRest(int fd, TLineList::TText& text, std::size_t used)
{
    text.resize(std::max<std::size_t>(text.size(), std::max<std::size_t>(used + 1, kFirstReadRoom)));
    for (;;) {
        if (used == text.size()) {
            text.resize(text.size() * 2);
        }
        const std::ptrdiff_t got = ReadSome(fd, text.data() + used, text.size() - used);
        if (got < 0) {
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

// Records would be lost behind the NUL at byte at.
TFileError NulError(const std::string& name, std::size_t at)
{
    return TFileError("Cannot read file " + name + ": it holds a NUL character at byte " + std::to_string(at));
}

std::atomic<TFileMapper> fileMapper{MapFile};

} // namespace

TFileMapper SetFileMapper(TFileMapper mapper) noexcept
{
    const TFileMapper previous = fileMapper.exchange(mapper == nullptr ? MapFile : mapper);
    return previous == MapFile ? nullptr : previous;
}

std::string SystemReason(int error)
{
    return std::strerror(error);
}

namespace {

// Where the text data[0, size) ends by the NUL rule.
std::size_t TextEnd(const char* data, std::size_t size, const std::string& name)
{
    if (size >= TLineList::kLongestText) {
        throw TFileError("Cannot read file " + name + ": it is too large");
    }
    const TTextEnd end = FindTextEnd(data, size);
    if (end.Refused) {
        throw NulError(name, end.End);
    }
    return end.End;
}

} // namespace

TLineList SplitText(TLineList::TText text, const std::string& name)
{
    const std::size_t end = TextEnd(text.data(), text.size(), name);
    return LinesOfEndedText(std::move(text), end);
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
        text_.resize(kFirstReadRoom);
        for (;;) {
            if (used_ == text_.size()) {
                text_.resize(text_.size() * 2);
            }
            const std::size_t got = ReadSome(text_.data() + used_, text_.size() - used_);
            if (got == 0) {
                return;
            }
            const std::size_t nul = FindNul(text_.data(), used_, used_ + got);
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
        std::vector<char> buffer(kPaddingBlock);
        std::size_t got = 0;
        while ((got = ReadSome(buffer.data(), buffer.size())) > 0) {
            CheckPadding(buffer.data(), got, nulAt_);
        }
    }

    // Reads at most size bytes into into; 0 at the end of the stream.
    std::size_t ReadSome(char* into, std::size_t size)
    {
        const std::ptrdiff_t got = tavrolin::ReadSome(fd_, into, size);
        if (got < 0) {
            throw TFileError("Cannot read " + name_, LastSystemReason());
        }
        read_ += static_cast<std::size_t>(got);
        return static_cast<std::size_t>(got);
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

namespace {

// Reads the file open as file by the reading rule.
TLineList::TText ReadOpenFileText(const TReadingFile& file, const std::string& name)
{
    // The size the file has now; whatever it holds beyond that when read (it
    // may grow meanwhile) is read on to the end. Where a part of a large file
    // cannot be read whole, what the parts read is dropped and the file read
    // again from the start in one go, so that a part left unread never
    // stands in the text as NUL bytes.
    if (file.Size() >= std::numeric_limits<std::size_t>::max()) {
        throw TFileError("Cannot open file " + name, "too large to read into memory");
    }
    const auto size = static_cast<std::size_t>(file.Size());
    TLineList::TText text;
    text.resize(size + 1);
    std::size_t used = 0;
    if (PartsFor(size, kReadAThread) > 1 && ReadInParts(file.Fd(), text.data(), size) && SeekTo(file.Fd(), size)) {
        used = size;
    } else if (!SeekTo(file.Fd(), 0)) {
        throw TFileError("Cannot open file " + name, LastSystemReason());
    }
    if (!ReadRest(file.Fd(), text, used)) {
        throw TFileError("Cannot open file " + name, LastSystemReason());
    }
    return text;
}

TLineList ReadOpenFile(const TReadingFile& file, const std::string& name)
{
    return SplitText(ReadOpenFileText(file, name), name);
}

} // namespace

TLineList ReadTextFile(const fs::path& path)
{
    const std::string name = FullPathText(path);
    const TReadingFile file(OpenForReading(path, name));
    return ReadOpenFile(file, name);
}

TInputText::TInputText(std::optional<TLineList> lines, std::string_view text,
                       std::shared_ptr<const TFileMapping> mapping, std::string name)
    : lines_(std::move(lines)), text_(text), mapping_(std::move(mapping)), name_(std::move(name))
{
}

TInputText TInputText::Map(std::shared_ptr<const TFileMapping> mapping, const std::string& name)
{
    const std::string_view text = mapping->Text();
    try {
        return {std::nullopt, text.substr(0, TextEnd(text.data(), text.size(), name)), mapping, name};
    } catch (...) {
        // A NUL where the file lost a page is not the file's fault.
        if (mapping->Changed()) {
            throw TFileError("Cannot read file " + name + ": it changed while it was read");
        }
        throw;
    }
}

TInputText TInputText::Read(TLineList lines, const std::string& name)
{
    const std::string_view whole = lines.Text(); // stays where it is as the list moves
    const std::string_view text = whole.substr(0, TextEnd(whole.data(), whole.size(), name));
    return {std::move(lines), text, nullptr, name};
}

TInputText TInputText::CopyOfFile(const fs::path& path)
{
    const std::string name = FullPathText(path);
    const TReadingFile file(OpenForReading(path, name));
    auto copy = std::make_shared<const TLineList::TText>(ReadOpenFileText(file, name));
    const std::string_view whole(copy->data(), copy->size());
    TInputText input{std::nullopt, whole.substr(0, TextEnd(whole.data(), whole.size(), name)), nullptr, name};
    input.copy_ = std::move(copy);
    return input;
}

const TLineList& TInputText::Lines() const
{
    if (!lines_) {
        std::optional<TLineList::TSpans> spans = CutLines(text_.data(), text_.size());
        if (!spans) {
            throw TFileError("Cannot read file " + name_ + ": it changed while it was read");
        }
        std::shared_ptr<const void> keeper = mapping_;
        if (copy_) {
            keeper = copy_;
        }
        lines_ = TLineList::FromKeptText(text_, std::move(keeper), std::move(*spans));
    }
    return *lines_;
}

TInputText TInputText::FromFile(const fs::path& path)
{
    const std::string name = FullPathText(path);
    const TReadingFile file(OpenForReading(path, name));
    if (std::shared_ptr<const TFileMapping> mapping = fileMapper.load()(file.Fd(), 0)) {
        return Map(std::move(mapping), name);
    }
    return Read(ReadOpenFile(file, name), name);
}

TInputText TInputText::FromDescriptor(int fd, const std::string& name)
{
    std::uint64_t offset = 0;
    if (RegularFileAt(fd, offset)) {
        if (std::shared_ptr<const TFileMapping> mapping = fileMapper.load()(fd, offset)) {
            const std::uint64_t end = offset + mapping->Text().size(); // as mapped
            TInputText input = Map(std::move(mapping), name);
            if (!SeekTo(fd, end)) {
                throw TFileError("Cannot read " + name, LastSystemReason());
            }
            return input;
        }
    }
    return Read(ReadTextStream(fd, name), name);
}

void TInputText::CheckUnchanged() const
{
    if (mapping_ && mapping_->Changed()) {
        throw TFileError("Cannot read file " + name_ + ": it changed while it was read");
    }
}

void TDescriptorOutput::Write(std::string_view bytes)
{
    if (!WriteAll(fd_, bytes)) {
        throw TFileError("Cannot write to " + name_, LastSystemReason());
    }
}

void TDescriptorOutput::WriteEach(std::span<const std::string_view> pieces)
{
    if (!WriteAll(fd_, pieces)) {
        throw TFileError("Cannot write to " + name_, LastSystemReason());
    }
}

TCrLfWriter::TCrLfWriter(TByteOutput& output) : output_(output)
{
    block_.reserve(kWriteBlock);
}

void TCrLfWriter::Line(std::string_view line)
{
    if (block_.size() + line.size() + kLineEnd.size() > kWriteBlock && !block_.empty()) {
        output_.Write(block_);
        block_.clear();
    }
    if (line.size() + kLineEnd.size() > kWriteBlock) {
        output_.Write(line);
        output_.Write(kLineEnd);
        return;
    }
    block_.append(line);
    block_.append(kLineEnd);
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

} // namespace tavrolin
