// SPDX-License-Identifier: MIT
#pragma once

// Windows only: a folder that a share's name reaches.

#include "tests/support/TempFolder.h"

#include <filesystem>
#include <string>
#include <system_error>

#include <windows.h>

// A folder reached both by a share's name (\\host\share) and by its own.
// Under wine a share is a folder in the prefix's dosdevices\unc; on Windows
// the drive's administrative share reaches the temporary folder.
class TSharedFolder {
public:
    TSharedFolder()
    {
        std::wstring config(32768, L'\0');
        const DWORD length = ::GetEnvironmentVariableW(L"WINECONFIGDIR", config.data(), 32768);
        if (length == 0 || length >= 32768) {
            local_ = temporary_.Path();
            const std::wstring& full = local_.native();
            unc_ = L"\\\\localhost\\" + full.substr(0, 1) + L"$" + full.substr(2);
            return;
        }
        config.resize(length);
        if (config.starts_with(L"\\??\\")) {
            config.erase(0, 4);
        }
        const std::string host = temporary_.Path().filename().string(); // unique while the folder lives
        host_ = std::filesystem::path(config) / "dosdevices" / "unc" / host;
        local_ = host_ / "share";
        std::filesystem::create_directories(local_);
        unc_ = L"\\\\" + std::filesystem::path(host).native() + L"\\share";
    }
    ~TSharedFolder()
    {
        std::error_code ignored;
        if (!host_.empty()) {
            std::filesystem::remove_all(host_, ignored);
        }
    }
    TSharedFolder(const TSharedFolder&) = delete;
    TSharedFolder& operator=(const TSharedFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& Local() const noexcept { return local_; }
    // \\host\share, without a closing "\".
    [[nodiscard]] const std::wstring& Unc() const noexcept { return unc_; }

private:
    TTempFolder temporary_;
    std::filesystem::path host_;
    std::filesystem::path local_;
    std::wstring unc_;
};
