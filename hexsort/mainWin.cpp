// SPDX-License-Identifier: MIT
// hexsort's start on Windows: the arguments taken from the system in UTF-16
// and passed on in UTF-8 (the ANSI code page would turn a name it cannot
// show into "?"), and the standard streams in binary mode, so that the C
// runtime converts no line end on the way (reading otherwise stops at
// Ctrl-Z and CR LF is written as CR CR LF).

#include "hexsort/HexsortCommand.h"
#include "textfile/AtomicFile.h"

#include <cstdio>
#include <string>
#include <vector>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <shellapi.h>

namespace {

std::string Utf8(const wchar_t* text)
{
    const int length = ::WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string narrow(static_cast<std::size_t>(length > 0 ? length : 1), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, -1, narrow.data(), length, nullptr, nullptr);
    narrow.pop_back(); // the terminating NUL
    return narrow;
}

} // namespace

int main()
{
    for (FILE* stream : {stdin, stdout, stderr}) {
        ::_setmode(::_fileno(stream), _O_BINARY);
    }
    tavrolin::RemoveTemporaryFilesOnSignals();

    int count = 0;
    wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (wide == nullptr) {
        std::fputs("hexsort: cannot read the command line\n", stderr);
        return 2;
    }
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        arguments.push_back(Utf8(wide[i]));
    }
    ::LocalFree(wide);
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    return tavrolin::RunHexsort(count, argv.data());
}
