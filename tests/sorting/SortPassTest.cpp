// SPDX-License-Identifier: MIT
// The one way in: a file's text and an order give the bytes the passes over
// its lines give, read straight from the text where it can be, through the
// lines only where it must.

#include "sorting/SortPass.h"
#include "tests/support/LineLists.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using tavrolin::TFullAddressPass;
using tavrolin::THexError;
using tavrolin::THexSortPass;
using tavrolin::TLineList;
using tavrolin::TOrder;
using tavrolin::TSortPass;
using tavrolin::TStringOutput;

std::vector<std::string> LinesOf(const std::string& text)
{
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find("\r\n", at);
        lines.push_back(text.substr(at, end - at));
        at = end + 2;
    }
    return lines;
}

// What the pass writes, or nothing when it throws; asked tells whether it
// asked for the lines.
std::optional<std::string> Sorted(const std::string& text, TOrder order, const TLineList& lines, bool& asked)
{
    asked = false;
    try {
        const TSortPass pass(text, order, [&]() -> const TLineList& {
            asked = true;
            return lines;
        });
        TStringOutput output;
        pass.Emit(output);
        return output.Text;
    } catch (const THexError&) {
        return std::nullopt;
    }
}

template <class TLinePass>
std::optional<std::string> SortedByLines(const TLineList& lines)
{
    try {
        const TLinePass pass(lines);
        TStringOutput output;
        pass.Emit(output);
        return output.Text;
    } catch (const THexError&) {
        return std::nullopt;
    }
}

TEST(TSortPass, WritesWhatThePassesOverLinesWriteAndAsksForLinesOnlyWhereItMust)
{
    struct TCase {
        const char* Name;
        std::string Text;
        bool Lines16;   // the 16-bit order needs the lines
        bool LinesFull; // the full-address order needs them
    };
    const TCase cases[] = {
        {"well-formed", ":0200100011226B\r\n:0200000033448B\r\n:00000001FF\r\n", false, false},
        {"no end record", ":0200100011226B\r\n:0200000033448B\r\n", false, false},
        {"two segments", ":020000040001F9\r\n:0100000011EE\r\n:020000040000FA\r\n:0100100022CD\r\n:00000001FF\r\n",
         true, false},
        {"a faulty line", ":0200100011226B\r\n:02000\r\n:00000001FF\r\n", true, true},
        {"an empty line", ":0200100011226B\r\n\r\n:00000001FF\r\n", true, true},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const TLineList lines = ListOf(LinesOf(c.Text));
        bool asked = false;
        EXPECT_EQ(Sorted(c.Text, TOrder::Address16, lines, asked), SortedByLines<THexSortPass>(lines));
        EXPECT_EQ(asked, c.Lines16);
        EXPECT_EQ(Sorted(c.Text, TOrder::FullAddress, lines, asked), SortedByLines<TFullAddressPass>(lines));
        EXPECT_EQ(asked, c.LinesFull);
    }
}

} // namespace
