// SPDX-License-Identifier: MIT
#pragma once

// Work on a large file cut into parts that are done in parallel, each on a
// thread of its own, where the parts are independent so that the result is
// the same as doing them one after the other.

#include "runtime/Processors.h"
#include "runtime/Sizes.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace tavrolin {

// The one setting that lowers the sizes from which work is cut into parts,
// for tests and fuzzing: at scale s every such size (runtime/Sizes.h) is
// divided by s, and work that is cut goes to at least 4 threads
// (kLeastThreadsWhenScaled), so that small inputs take the parallel paths on
// any machine. The results are the same at every scale; only the work is
// shared out differently. 1, the default, is the normal setting. Set it
// while no work is running.
inline std::atomic<std::size_t>& ParallelScale() noexcept
{
    static std::atomic<std::size_t> scale{1};
    return scale;
}

inline void SetParallelScale(std::size_t scale) noexcept
{
    ParallelScale().store(std::max<std::size_t>(scale, 1), std::memory_order_relaxed);
}

// A size from which work is worth cutting (given at the normal scale), at the
// current scale; never below 1.
[[nodiscard]] inline std::size_t ScaledSize(std::size_t normal) noexcept
{
    return std::max<std::size_t>(normal / ParallelScale().load(std::memory_order_relaxed), 1);
}

// Waits until done() holds, looking now and then, for threads that work on
// and tell nobody when they are done: a thread woken by another is often
// put on the waker's processor, to take turns with it while other
// processors idle, where one that wakes on its own stays where it ran.
// Gives up once about atMost has passed; whether done() held. It looks
// looksAtOnce times at once before it pauses between looks: none for a wait
// that lasts as long as a slower thread's step (an output's write), where
// looking again at once would only keep a processor busy.
template <class Done>
bool AwaitFor(const Done& done, std::chrono::microseconds atMost, int looksAtOnce = 64) noexcept
{
    for (int look = 0; look < looksAtOnce; ++look) {
        if (done()) {
            return true;
        }
        std::this_thread::yield();
    }
    const auto start = std::chrono::steady_clock::now();
    while (!done()) {
        if (std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start) >= atMost) {
            return false;
        }
        PauseBriefly();
    }
    return true;
}

// Waits as AwaitFor does until done() holds, however long that takes.
template <class Done>
void AwaitUntil(const Done& done) noexcept
{
    constexpr std::chrono::microseconds kAwhile(100'000);
    while (!AwaitFor(done, kAwhile)) {
    }
}

// How many threads work that is cut may use. A process allowed one
// processor starts no thread at all.
[[nodiscard]] inline unsigned ParallelThreads() noexcept
{
    const unsigned cores = std::clamp(AllowedProcessors(), 1U, kMostThreads);
    return ParallelScale().load(std::memory_order_relaxed) > 1 ? std::max(cores, kLeastThreadsWhenScaled) : cores;
}

// How many parts to cut work on count items into: one for small work.
// worthAThread is given at the normal scale.
[[nodiscard]] inline unsigned PartsFor(std::size_t count, std::size_t worthAThread) noexcept
{
    const std::size_t worth = ScaledSize(worthAThread);
    if (count < 2 * worth) {
        return 1;
    }
    return static_cast<unsigned>(std::min<std::size_t>(ParallelThreads(), count / worth));
}

// Runs run(context, part) for part 0 .. parts - 1 on the run's threads and
// waits for all; run must not throw. The threads are made once, the first
// time work is shared out, as many as the process may use less one (the
// caller is the other), and serve every later call. A caller that waits
// also takes parts no thread has taken yet, so a part may itself share out
// work without ever waiting on a thread that is busy waiting on it. Where no
// thread can be had, the parts all run here.
void RunPartsOnThreads(unsigned parts, void (*run)(const void* context, unsigned part), const void* context) noexcept;

// Runs work(0) .. work(parts - 1), in parallel where parts > 1, and waits for
// all. An exception escaping work(p) is thrown here after all have ended,
// that of the lowest p first.
template <class Work>
void RunParts(unsigned parts, const Work& work)
{
    std::vector<std::exception_ptr> failures(parts);
    struct TContext {
        const Work& Parts;
        std::vector<std::exception_ptr>& Failures;
    } context{work, failures};
    const auto run = [](const void* opaque, unsigned part) noexcept {
        const auto& self = *static_cast<const TContext*>(opaque);
        try {
            self.Parts(part);
        } catch (...) {
            self.Failures[part] = std::current_exception();
        }
    };
    if (parts == 0) {
        return;
    }
    if (parts == 1) {
        run(&context, 0);
    } else {
        RunPartsOnThreads(parts, run, &context);
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
}

} // namespace tavrolin
