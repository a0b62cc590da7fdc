// SPDX-License-Identifier: MIT
#include "sorting/TextSortPass.h"
#include "textfile/SystemFile.h"
#include "textfile/TextFile.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <grp.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using tavrolin::MapFile;
using tavrolin::ReadTextFile;
using tavrolin::ReadTextStream;
using tavrolin::SetFileMapper;
using tavrolin::SplitText;
using tavrolin::TDescriptorOutput;
using tavrolin::TFileError;
using tavrolin::TFileMapping;
using tavrolin::TInputText;
using tavrolin::TLineList;
namespace fs = std::filesystem;

namespace {

using TLines = std::vector<std::string>;
using namespace std::string_literals;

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

// Pieces handed over at once are written whole and in order, empty ones and
// more than one call takes included, also when signals cut the writes into
// a slowly read pipe short.
TEST(TDescriptorOutput, WritesEveryPieceWholeWhenSignalsCutWritesShort)
{
    std::mt19937 random(3);
    std::vector<std::string> pieces(300);
    std::string expected;
    for (std::string& piece : pieces) {
        piece.assign(random() % 5 == 0 ? 0 : random() % 40000, static_cast<char>('a' + random() % 26));
        expected += piece;
    }
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    struct sigaction cut {};
    cut.sa_handler = [](int) {};
    struct sigaction before {};
    ASSERT_EQ(::sigaction(SIGALRM, &cut, &before), 0); // no SA_RESTART: a write is cut short
    sigset_t alarm;
    sigemptyset(&alarm);
    sigaddset(&alarm, SIGALRM);
    ::pthread_sigmask(SIG_BLOCK, &alarm, nullptr);
    std::string read;
    std::thread reader([&read, in = ends[0]] {
        char buffer[4096];
        for (ssize_t got = 0; (got = ::read(in, buffer, sizeof buffer)) > 0;) {
            read.append(buffer, static_cast<std::size_t>(got));
            std::this_thread::sleep_for(std::chrono::microseconds(20));
        }
    });
    ::pthread_sigmask(SIG_UNBLOCK, &alarm, nullptr);
    itimerval every{{0, 300}, {0, 300}};
    ::setitimer(ITIMER_REAL, &every, nullptr);
    {
        TDescriptorOutput output(ends[1], "the pipe");
        const std::vector<std::string_view> views(pieces.begin(), pieces.end());
        output.WriteEach(views);
    }
    itimerval off{};
    ::setitimer(ITIMER_REAL, &off, nullptr);
    ::sigaction(SIGALRM, &before, nullptr);
    ::close(ends[1]);
    reader.join();
    ::close(ends[0]);
    EXPECT_TRUE(read == expected) << read.size() << " of " << expected.size() << " bytes";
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

// What the sorts read: a regular file is mapped, and gives the lines reading
// it gives, by name or as a descriptor standing anywhere in it (the
// descriptor is left at the end, as reading would leave it); files whose size
// says nothing, as under /proc, are read.
TEST(TInputText, ReadsAsReadingWould)
{
    TTempFolder folder;
    const fs::path path = folder / "in.hex";
    std::string text = "skip\r\n";
    std::mt19937 random(3);
    while (text.size() < 300'000) {
        text += ":10" + std::to_string(random() % 10000) + (random() % 3 == 0 ? "\n" : "\r\n");
    }
    WriteBytes(path, text);
    EXPECT_EQ(TInputText::FromFile(path).Lines().ToStrings(), ReadTextFile(path).ToStrings());
    const TInputText copy = TInputText::CopyOfFile(path);
    EXPECT_EQ(copy.Text(), text);
    EXPECT_EQ(copy.Lines().ToStrings(), ReadTextFile(path).ToStrings());
    // A copy: what the file holds afterwards changes nothing in it.
    WriteBytes(path, "other\r\n");
    copy.CheckUnchanged();
    EXPECT_EQ(copy.Text(), text);
    WriteBytes(path, text);

    const int fd = ::open(path.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::lseek(fd, 6, SEEK_SET), 6);
    const TInputText fromHere = TInputText::FromDescriptor(fd, "standard input");
    EXPECT_EQ(fromHere.Lines().ToStrings(), SplitText(text.substr(6), "f").ToStrings());
    EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), static_cast<off_t>(text.size()));
    fromHere.CheckUnchanged();
    ::close(fd);

    WriteBytes(path, ""); // empty
    EXPECT_TRUE(TInputText::FromFile(path).Lines().empty());
    EXPECT_FALSE(TInputText::FromFile("/proc/self/status").Lines().empty());
    EXPECT_TRUE(TInputText::CopyOfFile(path).Text().empty());
    WriteBytes(path, "a\r\n\0b"s);
    EXPECT_EQ(ReadOutcome([&path] { return TInputText::FromFile(path).Lines(); }),
              "Cannot read file " + path.string() + ": it holds a NUL character at byte 3");
    EXPECT_EQ(ReadOutcome([&path] { return TInputText::CopyOfFile(path).Lines(); }),
              "Cannot read file " + path.string() + ": it holds a NUL character at byte 3");
    WriteBytes(path, "a\r\n\0\0\r\n"s); // padding after the NUL is no part of the text
    EXPECT_EQ(TInputText::CopyOfFile(path).Text(), "a\r\n");
}

