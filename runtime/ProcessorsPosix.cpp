// SPDX-License-Identifier: MIT
#include "runtime/Processors.h"

#include <algorithm>
#include <csignal>
#include <thread>

#include <pthread.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

namespace tavrolin {

// Answers the runtime's questions with direct system calls and keeps no state of its own; the
// signal mask it changes is the calling thread's alone.
unsigned AllowedProcessors() noexcept
{
    cpu_set_t set;
    CPU_ZERO(&set);
    // Fails where the kernel's mask is wider than cpu_set_t; hardware_concurrency may return 0,
    // hence the floor of 1.
    if (sched_getaffinity(0, sizeof set, &set) != 0) {
        return std::max(std::thread::hardware_concurrency(), 1U);
    }
    return static_cast<unsigned>(std::max(CPU_COUNT(&set), 1));
}

unsigned long CurrentProcessId() noexcept
{
    return static_cast<unsigned long>(getpid());
}

void PauseBriefly() noexcept
{
    const timespec pause{0, 20'000};
    ::nanosleep(&pause, nullptr);
}

void KeepProcessSignalsAway() noexcept
{
    sigset_t signals;
    sigfillset(&signals);
    // A fault raised while its signal is blocked kills the process without running its handler, so
    // these stay unblocked.
    for (const int fault : {SIGBUS, SIGSEGV, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGABRT}) {
        sigdelset(&signals, fault);
    }
    ::pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

} // namespace tavrolin
