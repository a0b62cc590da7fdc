// SPDX-License-Identifier: MIT
// The reading and writing rules, as they hold on every system.

#include "runtime/Parallel.h"
#include "textfile/PartReader.h"
#include "textfile/SystemFile.h"
#include "textfile/TextFile.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

using tavrolin::ReadAt;
using tavrolin::ReadTextFile;
using tavrolin::SetParallelScale;
using tavrolin::SetPartReader;
using tavrolin::SplitText;
using tavrolin::TFileError;
using tavrolin::TLineList;
using tavrolin::TPartReader;

namespace {

using TLines = std::vector<std::string>;
using namespace std::string_literals;

TEST(SplitText, CutsLinesAtEveryKindOfBreak)
{
    struct TCase {
        const char* Name;
        std::string Text;
        TLines Lines;
    };
    const TCase cases[] = {
        {"empty text", "", {}},
        {"no break at the end", "a\r\nb", {"a", "b"}},
        {"break at the very end adds no line", "a\r\nb\r\n", {"a", "b"}},
        {"lone break", "\n", {""}},
        {"CR, LF and CR LF", "a\rb\nc\r\nd", {"a", "b", "c", "d"}},
        {"LF then CR leaves an empty line between", "a\n\rb", {"a", "", "b"}},
        {"empty lines are kept", "a\r\n\r\n\r\nb", {"a", "", "", "b"}},
        {"CR CR LF", "a\r\r\nb", {"a", "", "b"}},
        {"NUL ends the text", "a\r\nb\0"s, {"a", "b"}},
        {"NUL before any record", "\0\0\0"s, {}},
        {"NUL padding after the records", "a\r\n\0\0\0\x1A\r\n \t\0"s, {"a"}},
        {"NUL inside a line cuts it", "ab\0\r\n"s, {"a"s.append("b")}},
        {"characters are taken as bytes", "\xFF\x80\r\n", {"\xFF\x80"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(SplitText(c.Text, "f").ToStrings(), c.Lines);
    }
}

// Every short mix of characters and breaks, however it falls on the eight
// characters read at once, cuts as the rule reads, one character at a time.
TEST(SplitText, CutsEveryMixOfBreaksAsTheRuleReads)
{
    const auto plainCut = [](const std::string& text) {
        TLines lines;
        std::string line;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] != '\r' && text[i] != '\n') {
                line += text[i];
                continue;
            }
            lines.push_back(line);
            line.clear();
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
                ++i;
            }
        }
        if (!line.empty()) {
            lines.push_back(line);
        }
        return lines;
    };
    std::mt19937 random(8);
    for (int round = 0; round < 20000; ++round) {
        std::string text(random() % 41, 'x');
        for (char& c : text) {
            c = "ab\r\n"[random() % 4];
        }
        ASSERT_EQ(SplitText(text, "f").ToStrings(), plainCut(text)) << testing::PrintToString(text);
    }
    // Lines that begin as records, whose count says where they end: some
    // end there, some before or after, some hold a break before that place,
    // as the text ends or not; now and then a long one, up to count 255.
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        for (int line = 0; line < 4; ++line) {
            const auto count = static_cast<unsigned>(random() % 8 == 0 ? random() % 256 : random() % 12);
            char head[4];
            std::snprintf(head, sizeof head, ":%02X", count);
            std::string record = head + std::string(8 + 2 * count, 'A');
            const auto roll = static_cast<unsigned>(random() % 8);
            if (roll == 0) {
                record.resize(random() % (record.size() + 1));
            } else if (roll == 1) {
                record += "xyz";
            } else if (roll == 2 && record.size() > 1) {
                record[1 + random() % (record.size() - 1)] = "\r\n"[random() % 2];
            }
            const char* const breaks[] = {"\r\n", "\n", "\r", "\n\r", ""};
            text += record + breaks[random() % 5];
        }
        ASSERT_EQ(SplitText(text, "f").ToStrings(), plainCut(text)) << testing::PrintToString(text);
    }
}

// A text large enough to be cut in parts at once splits as it would whole.
TEST(SplitText, LargeTextSplitsAsAWhole)
{
    std::mt19937 random(5);
    const char* const breaks[] = {"\r\n", "\n", "\r", "\n\r", "\r\r\n"};
    std::string text;
    TLines expected;
    std::string line;
    while (text.size() < 6'000'000) {
        line.assign(1 + random() % 60, 'x'); // never empty: an empty line would join breaks
        text += line;
        const std::string brk = breaks[random() % 5];
        text += brk;
        expected.push_back(line);
        if (brk == "\n\r" || brk == "\r\r\n") {
            expected.emplace_back(); // the second break ends an empty line
        }
    }
    text += "last";
    expected.emplace_back("last");
    EXPECT_TRUE(SplitText(text, "f").ToStrings() == expected);
}

