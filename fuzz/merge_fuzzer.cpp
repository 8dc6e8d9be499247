// SPDX-License-Identifier: MIT
// Merges two images as d88merge does, in a scratch directory: the input's
// first four bytes (little-endian) give the first image's length, the
// rest of it is the second image. Checks that neither image is changed,
// that no file but the output is left, and that an output written is a
// D88 image that a merge of it alone writes again byte for byte.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "dump_set.h"
#include "fuzz_input.h"
#include "merge_run.h"

namespace fs = std::filesystem;

namespace {

D88Image readers[kMaxDumps];

std::size_t firstLength(const std::uint8_t* data, std::size_t size)
{
    if (size < 4) {
        return 0;
    }
    const std::size_t length = static_cast<std::size_t>(data[0]) | (static_cast<std::size_t>(data[1]) << 8U) |
                               (static_cast<std::size_t>(data[2]) << 16U) |
                               (static_cast<std::size_t>(data[3]) << 24U);
    return std::min(length, size - 4);
}

// Merges the dumps into `output`; whether it was written.
bool merge(const char* const* paths, std::int32_t count, const char* output)
{
    DumpSet dumps(readers);
    if (!dumps.open(paths, count)) {
        return false;
    }
    const auto run = std::make_unique<MergeRun>(dumps);
    const bool written = run->survey() && run->write(output);
    if (written) {
        (void)run->report();
    }
    return written;
}

std::vector<std::uint8_t> readWhole(const fs::path& path)
{
    std::vector<std::uint8_t> bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        d88fuzz::fail("an output cannot be read back");
    }
    std::uint8_t block[65536];
    for (std::size_t got = 0; (got = std::fread(block, 1, sizeof block, file)) > 0;) {
        bytes.insert(bytes.end(), block, block + got);
    }
    (void)std::fclose(file);
    return bytes;
}

// Whether the directory holds the output alone, or nothing.
bool holdsOnlyTheOutput(const fs::path& dir, bool written)
{
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir)) {
        ++files;
        if (entry.path().filename() != "out.d88") {
            return false;
        }
    }
    return files == (written ? 1U : 0U);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static d88fuzz::MemoryInput inputs[2];
    static const fs::path outDir = [] {
        fs::path dir = d88fuzz::scratchRoot("merge") / "out";
        fs::create_directories(dir);
        fs::current_path(dir);
        return dir;
    }();
    const std::size_t first = firstLength(data, size);
    const std::uint8_t* images[2] = {data + (size < 4 ? size : 4), data + (size < 4 ? size : 4) + first};
    const std::size_t sizes[2] = {first, size < 4 ? 0 : size - 4 - first};
    inputs[0].write(images[0], sizes[0]);
    inputs[1].write(images[1], sizes[1]);
    const char* paths[2] = {inputs[0].path(), inputs[1].path()};
    const bool written = merge(paths, 2, "out.d88");
    if (!inputs[0].holds(images[0], sizes[0]) || !inputs[1].holds(images[1], sizes[1])) {
        d88fuzz::fail("a dump was changed");
    }
    if (!holdsOnlyTheOutput(outDir, written)) {
        d88fuzz::fail("a file other than the output was left, or the output is missing");
    }
    if (written) {
        const char* again[1] = {"out.d88"};
        if (!merge(again, 1, "again.d88")) {
            d88fuzz::fail("the output could not be merged again");
        }
        if (readWhole(outDir / "out.d88") != readWhole(outDir / "again.d88")) {
            d88fuzz::fail("the output merged alone is not written again byte for byte");
        }
        fs::remove(outDir / "again.d88");
        fs::remove(outDir / "out.d88");
    }
    return 0;
}
