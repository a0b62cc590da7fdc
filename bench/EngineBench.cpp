// SPDX-License-Identifier: MIT
// The sort pass step by step, over the input shapes that matter to a
// quicksort, at sizes from 1k to 1M records. Each result carries the time per
// record ("per_record"), so that growth with size shows directly.
//
//   engine_bench [benchmark flags]
//   engine_bench --smoke    each benchmark once, at 1k records, as a test:
//                           fails unless every one of them ran

#include "sorting/HexSort.h"
#include "sorting/TextSortPass.h"
#include "tests/support/HexInputs.h"
#include "textfile/TextFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using tavrolin::ParseHexLine;
using tavrolin::SortHexLines;
using tavrolin::SortHexRefs;
using tavrolin::SplitText;
using tavrolin::TByteOutput;
using tavrolin::TCrLfWriter;
using tavrolin::THexRef;
using tavrolin::THexSortPass;
using tavrolin::THexValue;
using tavrolin::TLineList;
using tavrolin::TTextSortPass;

namespace {

const TLineList& Input(std::string_view shape, std::size_t count)
{
    static std::map<std::pair<std::string, std::size_t>, TLineList> inputs;
    const auto key = std::make_pair(std::string(shape), count);
    auto found = inputs.find(key);
    if (found == inputs.end()) {
        found = inputs.emplace(key, SplitText(hexinputs::Make(shape, count), "input")).first;
    }
    return found->second;
}

class TNullOutput final : public TByteOutput {
public:
    void Write(std::string_view bytes) override { benchmark::DoNotOptimize(bytes.data()); }
};

void PerRecord(benchmark::State& state, std::size_t records)
{
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(records));
    state.counters["per_record"] = benchmark::Counter(
        static_cast<double>(records), benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Parse(benchmark::State& state, std::string_view shape)
{
    const TLineList& lines = Input(shape, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            benchmark::DoNotOptimize(ParseHexLine(lines[i], i + 1));
        }
    }
    PerRecord(state, lines.size());
}

void Sort(benchmark::State& state, std::string_view shape)
{
    const TLineList& lines = Input(shape, static_cast<std::size_t>(state.range(0)));
    std::vector<THexRef> unsorted;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const THexValue record = ParseHexLine(lines[i], i + 1);
        unsorted.push_back({static_cast<std::uint32_t>(i), record.Address, record.RecType, 0});
    }
    std::vector<THexRef> refs(unsorted.size());
    for (auto _ : state) {
        // The copy back costs a small part of the sort and keeps every round
        // sorting the same input.
        std::memcpy(refs.data(), unsorted.data(), refs.size() * sizeof(THexRef));
        SortHexRefs(refs.data(), refs.size());
        benchmark::ClobberMemory();
    }
    PerRecord(state, lines.size());
}

void Render(benchmark::State& state, std::string_view shape)
{
    const TLineList& lines = Input(shape, static_cast<std::size_t>(state.range(0)));
    const THexSortPass pass(lines);
    TNullOutput output;
    for (auto _ : state) {
        pass.Emit(output);
    }
    PerRecord(state, lines.size());
}

void WholePass(benchmark::State& state, std::string_view shape)
{
    const std::string text = hexinputs::Make(shape, static_cast<std::size_t>(state.range(0)));
    std::size_t records = 0;
    for (auto _ : state) {
        const TLineList lines = SplitText(text, "input");
        const THexSortPass pass(lines);
        TNullOutput output;
        pass.Emit(output);
        records = lines.size();
    }
    PerRecord(state, records);
}

// What hexsort does with a file of well-formed records: sorted straight from
// its text, with no line list.
void TextPass(benchmark::State& state, std::string_view shape)
{
    const std::string text = hexinputs::Make(shape, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) {
        const std::optional<TTextSortPass> pass = TTextSortPass::TryToSort(text);
        if (!pass) {
            state.SkipWithError("the text pass left the file to the pass over lines");
            return;
        }
        TNullOutput output;
        pass->Emit(output);
    }
    PerRecord(state, static_cast<std::size_t>(state.range(0)));
}

// What the desktop program does: the sorted lines go into a line list, which
// is then written out.
void Desktop(benchmark::State& state, std::string_view shape)
{
    const std::string text = hexinputs::Make(shape, static_cast<std::size_t>(state.range(0)));
    std::size_t records = 0;
    for (auto _ : state) {
        const TLineList unsorted = SplitText(text, "input");
        TLineList sorted;
        SortHexLines(unsorted, sorted);
        TNullOutput output;
        TCrLfWriter writer(output);
        for (std::size_t i = 0; i < sorted.size(); ++i) {
            writer.Line(sorted[i]);
        }
        writer.Finish();
        records = unsorted.size();
    }
    PerRecord(state, records);
}

// Registers every benchmark; with smoke, each for one round at 1k records.
// Returns how many were registered.
std::size_t RegisterAll(bool smoke)
{
    std::size_t registered = 0;
    const std::pair<const char*, void (*)(benchmark::State&, std::string_view)> steps[] = {
        {"parse", Parse},     {"sort", Sort},     {"render", Render},
        {"whole", WholePass}, {"text", TextPass}, {"desktop", Desktop}};
    for (const auto& [name, step] : steps) {
        for (std::string_view shape : hexinputs::Shapes()) {
            const std::string title = std::string(name) + "/" + std::string(shape);
            auto* const bench = benchmark::RegisterBenchmark(title.c_str(), step, shape);
            bench->Unit(benchmark::kMillisecond)->UseRealTime();
            if (smoke) {
                bench->Arg(1000)->Iterations(1);
            } else {
                bench->RangeMultiplier(10)->Range(1000, 1000000);
            }
            ++registered;
        }
    }
    return registered;
}

} // namespace

int main(int argc, char** argv)
{
    const bool smoke = argc == 2 && std::strcmp(argv[1], "--smoke") == 0;
    if (smoke) {
        argc = 1;
    }
    const std::size_t registered = RegisterAll(smoke);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    const std::size_t ran = benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (ran == 0 || (smoke && ran != registered)) {
        std::fprintf(stderr, "engine_bench: %zu of %zu benchmarks ran\n", ran, registered);
        return 1;
    }
    return 0;
}