// A list keeps a line's length in 24 bits beside where it begins; longer
// lines, whatever ends them, keep every character.
TEST(SplitText, LinesLongerThanALengthFieldKeepEveryCharacter)
{
    const std::size_t longest = TLineList::kLongLine;
    const std::string a(longest - 1, 'a');
    const std::string b(longest, 'b');
    const std::string c(longest + 5, 'c');
    const std::string d(longest + 1, 'd');
    const TLines expected = {a, b, "", c, "x", d};
    const TLineList read = SplitText(a + "\r\n" + b + "\n\r" + c + "\rx\n" + d + "\0\0"s, "f");
    EXPECT_TRUE(read.ToStrings() == expected);
    TLineList appended;
    for (const std::string& line : expected) {
        appended.Append(line);
    }
    const TLineList copy = appended; // NOLINT: the copy is what is looked at
    EXPECT_TRUE(copy.ToStrings() == expected);
}

TEST(SplitText, RefusesRecordsHiddenBehindANul)
{
    try {
        (void)SplitText("a\r\n\0:00000001FF\r\n"s, "/x/in.hex");
        FAIL() << "no error";
    } catch (const TFileError& error) {
        EXPECT_STREQ(error.what(), "Cannot read file /x/in.hex: it holds a NUL character at byte 3");
    }
}

TEST(ReadTextFile, ReadsAFileAndKeepsItsBytes)
{
    TTempFolder folder;
    WriteBytes(folder / "in.hex", ":00000001FF\n\r:00000001FF");
    const TLineList lines = ReadTextFile(folder / "in.hex");
    EXPECT_EQ(lines.ToStrings(), (TLines{":00000001FF", "", ":00000001FF"}));
    EXPECT_EQ(lines.Text(), ":00000001FF\n\r:00000001FF");
}

// A large file is read in parts at once. Where a part cannot be read whole,
// the file is read again from the start in one go; the parts read so far
// never stand for the file, so that a part left unread never turns into NUL
// padding that would hide the records in it.
std::int64_t partsFileSize = 0;
std::atomic<int> partReads{0};

std::ptrdiff_t FailingInTheMiddle(int fd, char* into, std::size_t size, std::int64_t offset)
{
    ++partReads;
    const std::int64_t middle = partsFileSize / 2;
    if (offset <= middle && middle < offset + static_cast<std::int64_t>(size)) {
        errno = EIO;
        return -1;
    }
    return ReadAt(fd, into, size, offset);
}

// As if the file were 100 bytes shorter when its parts are read.
std::ptrdiff_t ShortAtTheEnd(int fd, char* into, std::size_t size, std::int64_t offset)
{
    ++partReads;
    const std::int64_t end = partsFileSize - 100;
    if (offset >= end) {
        return 0;
    }
    return ReadAt(fd, into, std::min<std::size_t>(size, static_cast<std::size_t>(end - offset)), offset);
}

TEST(ReadTextFile, APartThatFailsOrComesUpShortNeverLosesRecords)
{
    TTempFolder folder;
    std::string text;
    for (int i = 0; text.size() < 200'000; ++i) {
        char line[64];
        std::snprintf(line, sizeof line, ":10%04X000102030405060708090A0B0C0D0E0F00\r\n", i & 0xFFFF);
        text += line;
    }
    WriteBytes(folder / "big.hex", text);
    partsFileSize = static_cast<std::int64_t>(text.size());

    // Parts of a few kilobytes, so that this small file is read in parts.
    SetParallelScale(std::size_t{1} << 10);
    const std::pair<const char*, TPartReader> readers[] = {
        {"a part fails in the middle", FailingInTheMiddle},
        {"the last part comes up short", ShortAtTheEnd},
    };
    for (const auto& [name, reader] : readers) {
        SCOPED_TRACE(name);
        partReads = 0;
        SetPartReader(reader);
        try {
            const TLineList lines = ReadTextFile(folder / "big.hex");
            EXPECT_TRUE(lines.Text() == text);
        } catch (const TFileError& error) {
            ADD_FAILURE() << error.WithReason();
        }
        EXPECT_GE(partReads.load(), 2) << "the file was not read in parts";
    }
    SetPartReader(nullptr);
    SetParallelScale(1);
}

TEST(ReadTextFile, NamesTheFullPath)
{
    TTempFolder folder;
    const std::filesystem::path here = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    try {
        (void)ReadTextFile("missing.hex");
        ADD_FAILURE() << "no error";
    } catch (const TFileError& error) {
        EXPECT_EQ(error.what(), "Cannot open file " + (folder / "missing.hex").string());
    }
    std::filesystem::current_path(here);
}

TEST(WriteTextFile, WritesEveryLineWithCrLf)
{
    TTempFolder folder;
    WriteTextFile(folder / "out.hex", TLineList{":00000001FF", "", "a\rb"});
    EXPECT_EQ(ReadBytes(folder / "out.hex"), ":00000001FF\r\n\r\na\rb\r\n");
    WriteTextFile(folder / "empty.hex", TLineList{});
    EXPECT_EQ(ReadBytes(folder / "empty.hex"), "");
    EXPECT_EQ(folder.Listing(), "empty.hex;out.hex;");
}

} // namespace
