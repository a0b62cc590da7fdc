// SPDX-License-Identifier: MIT
#pragma once

// Every size that decides how work is done: from how much work threads are
// used, how large the blocks and parts it is cut into are, from what size
// memory comes straight from the system. None of them changes a result,
// only how fast it comes and how much memory it takes. Sizes from which
// work is cut are given at the normal scale; the code takes them through
// ScaledSize (runtime/Parallel.h), which tests lower so that small inputs
// take the parallel paths too.

#include <cstddef>

namespace tavrolin {

// --- Threads ---------------------------------------------------------------

// The most threads work that is cut may use, however many processors the
// process may run on: the threads are made once and live as long as the
// process, and one file's work is not cut finer than this.
inline constexpr unsigned kMostThreads = 16;

// The fewest threads work that is cut goes to while the scale is raised, so
// that tests take the parallel paths with several threads on any machine,
// one processor included.
inline constexpr unsigned kLeastThreadsWhenScaled = 4;

// --- The engine --------------------------------------------------------------

// Records (or lines) worth a thread of their own where each is looked at once
// and alone: parsing, the base in force over each record, the address
// conflicts. 65,536 records are some megabytes of text, far more work than
// handing a part to a thread costs; a smaller file is done on one thread.
inline constexpr std::size_t kRecordsAThread = std::size_t{1} << 16;

// Records worth a thread of their own while the sorted records are written
// out: as for kRecordsAThread, a part must be worth far more than handing
// its blocks over.
inline constexpr std::size_t kRenderRecordsAThread = std::size_t{1} << 16;

// The most threads the sorted records are written out on: one thread hands
// over what the others render, and a few keep up with it, the system's
// write being the slower.
inline constexpr unsigned kMostRenderThreads = 8;

// Records in a block of the output handed over from one thread to the next:
// small enough that all the blocks in flight together add little memory,
// large enough that handing one over is worth it.
inline constexpr std::size_t kRenderBlock = std::size_t{1} << 10;

// Blocks rendered on one thread before they are handed over together: a
// write for every eight blocks rather than every block, where the system
// takes a call per block dearly (Windows has no gathering write), and the
// eight still within a processor's own cache.
inline constexpr std::size_t kBlocksARunOnOneThread = 8;

// Entries in a block of a sort's progress (TSortProgress): the records are
// written out while the sort goes on, a block at a time as each is placed,
// so a block is small beside a sort worth a thread and large beside the
// cost of telling and looking at its count.
inline constexpr std::size_t kSortProgressBlock = std::size_t{1} << 10;

// Ranges of at least this many entries are sorted on threads of their own; a
// sort of fewer than twice as many starts no thread: a smaller range is
// sorted sooner where it is than handed to another thread.
inline constexpr std::size_t kSortWorthAThread = std::size_t{1} << 14;

// Ranges of at least this many entries are partitioned in parallel. Only
// files of 2^18 = 262,144 records and more reach it, in their first
// partitions, and only while more than one thread may be used and the last
// split was even; everything else is partitioned by the scans alone. Tests
// reach it on small inputs by raising the parallel scale.
inline constexpr std::size_t kParallelPartitionSize = std::size_t{1} << 18;

// Below this many records a group is put in order by insertion, which for a
// few records is faster than merging; from it on, by merging.
inline constexpr std::size_t kFewRecordsToSort = 64;

// --- Text and files ----------------------------------------------------------

// Bytes of text worth a thread of their own where the text is scanned: for
// its line breaks, and for its first NUL; a smaller text is scanned on one
// thread, sooner than it could be shared out. The engine reads a text in
// parts exactly where its lines are counted in parts, so both go by this
// one size.
inline constexpr std::size_t kTextAThread = std::size_t{1} << 20;

// Bytes of a file worth a thread of their own while the file is read into
// memory: each thread copies its part and takes the kernel's clearing of the
// fresh pages it goes to; a file of less than twice as many is read in one
// call. The reading and the choice whether to read in parts go by this one
// size.
inline constexpr std::size_t kReadAThread = std::size_t{4} << 20;

// The least room a text read to its end (from a stream, or a file beyond
// the size it had) is given at first, doubled each time it fills: a short
// input takes little memory, a long one few reads and few moves.
inline constexpr std::size_t kFirstReadRoom = std::size_t{64} * 1024;

// The block the bytes after a text's first NUL are read through, to be
// checked and let go, so that what follows the text takes no memory however
// long it is.
inline constexpr std::size_t kPaddingBlock = std::size_t{64} * 1024;

// The block the lines written with CR LF are gathered in before they go to
// the output: large enough that the writes are few, small beside the text.
inline constexpr std::size_t kWriteBlock = std::size_t{1} << 20;

// How much is written to a file before the disk is told to start on it
// (Linux): while the rest is being made, so that the flush before the rename
// has less left to wait for; a few megabytes at a time keep the disk busy
// without a call for every block.
inline constexpr std::size_t kStartWritingEvery = std::size_t{8} << 20;

// The most one ReadFile or WriteFile call is given on Windows, well within a
// DWORD.
inline constexpr std::size_t kMostBytesACall = std::size_t{1} << 30;

// --- Memory ------------------------------------------------------------------

// Arrays of at least this many bytes are taken straight from the system as
// whole pages, asked for as transparent huge pages (TBigAllocator): a page
// fault per 4 KiB page on first touch costs more than the sorting for a file
// of tens of megabytes, while smaller arrays are better served by the heap.
inline constexpr std::size_t kBigBlock = std::size_t{4} << 20;

} // namespace tavrolin
