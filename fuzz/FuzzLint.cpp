// SPDX-License-Identifier: MIT
// Lint on arbitrary bytes, in both orders: it never fails, tells its
// problems in line order with the whole file's last, finds the same with
// work cut into parts, and agrees with the sort: a file in which it finds
// nothing but the order is one the sort takes, and what the sort writes
// from it holds no problem at all.

#include "fuzz/Properties.h"
#include "runtime/Parallel.h"
#include "sorting/Lint.h"
#include "sorting/ReadingRule.h"
#include "sorting/SortPass.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

using tavrolin::LinesOfText;
using tavrolin::LintLines;
using tavrolin::SetParallelScale;
using tavrolin::THexError;
using tavrolin::TLineList;
using tavrolin::TLintFor;
using tavrolin::TOrder;
using tavrolin::TSortPass;
using tavrolin::TStringOutput;

using namespace fuzzcheck;

namespace {

using TProblems = std::vector<std::pair<std::size_t, std::string>>;

TProblems Lint(const TLineList& lines, TOrder order, TLintFor purpose)
{
    TProblems problems;
    const std::size_t count = LintLines(
        lines, order, [&problems](std::size_t line, std::string_view message) { problems.emplace_back(line, message); },
        purpose);
    Require(count == problems.size(), "the count of the problems told");
    return problems;
}

void CheckOrder(const TLineList& lines, const TProblems& problems)
{
    bool wholeFile = false;
    for (std::size_t k = 0; k < problems.size(); ++k) {
        const std::size_t line = problems[k].first;
        Require(!problems[k].second.empty(), "a message");
        if (line == 0) {
            wholeFile = true;
            continue;
        }
        Require(!wholeFile, "the whole file's problems last");
        Require(line <= lines.size(), "a line of the file");
        Require(k == 0 || problems[k - 1].first <= line, "lines in ascending order");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TLineList lines;
    try {
        lines = LinesOfText(bytes);
    } catch (const std::invalid_argument&) {
        return 0; // the NUL rule refuses it
    }
    for (const TOrder order : {TOrder::Address16, TOrder::FullAddress}) {
        SetParallelScale(1);
        const TProblems plain = Lint(lines, order, TLintFor::File);
        SetParallelScale(std::size_t{1} << 12);
        const TProblems inParts = Lint(lines, order, TLintFor::File);
        SetParallelScale(1);
        Require(inParts == plain, "the same problems with work cut into parts");
        CheckOrder(lines, plain);

        if (!Lint(lines, order, TLintFor::Sorting).empty()) {
            continue;
        }
        const std::string text(bytes.substr(0, bytes.find('\0')));
        std::string sorted;
        try {
            const TSortPass pass(text, order, [&lines]() -> const TLineList& { return lines; });
            TStringOutput output;
            pass.Emit(output);
            sorted = std::move(output.Text);
        } catch (const THexError& error) {
            Require(false, "the sort takes a file lint finds nothing in but the order", error.what());
        }
        const TProblems written = Lint(LinesOfText(sorted), order, TLintFor::File);
        Require(written.empty(), "nothing in what the sort writes from it",
                written.empty() ? "" : std::to_string(written[0].first) + ": " + written[0].second);
    }
    return 0;
}
