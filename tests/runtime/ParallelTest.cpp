// SPDX-License-Identifier: MIT
// The parallel runtime's rules: how work is cut into parts at each scale,
// that every part runs once and the first part's failure is the one
// reported, that work shared out from within a part still ends, and that
// the threads of a run keep the process's signals away but not its faults.

#include "runtime/BigAllocator.h"
#include "runtime/Parallel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <numeric>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <pthread.h>
#include <thread>
#endif

using tavrolin::AllowedProcessors;
using tavrolin::AwaitFor;
using tavrolin::AwaitUntil;
using tavrolin::ParallelThreads;
using tavrolin::PartsFor;
using tavrolin::RunParts;
using tavrolin::ScaledSize;
using tavrolin::SetParallelScale;
using tavrolin::TBigAllocator;

namespace {

// Puts the normal scale back however a test ends.
struct TScale {
    // The scale is shared by the whole process, so each check before the guard's declaration in a
    // test runs at the normal scale and each one after it at the new one.
    explicit TScale(std::size_t scale) noexcept { SetParallelScale(scale); }
    // This sets 1, not the scale found on entry, so an inner guard would end an outer one's scale
    // early.
    ~TScale() { SetParallelScale(1); }
    // A copy would put the scale back to 1 when it died, with the first guard still in use.
    TScale(const TScale&) = delete;
    TScale& operator=(const TScale&) = delete;
};

} // namespace

TEST(Parallel, ProcessorsAndThreadsAreNeverBelowOne)
{
    EXPECT_GE(AllowedProcessors(), 1U);
    EXPECT_GE(ParallelThreads(), 1U);
    EXPECT_LE(ParallelThreads(), tavrolin::kMostThreads);
}

TEST(Parallel, ScaledSizesAreDividedAndNeverBelowOne)
{
    EXPECT_EQ(ScaledSize(std::size_t{1} << 20), std::size_t{1} << 20);
    // Nothing divided is still a size of one, even at the normal scale.
    EXPECT_EQ(ScaledSize(0), 1U);
    const TScale scale(std::size_t{1} << 10);
    EXPECT_EQ(ScaledSize(std::size_t{1} << 20), std::size_t{1} << 10);
    // 100 / 1024 is 0 in whole numbers; the floor of one takes over.
    EXPECT_EQ(ScaledSize(100), 1U);
    EXPECT_GE(ParallelThreads(),
              tavrolin::kLeastThreadsWhenScaled); // small inputs take the parallel paths on any machine
}

TEST(Parallel, AScaleOfZeroIsTheNormalScale)
{
    // Zero cannot serve as a divisor, so 65536 has to come back whole.
    const TScale scale(0);
    EXPECT_EQ(ScaledSize(std::size_t{1} << 16), std::size_t{1} << 16);
}

TEST(Parallel, WorkIsCutOnlyFromTwiceTheSizeWorthAThread)
{
    constexpr std::size_t kWorth = 1000;
    // No work at all still makes one part, not zero.
    EXPECT_EQ(PartsFor(0, kWorth), 1U);
    EXPECT_EQ(PartsFor(2 * kWorth - 1, kWorth), 1U);
    // At 2000 two parts of 1000 each are worth it, but a machine with a single thread still gets
    // one.
    EXPECT_EQ(PartsFor(2 * kWorth, kWorth), std::min(ParallelThreads(), 2U));
    EXPECT_EQ(PartsFor(1000 * kWorth, kWorth), ParallelThreads());
    // The size worth a thread shrinks with the scale: 1000 / 10 is 100, so 200 is now enough for
    // two parts. The thread count has its scaled minimum here, so the first check needs no
    // std::min.
    const TScale scale(10);
    EXPECT_EQ(PartsFor(2 * kWorth / 10, kWorth), 2U);
    EXPECT_EQ(PartsFor(1000 * kWorth, kWorth), ParallelThreads());
}

TEST(Parallel, EveryPartRunsOnce)
{
    const TScale scale(std::size_t{1} << 10);
    // With zero parts the vector is empty, and a call of the body would index outside it.
    for (const unsigned parts : {0U, 1U, 2U, 7U, 64U}) {
        std::vector<std::atomic<unsigned>> runs(parts);
        // Adding, where storing a flag would not do, makes a part that ran twice show as 2. The
        // counters are atomic because parts may run on different threads.
        RunParts(parts, [&](unsigned part) { runs[part].fetch_add(1); });
        for (unsigned part = 0; part < parts; ++part) {
            EXPECT_EQ(runs[part].load(), 1U) << parts << " parts, part " << part;
        }
    }
}

TEST(Parallel, TheLowestPartsFailureIsThrownOnceAllHaveEnded)
{
    const TScale scale(std::size_t{1} << 10);
    constexpr unsigned kParts = 16;
    std::atomic<unsigned> ended{0};
    try {
        RunParts(kParts, [&](unsigned part) {
            // Counted before the throw, so that failing parts are included in the total.
            ended.fetch_add(1);
            // Parts 2, 5, 8, 11 and 14 throw. Whichever of them fails first in time, part 2's
            // message is the one expected.
            if (part % 3 == 2) {
                throw std::runtime_error("part " + std::to_string(part));
            }
        });
        FAIL() << "nothing thrown";
    } catch (const std::runtime_error& failure) {
        EXPECT_STREQ(failure.what(), "part 2");
    }
    // Parts after the failing ones must have run too: a failure does not cancel the rest.
    EXPECT_EQ(ended.load(), kParts);
}

