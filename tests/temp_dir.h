// SPDX-License-Identifier: MIT
// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
#ifndef D88CUT_TESTS_TEMP_DIR_H
#define D88CUT_TESTS_TEMP_DIR_H

#include <filesystem>

namespace d88test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return dir; }
    std::filesystem::path operator/(const std::filesystem::path& name) const { return dir / name; }

private:
    std::filesystem::path dir;
};

}  // namespace d88test

#endif
