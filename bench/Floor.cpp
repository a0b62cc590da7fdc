// SPDX-License-Identifier: MIT
// The floor of sorting an Intel HEX file by 16-bit address, to time hexsort
// against: it maps the file, finds each line's address, orders the lines by
// counting (the cheapest order there is for 16-bit keys) and writes them in
// that order. It checks nothing: every line must be a record of upper-case
// or lower-case hex digits ended by LF or CR LF, as the benchmark's files
// are, and the lines are written as they stand. Two ways to write:
//   plain   each line fetched from the text in address order;
//   region  the lines first copied, in one pass in file order, into 256
//           regions by the high byte of their address, then each region
//           ordered by the low byte and written.
//
//   floor plain|region FILE > OUT

#include "sorting/RecordLayout.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kOutBlock = std::size_t{1} << 20;

// Each character's value as a hex digit, 0 for the others (the file is
// taken as it is).
constexpr std::array<std::uint8_t, 256> kDigit = [] {
    std::array<std::uint8_t, 256> digit{};
    for (int c = 0; c < 256; ++c) {
        digit[static_cast<std::size_t>(c)] =
            static_cast<std::uint8_t>(std::max(tavrolin::HexDigit(static_cast<char>(c)), 0));
    }
    return digit;
}();

std::uint16_t AddressOf(const char* line) noexcept
{
    unsigned address = 0;
    for (int k = 3; k < 7; ++k) {
        address = address * 16 + kDigit[static_cast<unsigned char>(line[k])];
    }
    return static_cast<std::uint16_t>(address);
}

// Writes what it is given to standard output in blocks.
class TOut {
public:
    TOut() : block_(kOutBlock) {}
    TOut(const TOut&) = delete;
    TOut& operator=(const TOut&) = delete;
    ~TOut() { Flush(); }

    void Put(const char* bytes, std::size_t length)
    {
        if (used_ + length > block_.size()) {
            Flush();
        }
        std::memcpy(block_.data() + used_, bytes, length);
        used_ += length;
    }

    void Flush()
    {
        for (std::size_t at = 0; at < used_;) {
            const ssize_t written = ::write(STDOUT_FILENO, block_.data() + at, used_ - at);
            if (written <= 0) {
                std::perror("floor: write");
                std::_Exit(1);
            }
            at += static_cast<std::size_t>(written);
        }
        used_ = 0;
    }

private:
    std::vector<char> block_;
    std::size_t used_ = 0;
};

// Where each line starts; the last entry is the end of the text.
std::vector<std::size_t> LineStarts(std::string_view text)
{
    std::vector<std::size_t> starts;
    starts.reserve(text.size() / 44 + 2);
    for (std::size_t at = 0; at < text.size();) {
        starts.push_back(at);
        const void* lf = std::memchr(text.data() + at, '\n', text.size() - at);
        at = lf == nullptr ? text.size() : static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1;
    }
    starts.push_back(text.size());
    return starts;
}

void Plain(std::string_view text)
{
    const std::vector<std::size_t> starts = LineStarts(text);
    const std::size_t lines = starts.size() - 1;
    std::vector<std::uint16_t> keys(lines);
    std::vector<std::uint32_t> count(0x10001, 0);
    for (std::size_t i = 0; i < lines; ++i) {
        keys[i] = AddressOf(text.data() + starts[i]);
        ++count[keys[i] + 1U];
    }
    for (std::size_t k = 0; k < 0x10000; ++k) {
        count[k + 1] += count[k];
    }
    std::vector<std::uint32_t> order(lines);
    for (std::size_t i = 0; i < lines; ++i) {
        order[count[keys[i]]++] = static_cast<std::uint32_t>(i);
    }
    TOut out;
    for (const std::uint32_t i : order) {
        out.Put(text.data() + starts[i], starts[i + 1] - starts[i]);
    }
}

void Region(std::string_view text)
{
    // How many characters each region takes, then the lines copied there.
    std::array<std::size_t, 257> begin{};
    for (std::size_t at = 0; at < text.size();) {
        const void* lf = std::memchr(text.data() + at, '\n', text.size() - at);
        const std::size_t next =
            lf == nullptr ? text.size() : static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1;
        begin[(AddressOf(text.data() + at) >> 8) + 1U] += next - at;
        at = next;
    }
    for (std::size_t r = 0; r < 256; ++r) {
        begin[r + 1] += begin[r];
    }
    std::vector<char> regions(text.size());
    std::array<std::size_t, 256> cursor{};
    std::copy(begin.begin(), begin.end() - 1, cursor.begin());
    for (std::size_t at = 0; at < text.size();) {
        const void* lf = std::memchr(text.data() + at, '\n', text.size() - at);
        const std::size_t next =
            lf == nullptr ? text.size() : static_cast<std::size_t>(static_cast<const char*>(lf) - text.data()) + 1;
        std::size_t& to = cursor[AddressOf(text.data() + at) >> 8];
        std::memcpy(regions.data() + to, text.data() + at, next - at);
        to += next - at;
        at = next;
    }
    TOut out;
    for (std::size_t r = 0; r < 256; ++r) {
        const std::string_view region(regions.data() + begin[r], begin[r + 1] - begin[r]);
        const std::vector<std::size_t> starts = LineStarts(region);
        std::array<std::uint32_t, 257> count{};
        for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
            ++count[(AddressOf(region.data() + starts[i]) & 0xFF) + 1U];
        }
        for (std::size_t k = 0; k < 256; ++k) {
            count[k + 1] += count[k];
        }
        std::vector<std::uint32_t> order(starts.size() - 1);
        for (std::size_t i = 0; i + 1 < starts.size(); ++i) {
            order[count[AddressOf(region.data() + starts[i]) & 0xFF]++] = static_cast<std::uint32_t>(i);
        }
        for (const std::uint32_t i : order) {
            out.Put(region.data() + starts[i], starts[i + 1] - starts[i]);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3 || (std::strcmp(argv[1], "plain") != 0 && std::strcmp(argv[1], "region") != 0)) {
        std::fprintf(stderr, "usage: floor plain|region FILE > OUT\n");
        return 2;
    }
    const int fd = ::open(argv[2], O_RDONLY | O_CLOEXEC);
    struct stat status {};
    if (fd < 0 || ::fstat(fd, &status) != 0) {
        std::perror(argv[2]);
        return 1;
    }
    const auto size = static_cast<std::size_t>(status.st_size);
    std::string_view text;
    if (size > 0) {
        void* const mapped = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
        if (mapped == MAP_FAILED) {
            std::perror(argv[2]);
            return 1;
        }
        text = {static_cast<const char*>(mapped), size};
    }
    if (std::strcmp(argv[1], "plain") == 0) {
        Plain(text);
    } else {
        Region(text);
    }
    return 0;
}
