// SPDX-License-Identifier: MIT
#pragma once

// Line lists made from plain strings, for the engine's tests.

#include "sorting/LineList.h"

#include <string>
#include <vector>

inline tavrolin::TLineList ListOf(const std::vector<std::string>& lines)
{
    tavrolin::TLineList list;
    for (const std::string& line : lines) {
        list.Append(line);
    }
    return list;
}
