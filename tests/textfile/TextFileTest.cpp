#include "sorting/Parallel.h"
#include "textfile/PartReader.h"
#include "textfile/TextFile.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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

TEST(SplitText, RefusesRecordsHiddenBehindANul)
{
    try {
        (void)SplitText("a\r\n\0:00000001FF\r\n"s, "/x/in.hex");
        FAIL() << "no error";
    } catch (const TFileError& error) {
        EXPECT_STREQ(error.what(), "Cannot read file /x/in.hex: it holds a NUL character at byte 3");
    }
}

// What reading text gives, lines or the error's message.
std::string ReadOutcome(const std::function<TLineList()>& read)
{
    try {
        std::string outcome;
        for (const std::string& line : read().ToStrings()) {
            outcome += line + "|";
        }
        return outcome;
    } catch (const TFileError& error) {
        return error.what();
    }
}

// A stream checked as it comes reads as the same text whole would, however
// the bytes are cut into reads: lines, or the NUL error at the same byte.
TEST(ReadTextStream, ReadsAsTheWholeTextWould)
{
    const std::string block(70000, 'x'); // past the first read buffer
    const std::string texts[] = {
        "",
        "a\r\nb",
        "a\r\n\0\0\x1A\r\n \t"s,
        "a\r\n\0b"s,
        "\0"s + std::string(100000, '\0') + "b",
        block + "\r\n" + block,
        block + "\0" + std::string(100000, '\x1A'),
        block + "\0" + std::string(100000, '\x1A') + ":",
        std::string(65536, 'x') + "\0y",
        "a\0b"s + std::string(300000, 'c'), // refused long before its end
    };
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    for (const std::string& text : texts) {
        for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{65536}, text.size() + 1}) {
            if (piece == 1 && text.size() > 1000) {
                continue;
            }
            SCOPED_TRACE(text.size());
            SCOPED_TRACE(piece);
            int fds[2];
            ASSERT_EQ(::pipe(fds), 0);
            std::thread writer([&text, piece, fd = fds[1]] {
                for (std::size_t at = 0; at < text.size(); at += piece) {
                    if (::write(fd, text.data() + at, std::min(piece, text.size() - at)) < 0) {
                        break; // the reader has stopped
                    }
                }
                ::close(fd);
            });
            const std::string outcome = ReadOutcome([fd = fds[0]] { return ReadTextStream(fd, "standard input"); });
            ::close(fds[0]);
            writer.join();
            EXPECT_EQ(outcome, ReadOutcome([&text] { return SplitText(text, "standard input"); }));
        }
    }
    std::signal(SIGPIPE, previous);
}

TEST(ReadTextFile, ReadsAFileAndKeepsItsBytes)
{
    TTempFolder folder;
    WriteBytes(folder / "in.hex", ":00000001FF\n\r:00000001FF");
    const TLineList lines = ReadTextFile(folder / "in.hex");
    EXPECT_EQ(lines.ToStrings(), (TLines{":00000001FF", "", ":00000001FF"}));
    EXPECT_EQ(lines.Text(), ":00000001FF\n\r:00000001FF");
}

const std::string kCannotBecomeNobody = "cannot become nobody";

