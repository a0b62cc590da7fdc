// SPDX-License-Identifier: MIT
// The file layer on Windows: bytes as they are, names beyond the ANSI code
// page and MAX_PATH, the replacement of a file and of one held open.

#include "textfile/AtomicFile.h"
#include "runtime/Sizes.h"
#include "textfile/TextFile.h"
#include "tests/support/SharedFolder.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

using tavrolin::PathFromUtf8;
using tavrolin::ReadTextFile;
using tavrolin::TAtomicFile;
using tavrolin::TFileError;
using tavrolin::TInputText;
using tavrolin::TLineList;

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

std::string Utf8(const fs::path& path)
{
    const std::u8string text = path.u8string();
    return {text.begin(), text.end()};
}

// Ctrl-Z ends a file in the C runtime's text mode and CR LF turns into LF on
// reading, CR CR LF on writing: none of that may happen here.
TEST(WindowsFile, BytesGoThroughUnconverted)
{
    TTempFolder folder;
    const std::string text = ":00000001FF\x1A\r\nab\rc\r\n\x1A\x1A:10\n"s;
    WriteBytes(folder / "in.hex", text);
    const TLineList lines = ReadTextFile(folder / "in.hex");
    EXPECT_EQ(lines.Text(), text);
    EXPECT_EQ(lines.ToStrings(), (std::vector<std::string>{":00000001FF\x1A", "ab", "c", "\x1A\x1A:10"}));
    WriteTextFile(folder / "out.hex", lines);
    EXPECT_EQ(ReadBytes(folder / "out.hex"), ":00000001FF\x1A\r\nab\r\nc\r\n\x1A\x1A:10\r\n");
}

// Names outside the ANSI code page, and paths longer than MAX_PATH, are
// read, written and named in messages in UTF-8.
TEST(WindowsFile, UnicodeNamesAndLongPaths)
{
    TTempFolder folder;
    const fs::path unicode =
        folder.Path() / PathFromUtf8("\xE6\x96\x87\xE4\xBB\xB6-\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.hex");
    WriteTextFile(unicode, TLineList{":00000001FF"});
    EXPECT_EQ(ReadTextFile(unicode).ToStrings(), std::vector<std::string>{":00000001FF"});
    EXPECT_EQ(folder.Listing(), Utf8(unicode.filename()) + ";");
    try {
        (void)ReadTextFile(folder.Path() / PathFromUtf8("\xE6\x96\x87-missing.hex"));
        ADD_FAILURE() << "no error";
    } catch (const TFileError& error) {
        EXPECT_EQ(error.what(), "Cannot open file " + Utf8(folder.Path()) + "\\\xE6\x96\x87-missing.hex");
        EXPECT_FALSE(error.Reason().empty());
    }

    fs::path deep = folder.Path();
    for (int level = 0; level < 3; ++level) {
        deep /= std::string(100, static_cast<char>('a' + level));
    }
    ASSERT_GT(deep.native().size(), std::size_t{MAX_PATH});
    std::error_code made;
    fs::create_directories(fs::path(L"\\\\?\\" + deep.native()), made);
    ASSERT_FALSE(made) << made.message();
    WriteTextFile(deep / "out.hex", TLineList{":00000001FF"});
    WriteTextFile(deep / "out.hex", TLineList{":00000001FF", ":00000001FF"});
    EXPECT_EQ(ReadTextFile(deep / "out.hex").size(), 2U);
}