TEST(Parallel, APartMayShareOutWorkItself)
{
    const TScale scale(std::size_t{1} << 10);
    constexpr unsigned kOuter = 8;
    constexpr unsigned kInner = 8;
    std::vector<std::atomic<unsigned>> runs(kOuter * kInner);
    RunParts(kOuter, [&](unsigned outer) {
        // Outer part 3 with inner part 5 counts in slot 29. Outer parts may hold every thread
        // while they wait for inner ones, so a runtime that needed a free thread for those would
        // hang here.
        RunParts(kInner, [&](unsigned inner) { runs[outer * kInner + inner].fetch_add(1); });
    });
    for (const std::atomic<unsigned>& count : runs) {
        EXPECT_EQ(count.load(), 1U);
    }
}

TEST(Parallel, WaitsEndWhenWhatTheyWaitForHolds)
{
    // Even with no time to wait, the condition is looked at before giving up.
    EXPECT_TRUE(AwaitFor([] { return true; }, std::chrono::microseconds(0)));
    EXPECT_FALSE(AwaitFor([] { return false; }, std::chrono::microseconds(0)));
    std::atomic<unsigned> pausedLooks{0};
    // fetch_add returns the old value, so the fourth look is the first to see 3. A look after that
    // would be false again, so the wait must end on the first success; the long limit keeps time
    // from deciding the result.
    EXPECT_TRUE(AwaitFor([&pausedLooks] { return pausedLooks.fetch_add(1) == 3; }, std::chrono::seconds(100), 0));
    EXPECT_EQ(pausedLooks.load(), 4U);
    std::atomic<unsigned> looks{0};
    AwaitUntil([&looks] { return looks.fetch_add(1) == 100; });
    EXPECT_EQ(looks.load(), 101U);
}

TEST(BigAllocator, SmallAndBigArraysHoldWhatIsWritten)
{
    // Big blocks each side of where their last huge page is half used.
    for (const std::size_t count : {std::size_t{1}, std::size_t{1000}, std::size_t{3} << 20, std::size_t{9} << 20,
                                    (std::size_t{5} << 20) - 9, (std::size_t{5} << 20) + 1, std::size_t{6} << 20}) {
        // The count is in bytes, and the extra element keeps the array from being empty. With
        // 8-byte elements, 5 MiB - 9 gives an array 8 bytes short of 5 MiB and 5 MiB + 1 gives one
        // 8 bytes over, a pair astride the half-used point of a 2 MiB page.
        std::vector<std::size_t, TBigAllocator<std::size_t>> values(count / sizeof(std::size_t) + 1);
        std::iota(values.begin(), values.end(), std::size_t{0});
        EXPECT_EQ(values.back(), values.size() - 1);
        EXPECT_EQ(std::accumulate(values.begin(), values.end(), std::size_t{0}),
                  values.size() * (values.size() - 1) / 2);
    }
    // Equal allocators may free each other's blocks, which lets containers hand over storage when
    // moved.
    EXPECT_TRUE(TBigAllocator<char>() == TBigAllocator<char>());
}

TEST(BigAllocator, PagesBroughtInAreZeroAndHoldWhatIsWritten)
{
    const TScale scale(4); // several threads on any machine
    constexpr std::size_t kBlock = std::size_t{9} << 20;
    // Whole huge pages, none, and ranges that begin and end inside one.
    const std::pair<std::size_t, std::size_t> ranges[] = {{0, kBlock},
                                                          {0, std::size_t{1} << 20},
                                                          {12345, kBlock - 12345},
                                                          {(std::size_t{3} << 20) + 1, std::size_t{5} << 20}};
    for (const auto& [from, bytes] : ranges) {
        std::vector<unsigned char, TBigAllocator<unsigned char>> block(kBlock);
        tavrolin::BringInPages(block.data() + from, bytes);
        // The whole block is checked, not just the range brought in, so a stray write beside the
        // range shows as well.
        EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](unsigned char byte) { return byte == 0; }));
        for (std::size_t at = 0; at < kBlock; ++at) {
            block[at] = static_cast<unsigned char>(at * 7);
        }
        // Mismatches are summed and checked once, which spares an expectation for each of some
        // nine million bytes.
        std::size_t wrong = 0;
        for (std::size_t at = 0; at < kBlock; ++at) {
            wrong += block[at] != static_cast<unsigned char>(at * 7) ? 1U : 0U;
        }
        EXPECT_EQ(wrong, 0U) << "from " << from;
    }
}

#ifndef _WIN32
TEST(Parallel, ThreadsOfARunKeepSignalsAwayButNotFaults)
{
    sigset_t blocked;
    sigemptyset(&blocked);
    // A signal mask belongs to one thread, so a thread of its own leaves the test runner's mask
    // alone. Given a null set, pthread_sigmask changes nothing and only reports the mask; the join
    // makes that result ready to read.
    std::thread([&blocked] {
        tavrolin::KeepProcessSignalsAway();
        ::pthread_sigmask(SIG_BLOCK, nullptr, &blocked);
    }).join();
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGCHLD}) {
        EXPECT_EQ(sigismember(&blocked, signal), 1) << signal;
    }
    // A fault is raised on the thread that caused it, and no other thread can take it instead;
    // were it blocked there, its handler would not run.
    for (const int fault : {SIGBUS, SIGSEGV, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) {
        EXPECT_EQ(sigismember(&blocked, fault), 0) << fault;
    }
}
#endif
