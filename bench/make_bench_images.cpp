// SPDX-License-Identifier: MIT
// Writes the benchmark's images: 1, 8 and 64 full 2D disks, the disk A of
// the program last, so that the scan has to pass every other disk first.
// make_bench_images DIR
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "d88_builder.h"

int main(int argc, char* argv[])
{
    if (argc != 2) {
        (void)std::fprintf(stderr, "Usage: %s DIR\n", argc > 0 ? argv[0] : "make_bench_images");
        return 1;
    }
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    const d88test::Bytes other = d88test::buildDisk(d88test::standardDisk(1));
    const d88test::Bytes target = d88test::buildDisk(d88test::targetDisk(2));
    for (const int disks : {1, 8, 64}) {
        std::vector<d88test::Bytes> parts(static_cast<std::size_t>(disks - 1), other);
        parts.push_back(target);
        d88test::writeFile(dir / ("disks-" + std::to_string(disks) + ".d88"), d88test::concat(parts));
    }
    return 0;
}
