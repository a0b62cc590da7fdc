// SPDX-License-Identifier: MIT
// make_hex SHAPE COUNT: writes an Intel HEX file of COUNT data records in the
// given shape to standard output, the same bytes on every run.
// make_hex --sorted SHAPE COUNT: writes what sorting that file gives, as the
// engine sorts it, every line followed by CR LF: what hexsort must write.
// The shape "segments" spans 16 segments and is sorted by full address.

#include "sorting/FullAddressSort.h"
#include "sorting/HexSort.h"
#include "tests/support/HexInputs.h"
#include "textfile/TextFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

using tavrolin::SortHexLines;
using tavrolin::SortHexLinesByFullAddress;
using tavrolin::SplitText;
using tavrolin::TLineList;

int main(int argc, char** argv)
{
    const bool sorted = argc == 4 && std::strcmp(argv[1], "--sorted") == 0;
    if (argc != 3 && !sorted) {
        std::cerr
            << "usage: make_hex [--sorted] random|sorted|reversed|equal|shuffled-image|adversary|segments COUNT\n";
        return 2;
    }
    const char* const shape = argv[argc - 2];
    const char* const count = argv[argc - 1];
    try {
        const bool segments = std::strcmp(shape, "segments") == 0;
        const std::size_t records = std::strtoull(count, nullptr, 10);
        std::string text = segments ? hexinputs::MakeSegments(records) : hexinputs::Make(shape, records);
        if (sorted) {
            TLineList lines;
            if (segments) {
                SortHexLinesByFullAddress(SplitText(text, "input"), lines);
            } else {
                SortHexLines(SplitText(text, "input"), lines);
            }
            text.clear();
            for (std::size_t i = 0; i < lines.size(); ++i) {
                text.append(lines[i]).append("\r\n");
            }
        }
        std::fwrite(text.data(), 1, text.size(), stdout);
    } catch (const std::exception& error) {
        std::cerr << "make_hex: " << error.what() << '\n';
        return 2;
    }
    return 0;
}
