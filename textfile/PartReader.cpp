// SPDX-License-Identifier: MIT
#include "textfile/PartReader.h"

#include "runtime/Parallel.h"
#include "runtime/Sizes.h"
#include "textfile/SystemFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <vector>

namespace tavrolin {

namespace {

std::atomic<TPartReader> partReader{ReadAt};

} // namespace

TPartReader SetPartReader(TPartReader reader) noexcept
{
    const TPartReader previous = partReader.exchange(reader == nullptr ? ReadAt : reader);
    return previous == ReadAt ? nullptr : previous;
}

// Each part is read on a thread of its own, so that copying it and the
// kernel's clearing of the fresh memory it goes to are shared out.
bool ReadInParts(int fd, char* into, std::size_t size)
{
    const unsigned parts = PartsFor(size, kReadAThread);
    std::vector<char> whole(parts, 0);
    const TPartReader read = partReader.load();
    RunParts(parts, [&](unsigned part) {
        std::size_t at = size * part / parts;
        const std::size_t end = size * (part + 1) / parts;
        while (at < end) {
            const std::ptrdiff_t got = read(fd, into + at, end - at, static_cast<std::int64_t>(at));
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                return;
            }
            at += static_cast<std::size_t>(got);
        }
        whole[part] = 1;
    });
    return std::all_of(whole.begin(), whole.end(), [](char done) { return done != 0; });
}

} // namespace tavrolin