// Every form of a name resolves as the system resolves it, for reading, for
// the replacement and in messages: shares, the long and the device forms,
// a drive's own current folder, "..", "/" for "\". A file named through the
// device form is replaced as any other, not written over in place.
TEST(WindowsFile, EveryFormOfANameResolvesAsTheSystemResolvesIt)
{
    TTempFolder folder;
    TSharedFolder share;
    const fs::path sub = folder / "sub";
    fs::create_directory(sub);
    WriteBytes(folder / "fw.hex", ":0100000011EE\r\n");
    WriteBytes(share.Local() / "fw.hex", ":0100100022CD\r\n");
    const std::wstring local = folder.Path().native();
    const std::wstring host = share.Unc().substr(2);
    std::wstring slashed = local;
    std::replace(slashed.begin(), slashed.end(), L'\\', L'/');

    struct TForm {
        std::wstring Prefix; // the name is given as Prefix + name
        bool Shared;         // which of the two folders it names
        std::wstring Shown;  // and the prefix of the name in messages
    };
    const std::vector<TForm> forms{
        {L"\\\\?\\" + local + L"\\", false, L"\\\\?\\" + local + L"\\"},
        {L"//?/" + slashed + L"/", false, L"\\\\?\\" + local + L"\\"},
        {L"\\\\.\\" + local + L"\\sub\\..\\", false, L"\\\\.\\" + local + L"\\"},
        {local.substr(0, 2) + L"..\\", false, local + L"\\"}, // C:name, from the drive's current folder
        {L"..\\sub\\.\\..\\", false, local + L"\\"},
        {slashed + L"/sub/../", false, local + L"\\"},
        {share.Unc() + L"\\", true, share.Unc() + L"\\"},
        {L"//" + host + L"/sub/../", true, share.Unc() + L"\\"},
        {L"\\\\?\\UNC\\" + host + L"\\", true, L"\\\\?\\UNC\\" + host + L"\\"},
        {L"\\\\.\\UNC\\" + host + L"\\", true, L"\\\\.\\UNC\\" + host + L"\\"},
    };
    const fs::path here = fs::current_path();
    fs::current_path(sub);
    for (const TForm& form : forms) {
        SCOPED_TRACE(Utf8(form.Prefix));
        const fs::path place = form.Shared ? share.Local() : folder.Path();
        try {
            EXPECT_EQ(ReadTextFile(form.Prefix + L"fw.hex").ToStrings(),
                      std::vector<std::string>{form.Shared ? ":0100100022CD" : ":0100000011EE"});
            WriteBytes(place / "out.hex", "earlier bytes, longer than the new ones");
            WriteTextFile(form.Prefix + L"out.hex", TLineList{":00000001FF"});
            EXPECT_EQ(ReadBytes(place / "out.hex"), ":00000001FF\r\n");
        } catch (const TFileError& error) {
            ADD_FAILURE() << error.WithReason();
        }
        EXPECT_EQ(TTempFolder::ListingOf(place), form.Shared ? "fw.hex;out.hex;" : "fw.hex;out.hex;sub;");
        for (const bool reading : {true, false}) {
            try {
                if (reading) {
                    (void)ReadTextFile(form.Prefix + L"missing.hex");
                } else {
                    WriteTextFile(form.Prefix + L"missing\\out.hex", TLineList{":00000001FF"});
                }
                ADD_FAILURE() << "no error";
            } catch (const TFileError& error) {
                EXPECT_EQ(error.what(), (reading ? "Cannot open file " : "Cannot create file ") +
                                            Utf8(form.Shown + (reading ? L"missing.hex" : L"missing\\out.hex")));
            }
        }
    }
    fs::current_path(here);
    EXPECT_EQ(TTempFolder::ListingOf(sub), "");
}

// The earlier file is replaced whole, keeps its attributes, and no
// temporary file stays beside it.
TEST(WindowsFile, ReplacesAnExistingFile)
{
    TTempFolder folder;
    const fs::path target = folder / "out.hex";
    WriteBytes(target, "earlier");
    ASSERT_TRUE(::SetFileAttributesW(target.c_str(), FILE_ATTRIBUTE_HIDDEN));
    WriteTextFile(target, TLineList{":00000001FF"});
    EXPECT_EQ(ReadBytes(target), ":00000001FF\r\n");
    EXPECT_NE(::GetFileAttributesW(target.c_str()) & FILE_ATTRIBUTE_HIDDEN, 0U);
    EXPECT_EQ(folder.Listing(), "out.hex;");
}