// What reading path gives: the error's message, or "read N lines". With
// asOtherUser, and when running as root, whom permissions do not stop, the
// file is read by a child process that has become the unprivileged user
// nobody.
std::string ReadOutcome(const std::filesystem::path& path, bool asOtherUser)
{
    const auto outcome = [&path] {
        try {
            return "read " + std::to_string(ReadTextFile(path).size()) + " lines";
        } catch (const TFileError& error) {
            return std::string(error.what());
        }
    };
    if (!asOtherUser || ::geteuid() != 0) {
        return outcome();
    }
    int pipe[2];
    if (::pipe(pipe) != 0) {
        return "no pipe";
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe[0]);
        constexpr uid_t kNobody = 65534;
        std::string said = kCannotBecomeNobody;
        if (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0) {
            said = outcome();
        }
        [[maybe_unused]] const ssize_t written = ::write(pipe[1], said.data(), said.size());
        ::_exit(0);
    }
    ::close(pipe[1]);
    std::string said;
    char buffer[512];
    for (ssize_t got; (got = ::read(pipe[0], buffer, sizeof buffer)) > 0;) {
        said.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(pipe[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) {
        return "the child failed";
    }
    return said;
}

TEST(ReadTextFile, RefusesWhatIsNotAReadableFileAtOnce)
{
    TTempFolder folder;
    ASSERT_EQ(::mkfifo((folder / "fifo").c_str(), 0600), 0);
    WriteBytes(folder / "locked.hex", ":00000001FF\r\n");
    WriteBytes(folder / "open.hex", ":00000001FF\r\n");
    ::chmod((folder / "locked.hex").c_str(), 0);
    ::chmod((folder / "open.hex").c_str(), 0644);
    // Others may look into the folder, so that only the file's own
    // permissions keep them from reading it.
    ::chmod(folder.Path().c_str(), 0755);

    struct TCase {
        const char* Name;
        std::filesystem::path Path;
        bool AsOtherUser;
        std::string Outcome; // empty: "Cannot open file PATH"
    };
    const TCase cases[] = {
        {"missing file", folder / "missing.hex", false, {}},
        {"folder", folder.Path(), false, {}},
        {"pipe with no writer", folder / "fifo", false, {}},
        {"endless device", "/dev/zero", false, {}},
        {"unreadable file", folder / "locked.hex", true, {}},
        {"readable file beside it", folder / "open.hex", true, "read 1 lines"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string outcome = ReadOutcome(c.Path, c.AsOtherUser);
        if (outcome == kCannotBecomeNobody) {
            GTEST_SKIP() << "running as root, and cannot become nobody to try " << c.Name;
        }
        EXPECT_EQ(outcome, c.Outcome.empty() ? "Cannot open file " + c.Path.string() : c.Outcome);
    }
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
    return ::pread(fd, into, size, static_cast<off_t>(offset));
}

// As if the file were 100 bytes shorter when its parts are read.
std::ptrdiff_t ShortAtTheEnd(int fd, char* into, std::size_t size, std::int64_t offset)
{
    ++partReads;
    const std::int64_t end = partsFileSize - 100;
    if (offset >= end) {
        return 0;
    }
    return ::pread(fd, into, std::min<std::size_t>(size, static_cast<std::size_t>(end - offset)),
                   static_cast<off_t>(offset));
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

TEST(WriteTextFile, ReplacesAFileKeepingItsPermissionsAndLinks)
{
    TTempFolder folder;
    WriteBytes(folder / "in.hex", "old contents that are longer\r\n");
    ::chmod((folder / "in.hex").c_str(), 0640);
    std::filesystem::create_symlink("in.hex", folder / "link.hex");

    // Saving over the file that was read works.
    const TLineList lines = ReadTextFile(folder / "link.hex");
    WriteTextFile(folder / "link.hex", TLineList{"new"});

    EXPECT_EQ(ReadBytes(folder / "in.hex"), "new\r\n");
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "link.hex"));
    struct stat status {};
    ASSERT_EQ(::stat((folder / "in.hex").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640U);
    EXPECT_EQ(folder.Listing(), "in.hex;link.hex;");
    EXPECT_EQ(lines.ToStrings(), TLines{"old contents that are longer"});
}

TEST(WriteTextFile, WritesToADeviceDirectly)
{
    WriteTextFile("/dev/null", TLineList{"x"});
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

TEST(WriteTextFile, FailsCleanlyAndLeavesTheEarlierFile)
{
    TTempFolder folder;
    std::filesystem::create_directory(folder / "sub");
    WriteBytes(folder / "keep.hex", "earlier\r\n");

    struct TCase {
        const char* Name;
        std::filesystem::path Target;
    };
    const TCase cases[] = {
        {"missing folder", folder / "gone" / "out.hex"},
        {"target is a folder", folder / "sub"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        try {
            WriteTextFile(c.Target, TLineList{"x"});
            ADD_FAILURE() << "no error";
        } catch (const TFileError& error) {
            EXPECT_EQ(error.what(), "Cannot create file " + c.Target.string());
        }
    }
    EXPECT_EQ(folder.Listing(), "keep.hex;sub;");
}

// A real write failure: a child process with a file size limit far below the
// output replaces a file and must fail with the earlier file whole.
TEST(WriteTextFile, FileSizeLimitMidWriteKeepsTheEarlierFile)
{
    TTempFolder folder;
    const std::filesystem::path target = folder / "keep.hex";
    WriteBytes(target, "earlier\r\n");
    TLineList big;
    for (int i = 0; i < 100000; ++i) {
        big.Append(":10000000000102030405060708090A0B0C0D0E0F78");
    }

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        try {
            WriteTextFile(target, big);
        } catch (const TFileError& error) {
            ::_exit(std::string(error.what()) == "Cannot create file " + target.string() ? 42 : 1);
        }
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 42);
    EXPECT_EQ(ReadBytes(target), "earlier\r\n");
    EXPECT_EQ(folder.Listing(), "keep.hex;");
}

} // namespace
