// SPDX-License-Identifier: MIT
#pragma once

// Makes a write past size bytes into any file fail, where the system can set
// such a limit; elsewhere nothing is limited.
void LimitFileSize(long size);
