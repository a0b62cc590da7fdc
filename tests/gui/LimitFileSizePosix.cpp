// SPDX-License-Identifier: MIT
#include "tests/gui/LimitFileSize.h"

#include "textfile/AtomicFile.h"

#include <sys/resource.h>

using tavrolin::FailWritesPastFileSizeLimit;

// Caps file size for the whole process, hard limit included.
void LimitFileSize(long size)
{
    // Goes first, since SIGXFSZ by default ends a process writing past the limit.
    FailWritesPastFileSizeLimit();
    const rlimit limit{static_cast<rlim_t>(size), static_cast<rlim_t>(size)};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}