// A file another program changes while it is mapped is never taken for what
// it held: pages a truncation took away read as zeros, not as the end of the
// process, and the change is reported.
TEST(TInputText, AFileChangedWhileItIsReadIsReported)
{
    struct TCase {
        const char* Name;
        std::function<void(const fs::path&)> Change;
    };
    const TCase cases[] = {
        {"truncated", [](const fs::path& path) { fs::resize_file(path, 0); }},
        {"cut short", [](const fs::path& path) { fs::resize_file(path, 100'000); }},
        {"grown", [](const fs::path& path) { fs::resize_file(path, 400'000); }},
        {"written over",
         [](const fs::path& path) {
             std::this_thread::sleep_for(std::chrono::milliseconds(50)); // past the clock's tick
             const int fd = ::open(path.c_str(), O_WRONLY);
             ASSERT_EQ(::pwrite(fd, "ZZ", 2, 250'000), 2);
             ::close(fd);
         }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TTempFolder folder;
        const fs::path path = folder / "in.hex";
        WriteBytes(path, std::string(299'999, 'x') + "\n");
        const TInputText input = TInputText::FromFile(path);
        input.CheckUnchanged();
        c.Change(path);
        std::size_t characters = 0;
        for (std::size_t i = 0; i < input.Lines().size(); ++i) {
            const std::string_view line = input.Lines()[i];
            characters += static_cast<std::size_t>(std::count(line.begin(), line.end(), 'x'));
        }
        EXPECT_LE(characters, 299'999U);
        try {
            input.CheckUnchanged();
            ADD_FAILURE() << "the change went unseen";
        } catch (const TFileError& error) {
            EXPECT_EQ(error.what(), "Cannot read file " + path.string() + ": it changed while it was read");
        }
    }
}

// The file the mapper below writes a NUL into, once it has mapped it, and
// lengthens, so that the change shows whatever the clock's tick.
fs::path nulWrittenInto;

std::shared_ptr<const TFileMapping> MapThenWriteANul(int fd, std::uint64_t offset)
{
    std::shared_ptr<const TFileMapping> mapping = MapFile(fd, offset);
    const int other = ::open(nulWrittenInto.c_str(), O_WRONLY);
    if (other >= 0) {
        const off_t end = ::lseek(other, 0, SEEK_END);
        (void)!::pwrite(other, "", 1, 3);
        (void)!::pwrite(other, "\r\n", 2, end);
        ::close(other);
    }
    return mapping;
}

// A NUL that another program writes between the mapping of the file and the
// search for its end is the change's, not the file's: the change is reported,
// for a named file and for standard input redirected from one alike.
TEST(TInputText, ANulWrittenAfterTheMappingIsReportedAsAChange)
{
    TTempFolder folder;
    nulWrittenInto = folder / "in.hex";
    const std::string text = ":0100000011EE\r\n:00000001FF\r\n";
    const std::pair<const char*, std::function<void()>> reads[] = {
        {"a named file", [] { (void)TInputText::FromFile(nulWrittenInto); }},
        {"standard input",
         [] {
             const int fd = ::open(nulWrittenInto.c_str(), O_RDONLY);
             ASSERT_GE(fd, 0);
             try {
                 (void)TInputText::FromDescriptor(fd, nulWrittenInto.string());
             } catch (...) {
                 ::close(fd);
                 throw;
             }
             ::close(fd);
         }},
    };
    for (const auto& [name, read] : reads) {
        SCOPED_TRACE(name);
        WriteBytes(nulWrittenInto, text);
        EXPECT_EQ(SetFileMapper(MapThenWriteANul), nullptr);
        try {
            read();
            ADD_FAILURE() << "the change went unseen";
        } catch (const TFileError& error) {
            EXPECT_EQ(error.what(), "Cannot read file " + nulWrittenInto.string() + ": it changed while it was read");
        }
        EXPECT_EQ(SetFileMapper(nullptr), MapThenWriteANul);
        EXPECT_EQ(ReadBytes(nulWrittenInto), ":01\0"s + text.substr(4) + "\r\n") << "the mapper did not write";
    }
}

// The pass straight from a mapped file's text reads its lines again as it
// writes them; a program that writes over the file meanwhile (the change is
// reported) may have made a line's count reach past the text's end, and
// nothing beyond it is read: here the text ends where memory does.
TEST(TTextSortPass, ReadsNothingBeyondATextWrittenOverMeanwhile)
{
    const std::string text = ":0100020011EC\r\n:00000001FF\r\n";
    for (const std::size_t count : {std::size_t{1}, std::size_t{16}}) { // a data record's, the end-of-file record's
        SCOPED_TRACE(count);
        const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
        char* const pages =
            static_cast<char*>(::mmap(nullptr, 2 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
        ASSERT_NE(pages, MAP_FAILED);
        ASSERT_EQ(::mprotect(pages + page, page, PROT_NONE), 0);
        char* const at = pages + page - text.size();
        std::memcpy(at, text.data(), text.size());
        const std::optional<tavrolin::TTextSortPass> pass = tavrolin::TTextSortPass::TryToSort({at, text.size()});
        ASSERT_TRUE(pass.has_value());
        std::memcpy(at + count, "FF", 2);
        tavrolin::TStringOutput output;
        pass->Emit(output);
        EXPECT_EQ(output.Text.find_first_not_of(":0123456789ABCDEF\r\n"), std::string::npos);
        ::munmap(pages, 2 * page);
    }
}

} // namespace
