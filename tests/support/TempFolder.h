// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <algorithm>
#include <cstdio>
#include <random>
#include <stdexcept>
#include <system_error>
#include <vector>

// A fresh folder under the system's temporary folder, removed with what it holds.
class TTempFolder {
public:
    TTempFolder()
    {
        // Made only if it was not there, readable by its owner alone where
        // permissions go that far, as mkdtemp makes one.
        std::random_device random;
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            char name[32];
            std::snprintf(name, sizeof name, "tavrolin-test-%08x", static_cast<unsigned>(random()));
            const std::filesystem::path path = std::filesystem::temp_directory_path() / name;
            std::error_code error;
            if (std::filesystem::create_directory(path, error)) {
                std::filesystem::permissions(path, std::filesystem::perms::owner_all, error);
                path_ = path;
            }
        }
        if (path_.empty()) {
            throw std::runtime_error("cannot make a temporary folder");
        }
    }
    ~TTempFolder()
    {
        std::error_code ignored;
        std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                     ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    TTempFolder(const TTempFolder&) = delete;
    TTempFolder& operator=(const TTempFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& Path() const noexcept { return path_; }
    [[nodiscard]] std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

    // The names in the folder, sorted.
    [[nodiscard]] std::string Listing() const { return ListingOf(path_); }

    // The names in a folder, sorted, each followed by ";".
    [[nodiscard]] static std::string ListingOf(const std::filesystem::path& path)
    {
        std::string names;
        std::vector<std::string> all;
        for (const auto& entry : std::filesystem::directory_iterator(path)) {
            const std::u8string name = entry.path().filename().u8string(); // as it stands on Windows too
            all.emplace_back(name.begin(), name.end());
        }
        std::sort(all.begin(), all.end());
        for (const std::string& name : all) {
            names += name + ";";
        }
        return names;
    }

private:
    std::filesystem::path path_;
};

inline void WriteBytes(const std::filesystem::path& path, std::string_view bytes)
{
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

inline std::string ReadBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}
