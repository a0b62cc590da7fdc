// SPDX-License-Identifier: MIT
#include "ui/FileDialog.h"

namespace tavrolin {

bool SystemDialogsByDefault() noexcept
{
    return true;
}

} // namespace tavrolin
