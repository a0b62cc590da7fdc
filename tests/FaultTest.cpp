// Bad input and failures on purpose: every one must end in a clear error with
// nothing lost, or in the right output.

#include "bench/HexInputs.h"
#include "tests/HexsortRunner.h"
#include "tests/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>

#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

namespace {

using namespace std::string_literals;

const std::string kUnsorted = ":0300300002337a1e\r\n:00000001ff\r\n:0400000001020304F2\r\n";
// The end-of-file line goes last, and twice, though its address is 0000; the first record's data
// digits 7a keep their case while its checksum 1e comes out as 1E.
const std::string kSorted = ":0400000001020304F2\r\n:0300300002337a1E\r\n:00000001FF\r\n:00000001FF\r\n";

// count records of 16 bytes at random addresses, then the end record.
std::string ManyRecords(std::size_t count, unsigned seed = 7)
{
    std::mt19937 random(seed);
    std::string text;
    // Each record is 45 characters: a colon, 8 digits of header, 32 of data, 2 of checksum, CR and
    // LF; the end record needs 13 of the last 16.
    text.reserve(count * 45 + 16);
    char line[64];
    for (std::size_t i = 0; i < count; ++i) {
        // The last byte is random, not worked out from the record, so the tests that expect status
        // 0 also need hexsort to take a checksum that does not match.
        std::snprintf(line, sizeof line, ":10%04X00%08X%08X%08X%08X%02X\r\n", static_cast<unsigned>(random() & 0xFFFFU),
                      static_cast<unsigned>(random()), static_cast<unsigned>(random()),
                      static_cast<unsigned>(random()), static_cast<unsigned>(random()), static_cast<unsigned>(random() & 0xFFU));
        text += line;
    }
    return text + ":00000001FF\r\n";
}

// Lines of the output in order, checked for ascending addresses.
void ExpectSorted(const std::string& output, std::size_t records)
{
    std::size_t lines = 0;
    std::string previous = "0000";
    for (std::size_t at = 0; at < output.size(); ++lines) {
        const std::size_t end = output.find("\r\n", at);
        // This check also keeps the loop finite: npos + 2 would wrap round to 1 and the scan would
        // start again.
        ASSERT_NE(end, std::string::npos);
        if (lines < records) {
            // The address follows the colon and two count digits. Four digits of one case compare
            // as text in the order of their values: 00FF before 0100.
            const std::string address = output.substr(at + 3, 4);
            ASSERT_LE(previous, address);
            previous = address;
        }
        at = end + 2;
    }
    // The two lines beyond the records are the end-of-file line, written twice.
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
    WriteBytes(folder / "mixed.hex", ":0300300002337a1e\n:00000001ff\r:0400000001020304F2\r\n");
    // The s suffix keeps the literal's full length; as a plain char pointer it would end at the
    // first NUL and leave an empty file.
    WriteBytes(folder / "nul-first.hex", "\0:00000001FF\r\n"s);
    WriteBytes(folder / "nul-padding.hex", kUnsorted + "\0\0\0\0\x1A\x1A"s);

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
         "hexsort: Cannot read file " + (folder / "nul-first.hex").string() +
             ": it holds a NUL character at byte 0\n"},
        {"NUL padding after the records", "nul-padding.hex", 0, kSorted, ""},
        {"a folder", ".", 1, "", "hexsort: Cannot open file " + (folder / ".").string() + ": Is a directory\n"},
        {"an endless device", "/dev/zero", 1, "", "hexsort: Cannot open file /dev/zero: not a regular file\n"},
        {"a file that cannot be read", "/proc/self/mem", 1, "", "hexsort: Cannot open file /proc/self/mem: Input/output error\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = Hexsort(folder, c.Arguments);
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_EQ(run.Out, c.Out);
        EXPECT_EQ(run.Err, c.Err);
    }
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

    WriteBytes(folder / "million.hex", ManyRecords(1'000'000));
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
    // 65536 is the number of addresses four hex digits can hold, and 983040 is 15 times that.
    for (const std::size_t count : {std::size_t{65536}, std::size_t{983040}}) {
        SCOPED_TRACE(count);
        WriteBytes(folder / "worst.hex", hexinputs::Make("adversary", count));
        // The limit is set in the shell that starts hexsort, so it does not touch the test itself.
        const TRun run = Hexsort(folder, "worst.hex", "", "ulimit -s 256;");
        ASSERT_EQ(run.Status, 0) << run.Err;
        ExpectSorted(run.Out, count);
    }
}

// A small file system of its own, where the machine lets the tests mount one.
class TSmallDisk {
public:
    TSmallDisk(const std::filesystem::path& where, const char* options) : where_(where)
    {
        std::filesystem::create_directory(where);
        mounted_ = ::geteuid() == 0 && ::mount("tmpfs", where.c_str(), "tmpfs", 0, options) == 0;
    }
    // A disk declared after its TTempFolder is destroyed before it, so the mount is detached by
    // the time the folder goes; MNT_DETACH works even while something still uses the disk.
    ~TSmallDisk()
    {
        if (mounted_) {
            ::umount2(where_.c_str(), MNT_DETACH);
        }
    }
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;
    [[nodiscard]] bool Mounted() const { return mounted_; }
    // Remounting changes the flags of the mounted disk and keeps its files, so inputs have to be
    // written before this call.
    void MakeReadOnly() { ::mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr); }

