// Removing a test's folder tree.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <thread>

// Removes a test's folder tree without throwing: a program of the test that is still ending (a
// killed one is not gone at once) may add or remove files meanwhile, so the removal is tried
// again a few times.
inline void RemoveTestTree(const std::string& path)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::error_code error;
        std::filesystem::remove_all(path, error);
        if (!std::filesystem::exists(path, error)) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}
