// SPDX-License-Identifier: MIT
#include "tests/gui/LimitFileSize.h"

void LimitFileSize(long /*size*/)
{
}
