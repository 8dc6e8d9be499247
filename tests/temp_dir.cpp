// SPDX-License-Identifier: MIT
#include "temp_dir.h"

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <system_error>

namespace d88test {

// Makes a directory under a name built from the clock and a process-wide counter, trying up to 100
// names, and removes it with its contents at the end.
TempDir::TempDir()
{
    static std::atomic<unsigned> counter{0};
    const auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate = std::filesystem::temp_directory_path() /
                               ("d88cut-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
        std::error_code error;
        // False also when the name is taken, so another is tried.
        if (std::filesystem::create_directory(candidate, error)) {
            dir = candidate;
            return;
        }
    }
    throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir()
{
    std::error_code error;
    // Owner access comes back first, as removal can fail without it; errors are dropped because a
    // destructor must not throw.
    std::filesystem::permissions(dir, std::filesystem::perms::owner_all, std::filesystem::perm_options::add,
                                 error);
    std::filesystem::remove_all(dir, error);
}

}  // namespace d88test
