#include "hexsort/Hexsort.h"
#include "textfile/AtomicFile.h"

#include <csignal>

int main(int argc, char** argv)
{
    // Past a file size limit, fail the write and keep the earlier file rather
    // than be killed with a half-written temporary file left behind.
    std::signal(SIGXFSZ, SIG_IGN);
    RemoveTemporaryFilesOnSignals();
    // A reader that goes away (| head) makes the write fail with "Broken
    // pipe", reported like any failed write, rather than kill us unheard.
    std::signal(SIGPIPE, SIG_IGN);
    return RunHexsort(argc, argv);
}
