// SPDX-License-Identifier: MIT
#pragma once

// What every successful sort must produce and every failure must look like,
// checked by the fuzz targets; a broken promise aborts, which the fuzzer
// reports with the input that broke it.

#include "sorting/ByteOutput.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace fuzzcheck {

inline void Require(bool holds, const char* what, std::string_view detail = {})
{
    if (!holds) {
        const std::string shown(detail);
        std::fprintf(stderr, "property broken: %s [%s]\n", what, shown.c_str());
        std::abort();
    }
}

// A pass straight from the text either leaves text to the pass over lines
// or writes what that pass wrote (output, its lines), and never takes a text
// that pass refused (refusal, its message; empty when it sorted).
template <class TextPass>
void RequireTextPassAgrees(std::string_view text, const std::string& refusal, const std::vector<std::string>& output)
{
    const std::optional<TextPass> pass = TextPass::TryToSort(text.substr(0, text.find('\0')));
    if (!pass) {
        return;
    }
    Require(refusal.empty(), "no file the pass over lines refuses", refusal);
    tavrolin::TStringOutput written;
    pass->Emit(written);
    std::string expected;
    for (const std::string& line : output) {
        expected += line + "\r\n";
    }
    Require(written.Text == expected, "the bytes of the pass over lines");
}

inline bool StartsWith(std::string_view text, std::string_view prefix)
{
    return text.substr(0, prefix.size()) == prefix;
}

inline bool EndsWith(std::string_view text, std::string_view suffix)
{
    return text.size() >= suffix.size() && text.substr(text.size() - suffix.size()) == suffix;
}

// The messages the sort pass itself raises.
inline bool IsSortMessage(std::string_view message)
{
    const bool conversion = StartsWith(message, "'$") &&
                            message.find("' is not a valid integer value (") != std::string_view::npos &&
                            EndsWith(message, ")");
    const bool segment =
        StartsWith(message, "Line ") && EndsWith(message, " would move out of its extended address segment; "
                                                          "this file cannot be sorted by 16-bit address");
    return conversion || segment;
}

inline bool IsNulMessage(std::string_view message, std::string_view name)
{
    const std::string prefix = "Cannot read file " + std::string(name) + ": it holds a NUL character at byte ";
    return StartsWith(message, prefix) && message.size() > prefix.size() &&
           message.substr(prefix.size()).find_first_not_of("0123456789") == std::string_view::npos;
}

inline unsigned Hex(std::string_view digits)
{
    return static_cast<unsigned>(std::strtoul(std::string(digits).c_str(), nullptr, 16));
}

// Sorted output lines: every line but the last two a record in upper-case
// fixed columns, not of type 01, addresses never decreasing; then two equal
// lines.
inline void CheckSortedLines(const std::vector<std::string_view>& lines)
{
    Require(lines.size() >= 2, "at least the two end lines");
    unsigned previous = 0;
    for (std::size_t i = 0; i + 2 < lines.size(); ++i) {
        const std::string_view line = lines[i];
        Require(line.size() >= 11 && line[0] == ':', "a record line", line);
        Require(line.substr(1, 8).find_first_not_of("0123456789ABCDEF") == std::string_view::npos,
                "upper-case count, address and type", line);
        Require(line.substr(7, 2) != "01", "no end-of-file record before the end", line);
        const unsigned address = Hex(line.substr(3, 4));
        Require(address >= previous, "addresses never decrease", line);
        previous = address;
    }
    Require(lines[lines.size() - 1] == lines[lines.size() - 2], "the last two lines are equal");
}

} // namespace fuzzcheck
