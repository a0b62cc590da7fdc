// SPDX-License-Identifier: MIT
// Bad input and failures on purpose: every one must end in a clear error with
// nothing lost, or in the right output.

#include "tests/support/HexInputs.h"
#include "tests/support/HexsortRunner.h"
#include "tests/support/Samples.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <optional>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <unistd.h>

namespace {

using namespace std::string_literals;

// Lines of the output in order, checked for ascending addresses.
void ExpectSorted(const std::string& output, std::size_t records)
{
    std::size_t lines = 0;
    std::string previous = "0000";
    for (std::size_t at = 0; at < output.size(); ++lines) {
        const std::size_t end = output.find("\r\n", at);
        ASSERT_NE(end, std::string::npos);
        if (lines < records) {
            const std::string address = output.substr(at + 3, 4);
            ASSERT_LE(previous, address);
            previous = address;
        }
        at = end + 2;
    }
    EXPECT_EQ(lines, records + 2);
}

TEST(BadInput, ReadsOrRefusesEveryKindOfFile)
{
    TTempFolder folder;
    std::mt19937 random(3);
    std::string binary(4096, '\0');
    for (char& c : binary) {
        c = static_cast<char>(random());
    }
    WriteBytes(folder / "binary.bin", binary);
    WriteBytes(folder / "mixed.hex", ":0300300002337a1e\n:0400000001020304F2\r:00000001ff\r\n");
    WriteBytes(folder / "nul-first.hex", "\0:00000001FF\r\n"s);
    WriteBytes(folder / "nul-padding.hex", kUnsortedEndLast + "\0\0\0\0\x1A\x1A"s);

    struct TCase {
        const char* Name;
        std::string Arguments;
        int Status;
        std::string Out;
        std::string Err;
    };
    const TCase cases[] = {
        {"binary file", "binary.bin", 1, "",
         "hexsort: Cannot read file " + (folder / "binary.bin").string() + ": it holds a NUL character at byte " +
             std::to_string(binary.find('\0')) + "\n"},
        {"mixed line ends", "mixed.hex", 0, kSorted, ""},
        {"NUL before the records", "nul-first.hex", 1, "",
         "hexsort: Cannot read file " + (folder / "nul-first.hex").string() + ": it holds a NUL character at byte 0\n"},
        {"NUL padding after the records", "nul-padding.hex", 0, kSorted, ""},
        {"a folder", ".", 1, "", "hexsort: Cannot open file " + (folder / ".").string() + ": Is a directory\n"},
        {"an endless device", "/dev/zero", 1, "", "hexsort: Cannot open file /dev/zero: not a regular file\n"},
        {"a file that cannot be read", "/proc/self/mem", 1, "",
         "hexsort: Cannot open file /proc/self/mem: Input/output error\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = Hexsort(folder, c.Arguments);
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_EQ(run.Out, c.Out);
        EXPECT_EQ(run.Err, c.Err);
    }
}

// Both ends of a pipe, closed when it goes.
class TPipe {
public:
    TPipe()
    {
        if (::pipe2(fds_, O_CLOEXEC) != 0) {
            throw std::runtime_error("no pipe");
        }
    }
    ~TPipe()
    {
        CloseRead();
        CloseWrite();
    }
    TPipe(const TPipe&) = delete;
    TPipe& operator=(const TPipe&) = delete;
    [[nodiscard]] int Read() const { return fds_[0]; }
    [[nodiscard]] int Write() const { return fds_[1]; }
    void CloseRead() { Close(fds_[0]); }
    void CloseWrite() { Close(fds_[1]); }

private:
    static void Close(int& fd)
    {
        if (fd >= 0) {
            ::close(fd);
            fd = -1;
        }
    }
    int fds_[2] = {-1, -1};
};

// Standard input is checked as it comes: a byte other than padding after a
// NUL ends the run at once, though the stream would never end.
TEST(BadInput, StandardInputIsRefusedAtOnceAfterANul)
{
    TTempFolder folder;
    const int out = ::open((folder / "stdout").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);

    TPipe endless; // its writing end stays open all along
    const std::string bytes = ":00000001FF\r\n\0\0\r\nX"s;
    ASSERT_EQ(::write(endless.Write(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    const TRun piped = HexsortOn(folder, {"-o", "out.hex"}, endless.Read(), out);
    EXPECT_EQ(piped.Status, 1);
    EXPECT_EQ(piped.Err, "hexsort: Cannot read file standard input: it holds a NUL character at byte 13\n");

    const int random = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(random, 0);
    const TRun binary = HexsortOn(folder, {}, random, out);
    ::close(random);
    EXPECT_EQ(binary.Status, 1);
    EXPECT_EQ(binary.Err.rfind("hexsort: Cannot read file standard input: it holds a NUL character at byte ", 0), 0U)
        << binary.Err;
    ::close(out);
    EXPECT_EQ(folder.Listing(), "stdout;");
    EXPECT_EQ(ReadBytes(folder / "stdout"), "");

    // Padding after the NUL, however it comes, is still only padding.
    const TRun padded = Hexsort(folder, "", kUnsorted + "\0\0\x1A\r\n \t"s + std::string(200000, '\0'));
    EXPECT_EQ(padded.Status, 0);
    EXPECT_EQ(padded.Out, kSorted);
    const TRun hidden = Hexsort(folder, "", "\r\n\0"s + std::string(200000, '\0') + ":00000001FF\r\n");
    EXPECT_EQ(hidden.Status, 1);
    EXPECT_EQ(hidden.Err, "hexsort: Cannot read file standard input: it holds a NUL character at byte 2\n");
}

TEST(BadInput, StandardInputTooLargeForMemoryIsNamed)
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer's shadow memory does not fit an address space limit";
#endif
    TTempFolder folder;
    TPipe stream;
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    // Records without end until hexsort stops reading.
    std::thread writer([&stream] {
        const std::string block = hexinputs::Make("random", 20000);
        while (::write(stream.Write(), block.data(), block.size()) > 0) {
        }
    });
    const int out = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    const TRun run = HexsortOn(folder, {}, stream.Read(), out, [] {
        const rlimit limit{256 << 20, 256 << 20};
        ::setrlimit(RLIMIT_AS, &limit);
    });
    stream.CloseRead();
    writer.join();
    std::signal(SIGPIPE, previous);
    ::close(out);
    EXPECT_EQ(run.Status, 1);
    const std::string prefix = "hexsort: standard input is too large to sort in memory (";
    const std::string suffix = " bytes read)\n";
    ASSERT_EQ(run.Err.rfind(prefix, 0), 0U) << run.Err;
    ASSERT_GT(run.Err.size(), prefix.size() + suffix.size());
    EXPECT_EQ(run.Err.substr(run.Err.size() - suffix.size()), suffix);
    const std::string count = run.Err.substr(prefix.size(), run.Err.size() - prefix.size() - suffix.size());
    EXPECT_EQ(count.find_first_not_of("0123456789"), std::string::npos) << count;
    EXPECT_GT(std::stoull(count), 1ULL << 20);
}

TEST(BadInput, HugeLineAndMillionLines)
{
    TTempFolder folder;
    // One line of 50 MB: count 00, so the record is read from its first
    // eleven characters and the rest of the line is dropped.
    WriteBytes(folder / "line.hex", ":" + std::string(50'000'000, '0'));
    const TRun line = Hexsort(folder, "line.hex");
    EXPECT_EQ(line.Status, 0) << line.Err;
    EXPECT_EQ(line.Out, ":0000000000\r\n\r\n\r\n");

    WriteBytes(folder / "million.hex", hexinputs::Make("random", 1'000'000));
    const TRun million = Hexsort(folder, "million.hex");
    ASSERT_EQ(million.Status, 0) << million.Err;
    ExpectSorted(million.Out, 1'000'000);
}

// The files that make the quicksort's splits worst (McIlroy's adversary, each
// address once and each 15 times) sort within a 256 KiB stack, the threads'
// stacks included: the recursion stays shallow however the splits fall.
TEST(BadInput, WorstSplitsSortWithinASmallStack)
{
    TTempFolder folder;
    for (const std::size_t count : {std::size_t{65536}, std::size_t{983040}}) {
        SCOPED_TRACE(count);
        WriteBytes(folder / "worst.hex", hexinputs::Make("adversary", count));
        const TRun run = Hexsort(folder, "worst.hex", "", "ulimit -s 256;");
        ASSERT_EQ(run.Status, 0) << run.Err;
        ExpectSorted(run.Out, count);
    }
}

TEST(WriteFailure, DiskFullKeepsTheEarlierFile)
{
    TTempFolder folder;
    TSmallDisk disk(folder / "disk", "size=256k");
    if (!disk.Mounted()) {
        GTEST_SKIP() << "cannot mount a small file system here";
    }
    WriteBytes(folder / "big.hex", hexinputs::Make("random", 20000));
    WriteBytes(folder / "disk" / "out.hex", kSorted);
    const TRun run = Hexsort(folder, "big.hex -o disk/out.hex");
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Err,
              "hexsort: Cannot create file " + (folder / "disk/out.hex").string() + ": No space left on device\n");
    EXPECT_EQ(ReadBytes(folder / "disk" / "out.hex"), kSorted);
    EXPECT_EQ(TTempFolder::ListingOf(folder / "disk"), "out.hex;");

    // In place, where the sorted copy does not fit beside the original.
    WriteBytes(folder / "disk" / "in.hex", hexinputs::Make("random", 3000));
    const std::string before = ReadBytes(folder / "disk" / "in.hex");
    const TRun inPlace = Hexsort(folder, "-i disk/in.hex");
    EXPECT_EQ(inPlace.Status, 1);
    EXPECT_TRUE(ReadBytes(folder / "disk" / "in.hex") == before);
    EXPECT_EQ(TTempFolder::ListingOf(folder / "disk"), "in.hex;out.hex;");
}

TEST(WriteFailure, ReadOnlyFolderKeepsTheEarlierFile)
{
    TTempFolder folder;
    TSmallDisk disk(folder / "disk", "size=256k");
    if (!disk.Mounted()) {
        GTEST_SKIP() << "cannot mount a small file system here";
    }
    WriteBytes(folder / "disk" / "in.hex", kUnsorted);
    disk.MakeReadOnly();
    const TRun run = Hexsort(folder, "-i disk/in.hex");
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Err,
              "hexsort: Cannot create file " + (folder / "disk/in.hex").string() + ": Read-only file system\n");
    EXPECT_EQ(ReadBytes(folder / "disk" / "in.hex"), kUnsorted);
}

TEST(WriteFailure, FileSizeLimitKeepsTheEarlierFile)
{
    TTempFolder folder;
    WriteBytes(folder / "big.hex", hexinputs::Make("random", 20000));
    const std::string before = ReadBytes(folder / "big.hex");
    const TRun limited = Hexsort(folder, "-i big.hex", "", "ulimit -f 64;");
    EXPECT_EQ(limited.Status, 1);
    EXPECT_EQ(limited.Err, "hexsort: Cannot create file " + (folder / "big.hex").string() + ": File too large\n");
    EXPECT_TRUE(ReadBytes(folder / "big.hex") == before);
    EXPECT_EQ(folder.Listing(), "big.hex;");
}

TEST(WriteFailure, StandardOutputFullIsReported)
{
    TTempFolder folder;
    WriteBytes(folder / "in.hex", kUnsorted);
    const std::string command = "cd '" + folder.Path().string() + "' && '" HEXSORT_PATH "' in.hex >/dev/full 2>err";
    const int status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadBytes(folder / "err"), "hexsort: Cannot write to standard output: No space left on device\n");
}

// A reader that has gone away: the write fails and says so, rather than the
// program dying of SIGPIPE without a word.
TEST(WriteFailure, BrokenPipeIsReported)
{
    TTempFolder folder;
    WriteBytes(folder / "in.hex", kUnsorted);
    TPipe closed;
    closed.CloseRead();
    const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    const TRun run = HexsortOn(folder, {"in.hex"}, in, closed.Write());
    ::close(in);
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Err, "hexsort: Cannot write to standard output: Broken pipe\n");
}

