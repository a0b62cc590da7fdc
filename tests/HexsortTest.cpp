/*
 * Runs the built hexsort program through a shell and checks its exit status, its two output
 * streams and the files it leaves behind. Each test works in a TTempFolder of its own, which
 * Hexsort makes the current folder, so arguments are relative names while some error messages are
 * expected with full paths. Status 0 stands for success, 1 for a failure or for a file that
 * --check finds unsorted, and 2 for wrong usage. The last test also compares the memory that the
 * input and the output would load, since sorting must not change it.
 */
#include "tests/HexsortRunner.h"
#include "tests/TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

#include <sys/wait.h>

namespace {

const std::string kUnsorted = ":0300300002337a1e\r\n:00000001ff\r\n:0400000001020304F2\r\n";
// The data record at 0000 comes before the one at 0030; the end-of-file line, also at 0000, is
// held back to the end.
const std::string kSorted = ":0400000001020304F2\r\n:0300300002337a1E\r\n:00000001FF\r\n:00000001FF\r\n";

TEST(Hexsort, SortsBetweenFilesAndStreams)
{
    TTempFolder folder;
    WriteBytes(folder / "in.hex", kUnsorted);
    struct TCase {
        const char* Name;
        std::string Arguments;
        std::string Input;
    };
    const TCase cases[] = {
        {"file to standard output", "in.hex", ""},
        {"standard input to standard output", "", kUnsorted},
        {"dash for both", "- -o -", kUnsorted},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = Hexsort(folder, c.Arguments, c.Input);
        EXPECT_EQ(run.Status, 0);
        EXPECT_EQ(run.Out, kSorted);
        EXPECT_EQ(run.Err, "");
    }

    const TRun toFile = Hexsort(folder, "in.hex -o out.hex");
    EXPECT_EQ(toFile.Status, 0);
    EXPECT_EQ(toFile.Out, "");
    EXPECT_EQ(ReadBytes(folder / "out.hex"), kSorted);

    const TRun inPlace = Hexsort(folder, "--in-place in.hex");
    EXPECT_EQ(inPlace.Status, 0);
    EXPECT_EQ(ReadBytes(folder / "in.hex"), kSorted);
    EXPECT_EQ(folder.Listing(), "in.hex;out.hex;");
}

TEST(Hexsort, ChecksWhetherAFileIsSorted)
{
    TTempFolder folder;
    WriteBytes(folder / "sorted.hex", kSorted);
    WriteBytes(folder / "unsorted.hex", kUnsorted);
    // Sorted records, but the end-of-file line only once.
    WriteBytes(folder / "once.hex", ":0400000001020304F2\r\n:00000001FF\r\n");

    EXPECT_EQ(Hexsort(folder, "--check sorted.hex").Status, 0);
    EXPECT_EQ(Hexsort(folder, "--check", kSorted).Status, 0);
    const TRun unsorted = Hexsort(folder, "--check unsorted.hex");
    EXPECT_EQ(unsorted.Status, 1);
    EXPECT_EQ(unsorted.Err, "hexsort: unsorted.hex is not sorted\n");
    EXPECT_EQ(unsorted.Out, "");
    // Fails although the records are in order: to count as sorted, a file needs the end-of-file
    // line twice, as a sort writes it.
    EXPECT_EQ(Hexsort(folder, "--check once.hex").Status, 1);
    EXPECT_EQ(ReadBytes(folder / "unsorted.hex"), kUnsorted);
}

TEST(Hexsort, ReportsErrorsAndWritesNothing)
{
    TTempFolder folder;
    WriteBytes(folder / "bad.hex", ":00000001FF\r\n:10000000zz\r\n");
    WriteBytes(folder / "keep.hex", kUnsorted);
    const std::string badPath = (folder / "missing.hex").string();
    struct TCase {
        const char* Name;
        std::string Arguments;
        int Status;
        std::string Err;
    };
    const TCase cases[] = {
        {"bad line to a file", "bad.hex -o keep.hex", 1,
         "hexsort: bad.hex:2: '$' is not a valid integer value\n"},
        {"bad line in place", "-i bad.hex", 1, "hexsort: bad.hex:2: '$' is not a valid integer value\n"},
        {"bad line to standard output", "bad.hex", 1, "hexsort: bad.hex:2: '$' is not a valid integer value\n"},
        {"missing input", "missing.hex -o keep.hex", 1, "hexsort: Cannot open file " + badPath + ": No such file or directory\n"},
        {"output folder missing", "keep.hex -o gone/out.hex", 1,
         "hexsort: Cannot create file " + (folder / "gone/out.hex").string() + ": No such file or directory\n"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TRun run = Hexsort(folder, c.Arguments);
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_EQ(run.Err, c.Err);
        EXPECT_EQ(run.Out, "");
    }
    // The failed runs that named keep.hex as their output must not have touched it.
    EXPECT_EQ(ReadBytes(folder / "keep.hex"), kUnsorted);
    EXPECT_EQ(ReadBytes(folder / "bad.hex"), ":00000001FF\r\n:10000000zz\r\n");
    EXPECT_EQ(folder.Listing(), "bad.hex;keep.hex;");

    // An empty line is a fault, not skipped, and the message names standard input in the file's
    // place.
    const TRun fromStdin = Hexsort(folder, "", "\r\n");
    EXPECT_EQ(fromStdin.Status, 1);
    EXPECT_EQ(fromStdin.Err, "hexsort: <stdin>:1: '$' is not a valid integer value\n");
}

TEST(Hexsort, UsageErrorsExitWithTwo)
{
    TTempFolder folder;
    WriteBytes(folder / "in.hex", kUnsorted);
    const char* const cases[] = {
        "--no-such-option",
        "-i",
        "-i in.hex -o out.hex",
        "--check -i in.hex",
        "--check in.hex -o out.hex",
        "in.hex other.hex",
        "-o",
    };
    for (const char* arguments : cases) {
        SCOPED_TRACE(arguments);
        const TRun run = Hexsort(folder, arguments);
        EXPECT_EQ(run.Status, 2);
        EXPECT_EQ(run.Out, "");
        // With position 0, rfind can match only at the start, so this asks for the program's
        // prefix and leaves the rest of the wording open.
        EXPECT_EQ(run.Err.rfind("hexsort: ", 0), 0U) << run.Err;
    }
    EXPECT_EQ(folder.Listing(), "in.hex;");
    EXPECT_EQ(ReadBytes(folder / "in.hex"), kUnsorted);
}

TEST(Hexsort, TellsItsVersionAndUsage)
{
    TTempFolder folder;
    const TRun version = Hexsort(folder, "--version");
    EXPECT_EQ(version.Status, 0);
    EXPECT_EQ(version.Out, TAVROLIN_VERSION_TEXT "\n");
    const TRun help = Hexsort(folder, "--help");
    EXPECT_EQ(help.Status, 0);
    for (const char* option : {"INPUT", "--output", "--in-place", "--check", "--version"}) {
        EXPECT_NE(help.Out.find(option), std::string::npos) << option;
    }
}

// The memory an Intel HEX file loads, by absolute address, for records of
// types 00, 02 and 04.
std::map<unsigned long, unsigned> MemoryImage(const std::string& text)
{
    // For :0300300002337a1e the count is 3, the address 0030 and the type 0, so 0x30, 0x31 and
    // 0x32 get 02, 33 and 7a. A later record overwrites an earlier one at the same address.
    std::map<unsigned long, unsigned> memory;
    unsigned long base = 0;
    std::size_t at = 0;
    while (at < text.size()) {
        // The text must end each line in CR LF: without one, npos + 2 wraps to 1.
        const std::size_t end = text.find("\r\n", at);
        const std::string line = text.substr(at, end - at);
        at = end + 2;
        if (line.empty()) {
            continue;
        }
        const auto byte = [&line](std::size_t i) { return std::stoul(line.substr(1 + 2 * i, 2), nullptr, 16); };
        const unsigned long count = byte(0);
        const unsigned long address = byte(1) * 256 + byte(2);
        const unsigned long type = byte(3);
        if (type == 0) {
            for (unsigned long i = 0; i < count; ++i) {
                memory[base + address + i] = static_cast<unsigned>(byte(4 + i));
            }
        } else if (type == 2) {
            // A type 02 value counts in steps of 16 bytes and a type 04 value is the upper half of
            // a 32-bit address: 1000 and 0001 both give base 0x10000.
            base = (byte(4) * 256 + byte(5)) * 16;
        } else if (type == 4) {
            base = (byte(4) * 256 + byte(5)) * 65536;
        }
    }
    return memory;
}

TEST(Hexsort, SortsRealCompilerOutputKeepingItsMemoryImage)
{
    TTempFolder folder;
    std::string unsorted = ReadBytes(TESTS_DATA_DIR "/blink.ihx");
    WriteBytes(folder / "blink.ihx", unsorted);
    const TRun run = Hexsort(folder, "blink.ihx");
    ASSERT_EQ(run.Status, 0) << run.Err;
    EXPECT_EQ(run.Out, ReadBytes(TESTS_DATA_DIR "/blink.sorted.hex"));

    // The compiler ends lines with LF alone; the image is what matters.
    std::string crlf;
    // MemoryImage splits at CR LF only, so each LF becomes one first.
    for (char c : unsorted) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    EXPECT_EQ(MemoryImage(run.Out), MemoryImage(crlf));
    // Two empty images would be equal too; this makes sure there were bytes to compare.
    EXPECT_GT(MemoryImage(crlf).size(), 150U);
}

} // namespace
