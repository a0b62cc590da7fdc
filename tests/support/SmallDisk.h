// SPDX-License-Identifier: MIT
#pragma once

#include <filesystem>

#include <sys/mount.h>
#include <unistd.h>

// A small file system of its own, where the machine lets the tests mount one.
class TSmallDisk {
public:
    TSmallDisk(const std::filesystem::path& where, const char* options) : where_(where)
    {
        std::filesystem::create_directory(where);
        mounted_ = ::geteuid() == 0 && ::mount("tmpfs", where.c_str(), "tmpfs", 0, options) == 0;
    }
    ~TSmallDisk()
    {
        if (mounted_) {
            ::umount2(where_.c_str(), MNT_DETACH);
        }
    }
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;
    [[nodiscard]] bool Mounted() const { return mounted_; }
    void MakeReadOnly() { ::mount(nullptr, where_.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr); }

private:
    std::filesystem::path where_;
    bool mounted_ = false;
};
