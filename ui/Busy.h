// SPDX-License-Identifier: MIT
#pragma once

// Long work (reading a large file, sorting it, writing it) off the thread
// that draws the windows.

#include <functional>

namespace tavrolin {

// Runs work on a thread of its own and returns once it has ended, throwing
// here whatever it threw. Meanwhile the event loop goes on, so the windows
// keep repainting, but the application takes no input: clicks, keys, the
// wheel, drops and a request to close are swallowed, and the cursor shows
// that it is busy. work must not touch widgets. Called while busy, it runs
// work at once on the calling thread.
void RunBusy(const std::function<void()>& work);

// Whether RunBusy is running work.
[[nodiscard]] bool IsBusy() noexcept;

// For tests: hook runs on the work's thread before each work, so that a test
// can hold the work back while it looks at the busy window.
void SetBusyHookForTests(std::function<void()> hook);

} // namespace tavrolin
