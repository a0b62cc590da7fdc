// SPDX-License-Identifier: MIT
// hexsort replacing a file: what it writes to descriptors, what a signal
// leaves, and that the new file is on disk before it takes the old one's place.

#include "tests/support/HexsortRunner.h"
#include "tests/support/Samples.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace std::string_literals;

int Shell(const TTempFolder& folder, const std::string& script)
{
    const std::string command = "cd '" + folder.Path().string() + "' && " + script;
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A script's log that hexsort writes into through /dev/stdout and the like
// keeps what was written before and after.
TEST(Replace, DescriptorNamesAreWrittenWhereTheyStand)
{
    TTempFolder folder;
    WriteBytes(folder / "in.hex", kUnsortedEndLast);
    const std::string hexsort = "'" HEXSORT_PATH "' in.hex -o ";
    struct TCase {
        std::string Script;
        std::string Log;
    };
    const TCase cases[] = {
        {"{ echo start; " + hexsort + "/dev/stdout; echo end; } >log", "start\n" + kSorted + "end\n"},
        {"{ echo start >&2; " + hexsort + "/dev/stderr; } 2>log", "start\n" + kSorted},
        {"{ echo start >&3; " + hexsort + "/dev/fd/3; } 3>log", "start\n" + kSorted},
        {"{ echo start; " + hexsort + "/proc/self/fd/1; } >log", "start\n" + kSorted},
        {"echo start >log && " + hexsort + "/dev/stdout >>log", "start\n" + kSorted},
        {hexsort + "/dev/stdout | cat >log", kSorted},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Script);
        EXPECT_EQ(Shell(folder, c.Script), 0);
        EXPECT_EQ(ReadBytes(folder / "log"), c.Log);
        EXPECT_EQ(folder.Listing(), "in.hex;log;");
        std::filesystem::remove(folder / "log");
    }
}

// Standard output that is the input file itself, by any name, is refused
// before anything is read or written; the file stays as it was.
TEST(Replace, StandardOutputThatIsTheInputIsRefused)
{
    TTempFolder folder;
    WriteBytes(folder / "in.hex", kUnsorted);
    ASSERT_EQ(Shell(folder, "ln in.hex linked.hex && ln -s in.hex named.hex"), 0);
    const std::string hexsort = "'" HEXSORT_PATH "' ";
    struct TCase {
        std::string Script;
        int Status;
        std::string Err;
    };
    const TCase cases[] = {
        {hexsort + "in.hex >>in.hex", 1, "hexsort: standard output is in.hex itself\n"},
        {hexsort + "--full-address -q in.hex -o - 1<>in.hex", 1, "hexsort: standard output is in.hex itself\n"},
        {hexsort + "<in.hex >>in.hex", 1, "hexsort: standard output is <stdin> itself\n"},
        {hexsort + "linked.hex >>in.hex", 1, "hexsort: standard output is linked.hex itself\n"},
        {hexsort + "named.hex >>in.hex", 1, "hexsort: standard output is named.hex itself\n"},
        {hexsort + "in.hex >>other.hex && rm other.hex", 0, ""},
        {hexsort + "--check in.hex >>in.hex", 1,
         "hexsort: in.hex is not sorted: line 3 (address 0000) comes after the end-of-file record\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Script);
        EXPECT_EQ(Shell(folder, c.Script + " 2>err"), c.Status);
        EXPECT_EQ(ReadBytes(folder / "err"), c.Err);
        EXPECT_EQ(ReadBytes(folder / "in.hex"), kUnsorted);
        EXPECT_EQ(folder.Listing(), "err;in.hex;linked.hex;named.hex;");
    }
}

// Another user's link in a sticky folder anyone may write to is refused as
// the target before the input is opened: the file it names, which only root
// may read, is neither read nor quoted, nor replaced.
TEST(Replace, AnotherUsersLinkInASharedFolderIsRefusedBeforeReading)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "only root can give a link to another user";
    }
    TTempFolder folder;
    WriteBytes(folder / "secret.hex", ":SECRET\r\n");
    ASSERT_EQ(::chmod((folder / "secret.hex").c_str(), 0600), 0);
    WriteBytes(folder / "in.hex", kUnsorted);
    std::filesystem::create_directory(folder / "tmp");
    ASSERT_EQ(::chmod((folder / "tmp").c_str(), 01777), 0);
    std::filesystem::create_symlink("../secret.hex", folder / "tmp" / "fw.hex");
    ASSERT_EQ(::lchown((folder / "tmp" / "fw.hex").c_str(), 1234, 1234), 0);
    const std::string refusal = "hexsort: Cannot create file " + (folder / "tmp" / "fw.hex").string() +
                                ": it is a symbolic link in a shared folder\n";
    for (const std::string arguments :
         {"-i tmp/fw.hex", "--full-address -i tmp/fw.hex", "missing.hex -o tmp/fw.hex", "-o tmp/fw.hex"}) {
        SCOPED_TRACE(arguments);
        const TRun run = Hexsort(folder, arguments, kUnsorted);
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Err, refusal);
        EXPECT_EQ(run.Out, "");
        EXPECT_EQ(ReadBytes(folder / "secret.hex"), ":SECRET\r\n");
        EXPECT_EQ(TTempFolder::ListingOf(folder / "tmp"), "fw.hex;");
    }
}