private:
    std::filesystem::path where_;
    bool mounted_ = false;
};

TEST(WriteFailure, DiskFullKeepsTheEarlierFile)
{
    TTempFolder folder;
    TSmallDisk disk(folder / "disk", "size=256k");
    if (!disk.Mounted()) {
        GTEST_SKIP() << "cannot mount a small file system here";
    }
    // 20000 records make 900013 bytes (20000 * 45 + 13) and the disk holds 262144, so the output
    // cannot fit. The input lies outside the disk.
    WriteBytes(folder / "big.hex", ManyRecords(20000));
    WriteBytes(folder / "disk" / "out.hex", kSorted);
    const TRun run = Hexsort(folder, "big.hex -o disk/out.hex");
    EXPECT_EQ(run.Status, 1);
    EXPECT_EQ(run.Err, "hexsort: Cannot create file " + (folder / "disk/out.hex").string() + ": No space left on device\n");
    EXPECT_EQ(ReadBytes(folder / "disk" / "out.hex"), kSorted);
    EXPECT_EQ(TTempFolder::ListingOf(folder / "disk"), "out.hex;");

    // In place, where the sorted copy does not fit beside the original.
    WriteBytes(folder / "disk" / "in.hex", ManyRecords(3000));
    // 3000 records take 135013 bytes: one copy fits in 262144, but the original and its sorted
    // copy together do not.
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
    EXPECT_EQ(run.Err, "hexsort: Cannot create file " + (folder / "disk/in.hex").string() + ": Read-only file system\n");
    EXPECT_EQ(ReadBytes(folder / "disk" / "in.hex"), kUnsorted);
}

TEST(WriteFailure, FileSizeLimitKeepsTheEarlierFile)
{
    TTempFolder folder;
    WriteBytes(folder / "big.hex", ManyRecords(20000));
    const std::string before = ReadBytes(folder / "big.hex");
    // The limit is at most 64 KiB, whichever block size the shell counts in, against 900013 bytes
    // to write. Status 1 also shows that the SIGXFSZ raised at the limit did not kill the program.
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
    // The command is spelled out here because Hexsort sends standard output to a file of its own;
    // /dev/full refuses each write with ENOSPC.
    const std::string command = "cd '" + folder.Path().string() + "' && '" HEXSORT_PATH "' in.hex >/dev/full 2>err";
    const int status = std::system(command.c_str());
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(ReadBytes(folder / "err"), "hexsort: Cannot write to standard output: No space left on device\n");
}

// Killed at any moment while replacing a file, hexsort leaves either the old
// bytes or the new ones there, never a mix.
TEST(WriteFailure, KilledMidWriteLeavesOldOrNewBytes)
{
    TTempFolder folder;
    const std::string old = ManyRecords(300000);
    WriteBytes(folder / "expected-input.hex", old);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(Hexsort(folder, "expected-input.hex -o expected.hex").Status, 0);
    // The moments to kill at run from the start to well past the end of a
    // whole run, however fast this build is and however busy the machine.
    const auto whole = std::chrono::steady_clock::now() - start;
    const std::string sorted = ReadBytes(folder / "expected.hex");

    int sawOld = 0;
    int sawNew = 0;
    constexpr int kRounds = 16;
    for (int round = 0; round < kRounds; ++round) {
        // A round may have left the sorted bytes, so the unsorted input is put back; otherwise
        // later rounds could not tell old from new.
        WriteBytes(folder / "in.hex", old);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        // A child whose execl fails leaves by _exit, without running the destructors and exit
        // handlers copied from the test, TTempFolder's among them.
        if (child == 0) {
            ::execl(HEXSORT_PATH, "hexsort", "-i", (folder / "in.hex").c_str(), nullptr);
            ::_exit(127);
        }
        // Round 0 kills at once, round 5 after the time of one whole run (3 * 5 / 15) and round 15
        // after three.
        std::this_thread::sleep_for(whole * 3 * round / (kRounds - 1));
        ::kill(child, SIGKILL);
        // Waiting for the child makes sure it no longer writes when in.hex is read; a child that
        // had ended by itself is collected here too.
        int status = 0;
        ::waitpid(child, &status, 0);
        const std::string now = ReadBytes(folder / "in.hex");
        ASSERT_TRUE(now == old || now == sorted) << "round " << round << ": a mix of old and new bytes";
        (now == old ? sawOld : sawNew)++;
    }
    // Unless both outcomes turned up, the kills did not fall on both sides of the replacement.
    EXPECT_GT(sawOld, 0);
    EXPECT_GT(sawNew, 0);
}

} // namespace
