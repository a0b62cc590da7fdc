#include "tests/gui/LimitFileSize.h"

void LimitFileSize(long /*size*/)
{
}
