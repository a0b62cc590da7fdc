// SPDX-License-Identifier: MIT
#pragma once

// The stops of a partition's two scans among a block of entries, found at
// once, one bit of a mask each. The quicksort's scans (sorting/QuickSort.cpp)
// read the range a block at a time through this, and take the stops in turn.
//
// Each body lives in a header of its own and a namespace of its own, with the
// same two functions:
//   LeftStops(first, pivot)   bit k set where first[k]'s address is not
//                             below pivot: a stop of the scan from the left;
//   RightStops(last, pivot)   bit k set where last[-k]'s address is not above
//                             pivot: a stop of the scan from the right;
// k from 0 to kBlock - 1, so that in both the scan meets the stop of the
// lowest bit first. Both compare as CompareAddresses does (sorting/HexRef.h),
// whatever instructions they do it with, and look at no other field. They
// are inline: the scans call them in their innermost loop.
//
// sorting/CMakeLists.txt chooses the body for the processor (SSE2 on x86-64,
// NEON on 64-bit ARM): it names its namespace in TAVROLIN_BLOCK_SCAN and its
// header in TAVROLIN_BLOCK_SCAN_HEADER (-DTAVROLIN_BLOCK_SCAN=Portable builds
// the portable one anywhere). The quicksort calls that one, blockscan::built,
// or the portable body, which comes with it everywhere, where a test or a
// fuzz target asks for it (SetBlockScan, sorting/QuickSort.h), so that the
// tests hold both to the order of the records. A body for another processor
// is one more header beside these and one more branch there.

#include "sorting/HexRef.h"

#include <cstddef>
#include <cstdint>

namespace tavrolin::blockscan {

// The entries of a block, one bit of a mask each.
inline constexpr std::ptrdiff_t kBlock = 32;
inline constexpr std::uint32_t kAllStops = 0xFFFFFFFF;

// The body this build runs; its header below fills the namespace in.
namespace TAVROLIN_BLOCK_SCAN {
}
namespace built = TAVROLIN_BLOCK_SCAN;

} // namespace tavrolin::blockscan

#include "sorting/BlockScanPortable.h"

#include TAVROLIN_BLOCK_SCAN_HEADER