std::string ManyLines(std::size_t count)
{
    std::string text;
    char line[64];
    for (std::size_t i = 0; i < count; ++i) {
        std::snprintf(line, sizeof line, ":10%04X00000102030405060708090A0B0C0D0E0F%02X\r\n",
                      static_cast<unsigned>((i * 40503U) & 0xFFFFU), static_cast<unsigned>(i & 0xFFU));
        text += line;
    }
    return text + ":00000001FF\r\n";
}

// Interrupted while the sorted copy is being written, hexsort removes it and
// ends as the signal ends a program; an ignored signal stays ignored.
TEST(Replace, SignalsRemoveTheTemporaryFile)
{
    TTempFolder folder;
    const std::string old = ManyLines(600000);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, -SIGHUP}) {
        SCOPED_TRACE(signal < 0 ? "ignored SIGHUP" : strsignal(signal));
        const bool ignored = signal < 0;
        WriteBytes(folder / "big.hex", old);
        const pid_t child = StartHexsort({"-i", (folder / "big.hex").string()},
                                         ignored ? std::initializer_list<int>{SIGHUP} : std::initializer_list<int>{});
        ASSERT_GT(child, 0);
        int status = 0;
        // Caught with its temporary file there, the signal waits for the
        // child to go on.
        ASSERT_TRUE(StopWhen(
            child, [&folder] { return TemporaryFileSize(folder, "big.hex").has_value(); }, status))
            << "ended before its temporary file was seen: " << status;
        ::kill(child, ignored ? SIGHUP : signal);
        ::kill(child, SIGCONT);
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (ignored) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_FALSE(ReadBytes(folder / "big.hex") == old);
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
            EXPECT_TRUE(ReadBytes(folder / "big.hex") == old);
        }
        EXPECT_EQ(folder.Listing(), "big.hex;");
    }
}

