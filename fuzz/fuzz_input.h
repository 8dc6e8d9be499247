// Shared by the fuzz targets: each input is written to a scratch file,
// since the reader works on files.
#ifndef D88CUT_FUZZ_FUZZ_INPUT_H
#define D88CUT_FUZZ_FUZZ_INPUT_H

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

namespace d88fuzz {

// A directory of this process's own under the temporary directory,
// removed when the process exits normally.
inline std::filesystem::path scratchRoot(const char* target)
{
    static std::filesystem::path root;
    root = std::filesystem::temp_directory_path() /
           (std::string("d88cut-fuzz-") + target + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    (void)std::atexit([] {
        std::error_code error;
        std::filesystem::current_path(std::filesystem::temp_directory_path(), error);
        std::filesystem::remove_all(root, error);
    });
    return root;
}

inline void writeInput(const std::filesystem::path& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr || std::fwrite(data, 1, size, file) != size || std::fclose(file) != 0) {
        std::abort();
    }
}

// Fails the run loudly: libFuzzer saves the input that got here.
[[noreturn]] inline void fail(const char* what)
{
    (void)std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

}  // namespace d88fuzz

#endif
