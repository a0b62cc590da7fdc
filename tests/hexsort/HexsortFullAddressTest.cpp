// SPDX-License-Identifier: MIT
// hexsort --full-address on firmware files: the memory image as an
// independent reader (srec_cmp, from srecord) loads them. Streams, files,
// --check and the refusals of either order are in HexsortTest.cpp's tables.

#include "tests/support/HexsortRunner.h"
#include "tests/support/Samples.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

// Firmware as a linker writes it: each section a run of 16-byte records
// (none across a 64 KiB line), the sections in an order of their own rather
// than by address, an extended-address record wherever the segment changes.
struct TSection {
    std::uint32_t Address;
    std::size_t Size;
};
std::string Firmware(std::vector<TSection> runs, unsigned extendedType, std::uint32_t seed,
                     const std::string& start = "")
{
    std::mt19937 random(seed);
    std::shuffle(runs.begin(), runs.end(), random);
    std::vector<std::string> lines;
    std::uint32_t segment = 0;
    for (const TSection& run : runs) {
        for (std::uint32_t at = run.Address; at < run.Address + run.Size;) {
            const std::uint32_t next = std::min<std::uint32_t>(
                {at + 16, static_cast<std::uint32_t>(run.Address + run.Size), (at | 0xFFFF) + 1});
            if (at >> 16 != segment) {
                segment = at >> 16;
                const std::uint32_t value = extendedType == 2 ? segment << 12 : segment;
                lines.push_back(Record(
                    extendedType, 0, {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value & 0xFF)}));
            }
            std::vector<std::uint8_t> data(next - at);
            for (std::uint8_t& byte : data) {
                byte = static_cast<std::uint8_t>(random());
            }
            lines.push_back(Record(0, at, data));
            at = next;
        }
    }
    if (!start.empty()) {
        lines.push_back(start);
    }
    lines.push_back(":00000001FF");
    return Lines(lines);
}

// Sorted by full address, each file loads what it loaded before, as srec_cmp
// reads both; the 16-bit sort refuses every one of them.
TEST(HexsortFullAddress, KeepsTheMemoryImageOfFirmwareFiles)
{
    TTempFolder folder;
    ASSERT_EQ(std::system("srec_cmp -version >/dev/null 2>&1"), 0) << "needs srec_cmp (Debian's srecord)";
    struct TCase {
        const char* Name;
        std::string Text;
    };
    const TCase cases[] = {
        // avr-objcopy without -R .eeprom: flash, then EEPROM under 04 0081.
        {"AVR flash and EEPROM",
         Firmware({{0x0000, 0x68}, {0x0068, 0x5A0}, {0x0608, 0x2E}, {0x810000, 0x40}, {0x810040, 0x13}}, 4, 1)},
        // An ATmega2560 image above 64 KiB, segments by type 02, a run across
        // the 64 KiB line.
        {"ATmega2560 above 64 KiB",
         Firmware({{0x00000, 0xE4}, {0x000E4, 0x1200}, {0x0FF00, 0x230}, {0x1E000, 0x400}, {0x3F000, 0x800}}, 2, 2)},
        // An STM32 image: flash at 0x08000000 over two segments, option
        // bytes, the entry point.
        {"STM32 flash at 0x08000000",
         Firmware(
             {{0x08000000, 0x1C4}, {0x080001C4, 0x2400}, {0x0800FF80, 0x300}, {0x08020000, 0x54}, {0x1FFFC000, 0x10}},
             4, 3, Record(5, 0, {0x08, 0x00, 0x01, 0xC5}))},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteBytes(folder / "in.hex", c.Text);
        const TRun refused = Hexsort(folder, "in.hex");
        EXPECT_EQ(refused.Status, 1);
        EXPECT_NE(refused.Err.find("would move out of its extended address segment"), std::string::npos) << refused.Err;

        const TRun sorted = Hexsort(folder, "--full-address in.hex -o out.hex");
        ASSERT_EQ(sorted.Status, 0) << sorted.Err;
        EXPECT_EQ(sorted.Err, "");
        EXPECT_NE(ReadBytes(folder / "out.hex"), c.Text);
        const std::string compare = "cd '" + folder.Path().string() +
                                    "' && srec_cmp -disable-sequence-warnings in.hex -intel out.hex -intel >said 2>&1";
        EXPECT_EQ(std::system(compare.c_str()), 0) << ReadBytes(folder / "said");
        // srec_cmp tells start addresses that differ, not one that is lost.
        const std::size_t start = c.Text.find(":04000005");
        if (start != std::string::npos) {
            EXPECT_NE(ReadBytes(folder / "out.hex").find(c.Text.substr(start, 19)), std::string::npos);
        }
        const TRun checked = Hexsort(folder, "--check --full-address out.hex");
        EXPECT_EQ(checked.Status, 0) << checked.Err;
    }
}

} // namespace