// Killed at any moment while replacing a file, hexsort leaves either the old
// bytes or the new ones there, never a mix: the old ones until the sorted copy
// has taken their place, the new ones from then on.
TEST(WriteFailure, KilledMidWriteLeavesOldOrNewBytes)
{
    TTempFolder folder;
    const std::string old = hexinputs::Make("random", 300000);
    WriteBytes(folder / "expected-input.hex", old);
    ASSERT_EQ(Hexsort(folder, "expected-input.hex -o expected.hex").Status, 0);
    const std::string sorted = ReadBytes(folder / "expected.hex");
    std::filesystem::remove(folder / "expected-input.hex");
    std::filesystem::remove(folder / "expected.hex");

    // The moments to kill at, told by the temporary copy: none yet, written
    // up to a share of the sorted bytes, or gone again once it has been
    // renamed over the file.
    struct TMoment {
        const char* Name;
        std::optional<std::uintmax_t> Written; // at least this much in the copy
        bool Renamed;
    };
    const TMoment moments[] = {
        {"before the copy", std::nullopt, false},
        {"copy made", 0, false},
        {"a quarter written", sorted.size() / 4, false},
        {"half written", sorted.size() / 2, false},
        {"three quarters written", sorted.size() * 3 / 4, false},
        {"all written", sorted.size(), false},
        {"renamed", std::nullopt, true},
    };
    for (const TMoment& moment : moments) {
        SCOPED_TRACE(moment.Name);
        WriteBytes(folder / "in.hex", old);
        const pid_t child = StartHexsort({"-i", (folder / "in.hex").string()});
        ASSERT_GT(child, 0);
        bool copied = false;
        bool copying = false;
        int status = 0;
        const bool caught = StopWhen(
            child,
            [&] {
                const std::optional<std::uintmax_t> size = TemporaryFileSize(folder, "in.hex");
                copying = size.has_value();
                copied = copied || copying;
                if (moment.Renamed) {
                    return copied && !copying;
                }
                return !moment.Written || (size && *size >= *moment.Written);
            },
            status);
        if (caught) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        }
        // Killed while the copy stood beside the file, the file is as it was;
        // after it took the file's place, or at the end, it is the sorted one.
        const bool replaced = !caught || (copied && !copying);
        EXPECT_TRUE(ReadBytes(folder / "in.hex") == (replaced ? sorted : old))
            << (replaced ? "not the sorted bytes" : "not the old bytes");
        for (const auto& entry : std::filesystem::directory_iterator(folder.Path())) {
            std::filesystem::remove(entry.path()); // a killed run's copy
        }
    }
}

} // namespace

