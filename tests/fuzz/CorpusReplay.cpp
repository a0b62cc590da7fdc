// SPDX-License-Identifier: MIT
// Runs a fuzz target's checks on every file of the seed corpus, in an
// ordinary build: the target's LLVMFuzzerTestOneInput, which aborts on a
// broken property, once for each file, in name order.
//   replay_NAME CORPUS_FOLDER...

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

int main(int argc, char** argv)
{
    try {
        std::vector<std::filesystem::path> files;
        for (int i = 1; i < argc; ++i) {
            for (const auto& entry : std::filesystem::directory_iterator(argv[i])) {
                if (entry.is_regular_file()) {
                    files.push_back(entry.path());
                }
            }
        }
        std::sort(files.begin(), files.end());
        if (files.empty()) {
            std::fprintf(stderr, "no corpus files to replay\n");
            return 1;
        }
        for (const std::filesystem::path& file : files) {
            std::fprintf(stderr, "%s\n", file.filename().string().c_str());
            std::ifstream in(file, std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            (void)LLVMFuzzerTestOneInput(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
        }
        std::printf("%zu corpus files replayed, every property held\n", files.size());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "replay: %s\n", error.what());
        return 1;
    }
}
