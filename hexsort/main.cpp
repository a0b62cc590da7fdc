// SPDX-License-Identifier: MIT
#include "hexsort/HexsortCommand.h"
#include "textfile/AtomicFile.h"

#include <csignal>

int main(int argc, char** argv)
{
    tavrolin::FailWritesPastFileSizeLimit();
    tavrolin::RemoveTemporaryFilesOnSignals();
    // A reader that goes away (| head) makes the write fail with "Broken
    // pipe", reported like any failed write, rather than kill us unheard.
    std::signal(SIGPIPE, SIG_IGN);
    return tavrolin::RunHexsort(argc, argv);
}
