// SPDX-License-Identifier: MIT
#include "runtime/Processors.h"

#include <algorithm>
#include <bitset>
#include <thread>

#include <windows.h>

namespace tavrolin {

unsigned AllowedProcessors() noexcept
{
    DWORD_PTR process = 0;
    DWORD_PTR system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system) || process == 0) {
        return std::max(std::thread::hardware_concurrency(), 1U);
    }
    return static_cast<unsigned>(std::bitset<sizeof(DWORD_PTR) * 8>(process).count());
}

unsigned long CurrentProcessId() noexcept
{
    return GetCurrentProcessId();
}

void PauseBriefly() noexcept
{
    // A sleep lasts a tick of the system's clock, a millisecond or more:
    // the processor is only given up to whatever else is ready to run.
    SwitchToThread();
}

void KeepProcessSignalsAway() noexcept
{
    // Windows sends no such signals to a thread of the process's choosing:
    // Ctrl-C runs a handler on a thread of its own.
}

} // namespace tavrolin
