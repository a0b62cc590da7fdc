// SPDX-License-Identifier: MIT
#pragma once

// What the parallel runtime asks of the system, one file for each: POSIX
// systems in ProcessorsPosix.cpp, Windows in ProcessorsWin.cpp.

namespace tavrolin {

// How many processors this process may run on: those of its affinity mask,
// which taskset, cgroup CPU sets and the like narrow, not those the machine
// has. Never below 1.
[[nodiscard]] unsigned AllowedProcessors() noexcept;

// The running process's number, which a child made by fork does not share.
[[nodiscard]] unsigned long CurrentProcessId() noexcept;

// Keeps the signals sent to the process (Ctrl-C, kill) off the calling
// thread, for the threads of the run: such a signal then goes to a thread
// of the program's own, which can keep it waiting while it must not be cut
// short. Faults (a lost page of a mapped file, say) still reach the thread
// that makes them.
void KeepProcessSignalsAway() noexcept;

// Lets the calling thread sleep a few tens of microseconds, or as little
// as the system can (on Windows: gives its processor up for a moment).
void PauseBriefly() noexcept;

} // namespace tavrolin