// A target open in a program that lets no one else remove it: the save is
// tried again for a while, then fails with the system's reason, the earlier
// file as it was and no temporary file left; a program that lets go in time
// lets the save through.
TEST(WindowsFile, TargetHeldOpenByAnotherProgram)
{
    TTempFolder folder;
    const fs::path target = folder / "held.hex";
    WriteBytes(target, "earlier");
    HANDLE held = ::CreateFileW(target.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    try {
        WriteTextFile(target, TLineList{":00000001FF"});
        ADD_FAILURE() << "no error";
    } catch (const TFileError& error) {
        EXPECT_EQ(error.what(), "Cannot create file " + Utf8(target));
        EXPECT_FALSE(error.Reason().empty());
    }
    EXPECT_EQ(ReadBytes(target), "earlier");
    EXPECT_EQ(folder.Listing(), "held.hex;");

    // Let go once the save has its sorted copy ready beside the target and
    // so has begun to try: the tries go on long after the copy is seen.
    std::atomic<bool> saved = false;
    std::thread lettingGo([held, &folder, &saved] {
        while (folder.Listing() == "held.hex;" && !saved) {
            std::this_thread::yield();
        }
        ::CloseHandle(held);
    });
    try {
        WriteTextFile(target, TLineList{":00000001FF"});
    } catch (const TFileError& error) {
        ADD_FAILURE() << error.WithReason();
    }
    saved = true;
    lettingGo.join();
    EXPECT_EQ(ReadBytes(target), ":00000001FF\r\n");
    EXPECT_EQ(folder.Listing(), "held.hex;");
}

// A pipe's reader learns that the writer has gone from the broken pipe:
// that is the pipe's end, and all that was written is read, whether the
// writer went before the reading began or while it went on.
TEST(WindowsFile, PipeWhoseWriterHasClosedIsReadToItsEnd)
{
    std::vector<std::string> lines;
    std::size_t size = 0;
    while (size < 300'000) { // beyond what the pipe holds at once
        lines.push_back(":10" + std::to_string(lines.size()));
        size += lines.back().size() + 2;
    }
    for (const bool whileReading : {false, true}) {
        SCOPED_TRACE(whileReading ? "written while it is read" : "written and closed before");
        const std::vector<std::string> sent(lines.begin(), whileReading ? lines.end() : lines.begin() + 100);
        std::string written;
        for (const std::string& line : sent) {
            written += line + "\r\n";
        }
        HANDLE reading = nullptr;
        HANDLE writing = nullptr;
        ASSERT_NE(::CreatePipe(&reading, &writing, nullptr, 4096), 0);
        const int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(reading), _O_RDONLY | _O_BINARY); // NOLINT
        ASSERT_GE(fd, 0);
        const auto write = [writing, &written] {
            DWORD count = 0;
            for (std::size_t at = 0; at < written.size(); at += count) {
                if (::WriteFile(writing, written.data() + at, static_cast<DWORD>(written.size() - at), &count,
                                nullptr) == 0) {
                    break;
                }
            }
            ::CloseHandle(writing);
        };
        std::thread writer;
        if (whileReading) {
            writer = std::thread(write);
        } else {
            write();
        }
        try {
            const TInputText input = TInputText::FromDescriptor(fd, "standard input");
            EXPECT_EQ(input.Text(), written);
            EXPECT_EQ(input.Lines().ToStrings(), sent);
        } catch (const TFileError& error) {
            ADD_FAILURE() << error.WithReason();
        }
        ::_close(fd);
        if (writer.joinable()) {
            writer.join();
        }
    }
}

// A long target's temporary name takes the target's name cut short, and
// never between the two halves of a character: a pair that the cut would
// split is left out whole, one just within it kept whole.
TEST(WindowsFile, TemporaryNameOfALongTargetKeepsCharactersWhole)
{
    const std::wstring pair = L"\U0001F600"; // two UTF-16 units
    ASSERT_EQ(pair.size(), 2U);
    struct TCase {
        std::size_t Before; // the UTF-16 units before the pair
        std::size_t Kept;   // the units of the name that the temporary name keeps
    };
    for (const TCase c : {TCase{199, 199}, TCase{198, 200}, TCase{197, 200}}) {
        SCOPED_TRACE(c.Before);
        TTempFolder folder;
        const std::wstring name = std::wstring(c.Before, L'a') + pair + std::wstring(10, L'b') + L".hex";
        ASSERT_GT(name.size(), 200U);
        const std::wstring kept = name.substr(0, c.Kept);
        const fs::path target = folder.Path() / name;
        try {
            TAtomicFile file(target);
            file.Write(":00000001FF\r\n");
            std::vector<std::wstring> names;
            for (const auto& entry : fs::directory_iterator(folder.Path())) {
                names.push_back(entry.path().filename().native());
            }
            ASSERT_EQ(names.size(), 1U);
            const std::wstring& temporary = names.front();
            EXPECT_TRUE(temporary.starts_with(L"." + kept + L".") && temporary.ends_with(L".tmp") &&
                        temporary.size() == kept.size() + 14)
                << Utf8(temporary);
            file.Commit();
        } catch (const TFileError& error) {
            ADD_FAILURE() << error.WithReason();
        }
        EXPECT_EQ(ReadBytes(target), ":00000001FF\r\n");
        EXPECT_EQ(folder.Listing(), Utf8(name) + ";");
    }
}