// Threads are sized by the processors the process may use, not by those the
// machine has: pinned to one, a large sort starts no thread at all; a small
// one starts none whatever it may use.
TEST(Resources, ThreadsAreMadeOnceAndOnlyAsTheProcessMayUse)
{
    TTempFolder folder;
    if (std::system("strace -o /dev/null true 2>/dev/null") != 0) {
        GTEST_SKIP() << "strace cannot trace here";
    }
    WriteBytes(folder / "big.hex", hexinputs::Make("random", 400'000));
    WriteBytes(folder / "small.hex", hexinputs::Make("random", 4096));
    const auto threadsStarted = [&folder](const std::string& pin, const std::string& file = "big.hex") {
        const TRun run =
            Hexsort(folder, file + " -o out.hex", "",
                    "ASAN_OPTIONS=detect_leaks=0 " + pin + " strace -f -qq -e trace=clone,clone3 -o trace ");
        EXPECT_EQ(run.Status, 0) << run.Err;
        const std::string trace = ReadBytes(folder / "trace");
        std::size_t count = 0;
        for (std::size_t at = trace.find("clone"); at != std::string::npos; at = trace.find("clone", at + 1)) {
            ++count;
        }
        return count;
    };
#if defined(__SANITIZE_THREAD__)
    const std::size_t runtime = 1; // ThreadSanitizer's own, started with the first other thread
#else
    const std::size_t runtime = 0;
#endif
    EXPECT_EQ(threadsStarted("taskset -c 0"), 0U);
    EXPECT_EQ(threadsStarted("", "small.hex"), 0U);
    if (std::thread::hardware_concurrency() > 1) {
        // The file is large enough to be shared out, by one thread beside the
        // first, made once for the whole run.
        EXPECT_EQ(threadsStarted("taskset -c 0,1"), runtime + 1);
    }
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    EXPECT_LE(threadsStarted(""), runtime + static_cast<std::size_t>(std::clamp(CPU_COUNT(&allowed), 1, 16) - 1));
}
