// SPDX-License-Identifier: MIT
#pragma once

// Reading a text file into lines and writing lines out to a file, by the
// rules both programs share.
//
// Reading: the whole content is taken as 8-bit characters and cut into lines
// at CR, LF and CR LF; a break at the very end adds no line, every other break
// ends one (so LF then CR gives an empty line between them). A NUL ends the
// text. What follows a NUL may only be padding (NUL, CR, LF, blank, tab,
// Ctrl-Z); anything else would be records silently lost, so it is refused.
//
// Writing: every line followed by CR LF, the last one too, the characters
// unconverted. A file is never written in place (see TAtomicFile), so a
// failed save leaves the earlier file as it was.

#include "sorting/LineList.h"
#include "textfile/AtomicFile.h"

#include <cstddef>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

namespace tavrolin {

// A file that cannot be read or written. what() is the fixed message for the
// user ("Cannot open file PATH"); Reason() is the system's word on why ("No
// such file or directory"), empty when there is none. The window shows the
// message alone; hexsort adds the reason after it, as command-line tools do.
class TFileError : public std::runtime_error {
public:
    explicit TFileError(const std::string& message, std::string reason = {})
        : std::runtime_error(message), reason_(std::move(reason))
    {
    }
    [[nodiscard]] const std::string& Reason() const noexcept { return reason_; }

    // The message, then ": " and the reason when there is one.
    [[nodiscard]] std::string WithReason() const { return reason_.empty() ? what() : what() + (": " + reason_); }

private:
    std::string reason_;
};

// The system's text for an errno value.
[[nodiscard]] std::string SystemReason(int error);

// The path named by UTF-8 text, such as a command-line argument (on Windows,
// taken from the system in UTF-16 and turned into UTF-8).
[[nodiscard]] std::filesystem::path PathFromUtf8(const std::string& text);

// Reads the file at path by the reading rule. Throws TFileError "Cannot open
// file PATH" (PATH made absolute) when it is missing, unreadable or not a
// regular file, and the NUL error above.
[[nodiscard]] TLineList ReadTextFile(const std::filesystem::path& path);

// Reads everything from an open descriptor (standard input, a pipe; on
// Windows, the C runtime's number for a handle, read unconverted) by the
// reading rule; name stands for it in messages. The bytes are checked as they
// come: a byte other than padding after a NUL throws the NUL error at once,
// without reading on. Throws TFileError "NAME is too large to sort in memory
// (N bytes read)" when the text does not fit in memory.
[[nodiscard]] TLineList ReadTextStream(int fd, const std::string& name);

// Whether fd is open on a regular file that is the file at path, or the one
// open on other: the very file (on POSIX, one device and inode; on Windows,
// one volume and file index), whatever name reaches it, not a copy of it.
[[nodiscard]] bool IsSameRegularFile(int fd, const std::filesystem::path& path);
[[nodiscard]] bool IsSameRegularFile(int fd, int other);

class TFileMapping;

// A file's text as the sorts read it: a regular file (named, or standard
// input redirected from one) is mapped into memory and read where it is,
// anything else (a pipe) is read into memory as ReadTextStream reads it.
// The lines are those ReadTextFile and ReadTextStream give. A mapped file
// may be changed by another program while it is read; CheckUnchanged tells.
class TInputText {
public:
    // The file at path; the errors are those of ReadTextFile.
    [[nodiscard]] static TInputText FromFile(const std::filesystem::path& path);
    // The file at path read into memory: a copy, which no other program's
    // writes to the file change afterwards, so that the file is free to be
    // rewritten while the copy is kept. The lines are cut when first asked
    // for. The errors are those of ReadTextFile.
    [[nodiscard]] static TInputText CopyOfFile(const std::filesystem::path& path);
    // What fd brings from where it stands; a regular file is left at its end,
    // as reading it through would leave it. name stands for it in messages.
    [[nodiscard]] static TInputText FromDescriptor(int fd, const std::string& name);

    // Moved, never copied: the text may lie in the input's own list.
    TInputText(TInputText&&) noexcept = default;
    TInputText& operator=(TInputText&&) noexcept = default;
    TInputText(const TInputText&) = delete;
    TInputText& operator=(const TInputText&) = delete;
    ~TInputText() = default;

    // The text up to its end by the NUL rule: the characters the lines are
    // pieces of, breaks included.
    [[nodiscard]] std::string_view Text() const noexcept { return text_; }
    // The lines, cut from the text when first asked for.
    [[nodiscard]] const TLineList& Lines() const;

    // Throws TFileError "Cannot read file NAME: it changed while it was
    // read" when the file was written to, truncated or grown since it was
    // mapped: the lines read may then not be the file's.
    void CheckUnchanged() const;

private:
    TInputText(std::optional<TLineList> lines, std::string_view text, std::shared_ptr<const TFileMapping> mapping,
               std::string name);
    static TInputText Map(std::shared_ptr<const TFileMapping> mapping, const std::string& name);
    static TInputText Read(TLineList lines, const std::string& name);

    mutable std::optional<TLineList> lines_;
    std::string_view text_;
    std::shared_ptr<const TFileMapping> mapping_;  // null for text read into memory
    std::shared_ptr<const TLineList::TText> copy_; // the text, for CopyOfFile
    std::string name_;
};

// Cuts text into lines by the reading rule; the list keeps text as its storage.
// name stands for the text in messages.
[[nodiscard]] TLineList SplitText(TLineList::TText text, const std::string& name);
[[nodiscard]] TLineList SplitText(std::string_view text, const std::string& name);

// Writes lines to path by the writing rule, replacing any file there. Throws
// TFileError "Cannot create file PATH" with the earlier file left intact.
void WriteTextFile(const std::filesystem::path& path, const TLineList& lines);

// An open descriptor such as standard output; name stands for it in messages.
class TDescriptorOutput final : public TByteOutput {
public:
    TDescriptorOutput(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
    void Write(std::string_view bytes) override;
    void WriteEach(std::span<const std::string_view> pieces) override;

private:
    int fd_;
    std::string name_;
};

// Takes lines and passes them on with CR LF after each, in large blocks.
// Finish writes what is still held.
class TCrLfWriter final {
public:
    explicit TCrLfWriter(TByteOutput& output);
    void Line(std::string_view line);
    void Finish();

private:
    TByteOutput& output_;
    std::string block_;
};

} // namespace tavrolin
