#pragma once

// Work on a large file cut into parts that are done at once, each on a thread
// of its own, where the parts are independent so that the result is the same
// as doing them one after the other.

#include <algorithm>
#include <cstddef>
#include <exception>
#include <system_error>
#include <thread>
#include <vector>

// How many parts to cut work on count items into: one for small work.
[[nodiscard]] inline unsigned PartsFor(std::size_t count, std::size_t worthAThread) noexcept
{
    if (count < 2 * worthAThread) {
        return 1;
    }
    const std::size_t most = std::clamp(std::thread::hardware_concurrency(), 1U, 16U);
    return static_cast<unsigned>(std::min(most, count / worthAThread));
}

// Runs work(0) .. work(parts - 1), each on a thread but the first, and waits
// for all. An exception escaping work(p) is thrown here after all have ended,
// that of the lowest p first. Where no thread can be had, a part runs here.
template <class Work>
void RunParts(unsigned parts, const Work& work)
{
    std::vector<std::exception_ptr> failures(parts);
    const auto run = [&](unsigned part) {
        try {
            work(part);
        } catch (...) {
            failures[part] = std::current_exception();
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(parts);
    for (unsigned part = 1; part < parts; ++part) {
        try {
            helpers.emplace_back(run, part);
        } catch (const std::system_error&) {
            run(part);
        }
    }
    run(0);
    for (std::thread& helper : helpers) {
        helper.join();
    }
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
}
