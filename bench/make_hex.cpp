// make_hex SHAPE COUNT: writes an Intel HEX file of COUNT data records in the
// given shape to standard output, the same bytes on every run.
// make_hex --sorted SHAPE COUNT: writes what sorting that file gives, as the
// engine sorts it, every line followed by CR LF: what hexsort must write.

#include "bench/HexInputs.h"
#include "sorting/HexSort.h"
#include "textfile/TextFile.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>

int main(int argc, char** argv)
{
    const bool sorted = argc == 4 && std::strcmp(argv[1], "--sorted") == 0;
    if (argc != 3 && !sorted) {
        std::cerr << "usage: make_hex [--sorted] random|sorted|reversed|equal|shuffled-image|adversary COUNT\n";
        return 2;
    }
    const char* const shape = argv[argc - 2];
    const char* const count = argv[argc - 1];
    try {
        std::string text = hexinputs::Make(shape, std::strtoull(count, nullptr, 10));
        if (sorted) {
            TLineList lines;
            SortHexLines(SplitText(text, "input"), lines);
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
