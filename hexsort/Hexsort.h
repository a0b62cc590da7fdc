#pragma once

// The hexsort command: sorts an Intel HEX file from a build script or a shell.
// Returns the process exit status: 0 done (or, with --check, already sorted),
// 1 an error or, with --check, a file that is not sorted, 2 a usage error.
int RunHexsort(int argc, char** argv);