// A device is written where it stands: nothing is made beside it.
TEST(WindowsFile, WritesToADeviceDirectly)
{
    TTempFolder folder;
    const fs::path here = fs::current_path();
    fs::current_path(folder.Path());
    EXPECT_NO_THROW(WriteTextFile("NUL", TLineList{":00000001FF"}));
    EXPECT_NO_THROW(WriteTextFile("nul", TLineList{":00000001FF"}));
    fs::current_path(here);
    EXPECT_EQ(folder.Listing(), "");
}

// Small pieces are gathered into blocks before they are written, larger ones
// written as they stand: every byte arrives once and in order, through a
// stream and through a file replaced whole, whatever the pieces' sizes
// beside the block's.
TEST(WindowsFile, PiecesArriveWholeAndInOrderAroundTheGatheringBlock)
{
    constexpr std::size_t block = tavrolin::kWriteBlock;
    const std::size_t sizes[] = {0,         1,         block - 2, 1,    1, 0, block, block - 1, 2 * block + 3,
                                 block / 3, block / 3, block / 3, 1000, 0, 7};
    std::vector<std::string> pieces;
    std::string expected;
    for (const std::size_t size : sizes) {
        std::string piece;
        for (std::size_t k = 0; k < size; ++k) {
            piece += static_cast<char>('a' + (expected.size() + k) % 23);
        }
        expected += piece;
        pieces.push_back(std::move(piece));
    }
    const std::vector<std::string_view> views(pieces.begin(), pieces.end());
    TTempFolder folder;
    const auto writeStream = [&](const fs::path& path, int flags) {
        const int fd = ::_wopen(path.c_str(), flags | _O_BINARY, _S_IREAD | _S_IWRITE);
        ASSERT_GE(fd, 0);
        try {
            tavrolin::TDescriptorOutput(fd, "the stream").WriteEach(views);
        } catch (...) {
            ::_close(fd);
            throw;
        }
        ::_close(fd);
    };
    // Two streams written side by side: whichever takes the buffer, both
    // come out whole.
    std::thread other([&] { writeStream(folder / "other.hex", _O_WRONLY | _O_CREAT); });
    writeStream(folder / "stream.hex", _O_WRONLY | _O_CREAT);
    other.join();
    EXPECT_TRUE(ReadBytes(folder / "stream.hex") == expected);
    EXPECT_TRUE(ReadBytes(folder / "other.hex") == expected);
    {
        TAtomicFile file(folder / "whole.hex");
        file.WriteEach(views);
        file.Write("tail");
        file.Commit();
    }
    EXPECT_TRUE(ReadBytes(folder / "whole.hex") == expected + "tail");
    // A write the system refuses fails the whole, gathered or not.
    EXPECT_THROW(writeStream(folder / "stream.hex", _O_RDONLY), TFileError);
}

// A file is mapped to be sorted and reads as reading it would; a file
// written to while it is mapped is reported, never taken for what it held.
TEST(WindowsFile, MappedFileReadsAsReadAndAChangeIsReported)
{
    TTempFolder folder;
    const fs::path path = folder / "in.hex";
    std::string text;
    while (text.size() < 300'000) {
        text += ":10" + std::to_string(text.size()) + (text.size() % 3 == 0 ? "\n" : "\r\n");
    }
    WriteBytes(path, text);
    const TInputText input = TInputText::FromFile(path);
    EXPECT_EQ(input.Lines().ToStrings(), ReadTextFile(path).ToStrings());
    input.CheckUnchanged();

    std::this_thread::sleep_for(std::chrono::milliseconds(50)); // past the clock's tick
    const HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    LARGE_INTEGER end{};
    ASSERT_NE(::SetFilePointerEx(file, LARGE_INTEGER{}, &end, FILE_END), 0);
    DWORD written = 0;
    ASSERT_NE(::WriteFile(file, "ZZ", 2, &written, nullptr), 0);
    ::CloseHandle(file);
    try {
        input.CheckUnchanged();
        ADD_FAILURE() << "the change went unseen";
    } catch (const TFileError& error) {
        EXPECT_EQ(error.what(), "Cannot read file " + Utf8(path) + ": it changed while it was read");
    }
}

} // namespace
