// SPDX-License-Identifier: MIT
#pragma once

// Sample records and files that several tests use. Real compiler output is in
// tests/data.

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// A small file out of order: lower-case hex digits, the end-of-file record
// in the middle; and the bytes sorting writes for it.
inline const std::string kUnsorted = ":0300300002337a1e\r\n:00000001ff\r\n:0400000001020304F2\r\n";
inline const std::string kSorted = ":0400000001020304F2\r\n:0300300002337a1E\r\n:00000001FF\r\n:00000001FF\r\n";
// The same records with the end-of-file record last, which sorts to the same
// bytes; hexsort warns of the other, whose last record loaders never load.
inline const std::string kUnsortedEndLast = ":0300300002337a1e\r\n:0400000001020304F2\r\n:00000001ff\r\n";

// A record with its checksum computed, so that other readers accept it, in
// upper case, without a line break. The address is taken modulo 0x10000.
inline std::string Record(unsigned type, unsigned address, const std::vector<std::uint8_t>& data)
{
    char field[16];
    std::snprintf(field, sizeof field, ":%02X%04X%02X", static_cast<unsigned>(data.size()), address & 0xFFFF, type);
    std::string line = field;
    unsigned sum = static_cast<unsigned>(data.size()) + (address >> 8 & 0xFF) + (address & 0xFF) + type;
    for (const std::uint8_t byte : data) {
        std::snprintf(field, sizeof field, "%02X", byte);
        line += field;
        sum += byte;
    }
    std::snprintf(field, sizeof field, "%02X", (0x100 - sum % 0x100) % 0x100);
    return line + field;
}

// The lines as a file holds them, each followed by CR LF.
inline std::string Lines(const std::vector<std::string>& lines)
{
    std::string text;
    for (const std::string& line : lines) {
        text += line + "\r\n";
    }
    return text;
}
