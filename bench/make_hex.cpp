// make_hex SHAPE COUNT: writes an Intel HEX file of COUNT data records in the
// given shape to standard output, the same bytes on every run.

#include "bench/HexInputs.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::cerr << "usage: make_hex random|sorted|reversed|equal|shuffled-image|adversary COUNT\n";
        return 2;
    }
    try {
        const std::string text = hexinputs::Make(argv[1], std::strtoull(argv[2], nullptr, 10));
        std::fwrite(text.data(), 1, text.size(), stdout);
    } catch (const std::exception& error) {
        std::cerr << "make_hex: " << error.what() << '\n';
        return 2;
    }
    return 0;
}
