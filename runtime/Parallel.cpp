// SPDX-License-Identifier: MIT
#include "runtime/Parallel.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

namespace tavrolin {

namespace {

// Work shared out by one call: its parts are taken one at a time by whoever
// comes first, the caller included.
struct TJob {
    void (*Run)(const void* context, unsigned part);
    const void* Context;
    unsigned Parts;
    std::atomic<unsigned> Next{0};
    std::atomic<unsigned> Done{0};
};

// Calls done() until it holds, for a few tens of microseconds at most: work
// often comes in quick succession (the ranges of a sort, one after another), and a
// thread that waits that long for it is spared being put to sleep and woken,
// which on a virtual machine takes as long again. Whether done() held.
template <class Done>
bool AwaitBriefly(const Done& done) noexcept
{
    constexpr auto kAwhile = std::chrono::microseconds(50);
    const auto until = std::chrono::steady_clock::now() + kAwhile;
    for (;;) {
        for (int look = 0; look < 16; ++look) {
            if (done()) {
                return true;
            }
            std::this_thread::yield();
        }
        if (std::chrono::steady_clock::now() >= until) {
            return done();
        }
    }
}

// The threads of a run, one fewer than work may use (the caller is the
// other). They live as long as the process, waiting for work between calls,
// and are never joined: a process ends with them waiting.
class TThreadPool {
public:
    explicit TThreadPool(unsigned long owner) noexcept : owner_(owner) {}

    [[nodiscard]] unsigned long Owner() const noexcept { return owner_; }

    void Run(TJob& job) noexcept
    {
        bool sleepers = false;
        {
            const std::lock_guard lock(mutex_);
            AddThreads(std::min(job.Parts, ParallelThreads()) - 1);
            queue_.push_back(&job);
            posted_.fetch_add(1, std::memory_order_release);
            sleepers = sleeping_ > 0;
        }
        if (sleepers) {
            wake_.notify_all();
        }
        unsigned doneHere = 0;
        for (unsigned part = job.Next.fetch_add(1); part < job.Parts; part = job.Next.fetch_add(1)) {
            job.Run(job.Context, part);
            ++doneHere;
        }
        {
            const std::lock_guard lock(mutex_);
            Forget(job);
        }
        // Once every part is done the job may end: a thread that did the
        // last one looks at it no more.
        const auto allDone = [&job] { return job.Done.load(std::memory_order_acquire) == job.Parts; };
        job.Done.fetch_add(doneHere, std::memory_order_acq_rel);
        if (!AwaitBriefly(allDone)) {
            std::unique_lock lock(mutex_);
            finished_.wait(lock, allDone);
        }
    }

private:
    // Under the lock: makes threads until there are wanted, or as many as can be had.
    void AddThreads(unsigned wanted) noexcept
    {
        while (threads_ < wanted) {
            try {
                std::thread(&TThreadPool::Serve, this).detach();
            } catch (const std::system_error&) {
                return; // the parts not taken run on the callers
            }
            ++threads_;
        }
    }

    void Forget(const TJob& job) noexcept
    {
        const auto at = std::find(queue_.begin(), queue_.end(), &job);
        if (at != queue_.end()) {
            queue_.erase(at);
        }
    }

    void Serve() noexcept
    {
        KeepProcessSignalsAway();
        std::unique_lock lock(mutex_);
        for (;;) {
            if (queue_.empty()) {
                const unsigned seen = posted_.load(std::memory_order_relaxed);
                lock.unlock();
                (void)AwaitBriefly([this, seen] { return posted_.load(std::memory_order_acquire) != seen; });
                lock.lock();
                ++sleeping_;
                wake_.wait(lock, [this] { return !queue_.empty(); });
                --sleeping_;
            }
            TJob& job = *queue_.front();
            const unsigned part = job.Next.fetch_add(1);
            if (part >= job.Parts) {
                Forget(job);
                continue;
            }
            const unsigned parts = job.Parts;
            lock.unlock();
            job.Run(job.Context, part);
            // The job may end as soon as its last part is counted done.
            const bool last = job.Done.fetch_add(1, std::memory_order_acq_rel) + 1 == parts;
            lock.lock();
            if (last) {
                finished_.notify_all();
            }
        }
    }

    const unsigned long owner_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable finished_;
    std::vector<TJob*> queue_;
    std::atomic<unsigned> posted_{0}; // jobs posted so far, for threads that look without the lock
    unsigned sleeping_ = 0;           // threads waiting on wake_
    unsigned threads_ = 0;
};

// The pool of this process. A child made by fork has none of its parent's
// threads, and gets a pool of its own; the parent's is left as it was.
TThreadPool& Pool()
{
    static std::atomic<TThreadPool*> pool{nullptr};
    static std::mutex making;
    const unsigned long self = CurrentProcessId();
    TThreadPool* current = pool.load(std::memory_order_acquire);
    if (current == nullptr || current->Owner() != self) {
        const std::lock_guard lock(making);
        current = pool.load(std::memory_order_acquire);
        if (current == nullptr || current->Owner() != self) {
            current = new TThreadPool(self); // never deleted: its threads outlive every caller
            pool.store(current, std::memory_order_release);
        }
    }
    return *current;
}

} // namespace

void RunPartsOnThreads(unsigned parts, void (*run)(const void* context, unsigned part), const void* context) noexcept
{
    TJob job{run, context, parts};
    try {
        Pool().Run(job);
    } catch (...) {
        // No pool to be had (out of memory): the parts run here, one after the other.
        for (unsigned part = job.Next.fetch_add(1); part < parts; part = job.Next.fetch_add(1)) {
            run(context, part);
        }
    }
}

} // namespace tavrolin
