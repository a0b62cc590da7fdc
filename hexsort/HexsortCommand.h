// SPDX-License-Identifier: MIT
#pragma once

// The hexsort command: sorts an Intel HEX file from a build script or a shell.
// Both return the process exit status: 0 done (or, with --check, already
// sorted), 1 an error or, with --check, a file that is not sorted, and for a
// command line, 2 a usage error.

#include "hexsort/Options.h"

namespace tavrolin {

// The whole command: reads the command line, then does what it asks.
int RunHexsort(int argc, char** argv);

// One run, its options already read: sorts or checks, writing the outcome and
// any message as the command does.
int RunHexsort(const THexsortOptions& options);

} // namespace tavrolin
