#include "hexsort/HexsortCommand.h"

int main(int argc, char** argv)
{
    return RunHexsort(argc, argv);
}
