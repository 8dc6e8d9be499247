// SPDX-License-Identifier: MIT
// Shared by the fuzz targets. Each input goes to a file in memory (a
// memfd, Linux), which the reader opens by its /proc/self/fd name, so the
// reader's own open path is the one fuzzed without a disk write an input.
#ifndef D88CUT_FUZZ_FUZZ_INPUT_H
#define D88CUT_FUZZ_FUZZ_INPUT_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "d88_image.h"

#include <sys/mman.h>
#include <unistd.h>

namespace d88fuzz {

// A file with the signature of an HFE, HxC MFM or SCP image (or a stream
// file) whose tracks
// cannot be decoded: the one kind of regular file that may not open.
inline bool undecodable(const D88Image& image)
{
    const ImageFault::Kind kind = image.fault().kind;
    return kind == ImageFault::Kind::notReadableHfe || kind == ImageFault::Kind::notReadableHxcMfm ||
           kind == ImageFault::Kind::notReadableScp || kind == ImageFault::Kind::notReadableStreams;
}

// Fails the run loudly: libFuzzer saves the input that got here.
[[noreturn]] inline void fail(const char* what)
{
    (void)std::fprintf(stderr, "fuzz check failed: %s\n", what);
    std::abort();
}

class MemoryInput {
public:
    MemoryInput() : descriptor(::memfd_create("d88cut-fuzz-input", MFD_CLOEXEC))
    {
        if (descriptor < 0) {
            fail("memfd_create");
        }
        path_ = "/proc/self/fd/" + std::to_string(descriptor);
    }
    ~MemoryInput() { (void)::close(descriptor); }
    MemoryInput(const MemoryInput&) = delete;
    MemoryInput& operator=(const MemoryInput&) = delete;

    const char* path() const { return path_.c_str(); }

    void write(const std::uint8_t* data, std::size_t size) const
    {
        if (::ftruncate(descriptor, 0) != 0 ||
            (size > 0 && ::pwrite(descriptor, data, size, 0) != static_cast<ssize_t>(size))) {
            fail("writing the input to memory");
        }
    }

    // Whether the file still holds exactly these bytes.
    bool holds(const std::uint8_t* data, std::size_t size) const
    {
        std::vector<std::uint8_t> bytes(size + 1);
        const ssize_t got = ::pread(descriptor, bytes.data(), bytes.size(), 0);
        return got == static_cast<ssize_t>(size) && std::equal(data, data + size, bytes.begin());
    }

private:
    int descriptor;
    std::string path_;
};

// A directory of this process's own on a memory file system where there
// is one (/dev/shm), else under the temporary directory; removed when the
// process exits normally.
inline std::filesystem::path scratchRoot(const char* target)
{
    static std::filesystem::path root;
    const std::filesystem::path memory = "/dev/shm";
    std::error_code error;
    const auto base =
        std::filesystem::is_directory(memory, error) ? memory : std::filesystem::temp_directory_path();
    root = base / (std::string("d88cut-fuzz-") + target + "-" + std::to_string(::getpid()));
    std::filesystem::create_directories(root);
    (void)std::atexit([] {
        std::error_code ignored;
        std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
        std::filesystem::remove_all(root, ignored);
    });
    return root;
}

// An input as a file of a name of its own in the scratch directory: for a
// reader that takes a file by its name (a KryoFlux stream file).
class FileInput {
public:
    explicit FileInput(const char* name) : path_((scratchRoot("stream") / name).string()) {}

    const char* path() const { return path_.c_str(); }

    void write(const std::uint8_t* data, std::size_t size) const
    {
        std::FILE* file = std::fopen(path_.c_str(), "wb");
        if (file == nullptr || (size > 0 && std::fwrite(data, 1, size, file) != size) ||
            std::fclose(file) != 0) {
            fail("writing the input to a file");
        }
    }

private:
    std::string path_;
};

}  // namespace d88fuzz

#endif