// An input that another program changes while hexsort writes its sorted
// copy replaces nothing, whether -o or -i names the file: exit 1, the change
// named, the copy removed, no output file made, the input as the other
// program left it.
TEST(Replace, AnInputChangedWhileItIsReadReplacesNothing)
{
    TTempFolder folder;
    const std::string old = ManyLines(600000);
    const std::string in = (folder / "in.hex").string();
    WriteBytes(folder / "in.hex", old);
    ASSERT_EQ(Hexsort(folder, "in.hex -o sorted.hex").Status, 0);
    const std::uintmax_t sortedSize = std::filesystem::file_size(folder / "sorted.hex");
    std::filesystem::remove(folder / "sorted.hex");
    struct TChange {
        const char* Name;
        std::string Left; // what the input holds once changed
    };
    const TChange changes[] = {{"grown", old + "\r\n"}, {"cut short", old.substr(0, old.size() / 2)}};
    for (const bool inPlace : {false, true}) {
        for (const TChange& change : changes) {
            SCOPED_TRACE(std::string(inPlace ? "-i, " : "-o, ") + change.Name);
#if defined(__SANITIZE_THREAD__)
            // Pages cut away under threads that read them are mapped again as
            // zeros by the SIGBUS handler, which ThreadSanitizer reports as a
            // write racing with the reads (often with no stack to suppress
            // it by); the other builds run this case.
            if (change.Left.size() < old.size()) {
                continue;
            }
#endif
            const std::string target = inPlace ? "in.hex" : "out.hex";
            const std::vector<std::string> arguments =
                inPlace ? std::vector<std::string>{"-i", in}
                        : std::vector<std::string>{in, "-o", (folder / target).string()};
            // Caught while the copy is still being written, before the input
            // is looked at again; a run that slips past that is run again.
            int status = 0;
            bool caught = false;
            for (int attempt = 0; attempt < 20 && !caught; ++attempt) {
                WriteBytes(folder / "in.hex", old);
                std::filesystem::remove(folder / "out.hex");
                const pid_t child = StartHexsort(arguments, {}, (folder / "err").string());
                ASSERT_GT(child, 0);
                caught = StopWhen(
                    child,
                    [&] {
                        const std::optional<std::uintmax_t> size = TemporaryFileSize(folder, target);
                        return size && *size < sortedSize;
                    },
                    status);
                if (caught) {
                    if (change.Left.size() > old.size()) {
                        const int fd = ::open(in.c_str(), O_WRONLY | O_APPEND);
                        ASSERT_EQ(::write(fd, "\r\n", 2), 2);
                        ::close(fd);
                    } else {
                        std::filesystem::resize_file(folder / "in.hex", change.Left.size());
                    }
                    ::kill(child, SIGCONT);
                    ASSERT_EQ(::waitpid(child, &status, 0), child);
                }
            }
            ASSERT_TRUE(caught) << "never caught while writing its copy";
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
            EXPECT_EQ(ReadBytes(folder / "err"),
                      "hexsort: Cannot read file " + in + ": it changed while it was read\n");
            EXPECT_TRUE(ReadBytes(folder / "in.hex") == change.Left) << "the input is not as the change left it";
            EXPECT_EQ(folder.Listing(), "err;in.hex;");
        }
    }
}

// The sorted copy and then its folder are flushed to disk around the rename,
// as the system's calls show.
TEST(Replace, FlushesBeforeAndAfterTheRename)
{
    TTempFolder folder;
    if (Shell(folder, "strace -o /dev/null true 2>/dev/null") != 0) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    WriteBytes(folder / "in.hex", kUnsorted);
    WriteBytes(folder / "out.hex", "earlier\r\n");
    // LeakSanitizer cannot run under a tracer.
    ASSERT_EQ(Shell(folder, "ASAN_OPTIONS=detect_leaks=0 strace -f -qq -e "
                            "trace=openat,fsync,fdatasync,renameat,renameat2,rename,close -o trace '" HEXSORT_PATH
                            "' in.hex -o out.hex"),
              0);
    EXPECT_EQ(ReadBytes(folder / "out.hex"), kSorted);
    const std::string trace = ReadBytes(folder / "trace");
    // The temporary file's descriptor, from the call that made it.
    const std::size_t made = trace.find(".out.hex.");
    ASSERT_NE(made, std::string::npos) << trace;
    const std::size_t result = trace.find("= ", made);
    const std::string fd = trace.substr(result + 2, trace.find('\n', result) - result - 2);
    const std::size_t flushed = trace.find("fsync(" + fd + ")", made);
    const std::size_t closed = trace.find("close(" + fd + ")", made);
    const std::size_t renamed = trace.find("rename", made);
    ASSERT_NE(renamed, std::string::npos) << trace;
    EXPECT_LT(flushed, closed) << trace;
    EXPECT_LT(closed, renamed) << trace;
    const std::size_t folderFlushed = trace.find("fsync(", renamed);
    EXPECT_NE(folderFlushed, std::string::npos) << trace;
}

} // namespace
