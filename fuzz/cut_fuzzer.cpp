// SPDX-License-Identifier: MIT
// Runs the disk scan and the cut list on the input as d88cut does, in a
// scratch directory, and checks that the image is unchanged and that no
// file other than the twelve names was created.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>

#include "d88_image.h"
#include "disk_scan.h"
#include "fuzz_input.h"

namespace fs = std::filesystem;

namespace {

D88Image image;
std::uint8_t workBuffer[kWorkBufferSize];

const char* const kOutputNames[] = {"OPMDRV", "PSGDRV", "MA000", "MA001", "MA002", "MA003",
                                    "MA004",  "MB000",  "MB001", "MB002", "MB003", "MB004"};

bool isOutputName(const std::string& name)
{
    return std::any_of(std::begin(kOutputNames), std::end(kOutputNames),
                       [&name](const char* output) { return name == output; });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static d88fuzz::MemoryInput input;
    static const fs::path outDir = [] {
        fs::path dir = d88fuzz::scratchRoot("cut") / "out";
        fs::create_directories(dir);
        fs::current_path(dir);
        return dir;
    }();
    input.write(data, size);
    if (!image.open(input.path())) {
        if (d88fuzz::undecodable(image)) {
            return 0;
        }
        d88fuzz::fail("a regular file did not open");
    }
    scanDisks(image, input.path(), workBuffer);
    if (!input.holds(data, size)) {
        d88fuzz::fail("the image was changed");
    }
    for (const auto& entry : fs::directory_iterator(outDir)) {
        if (!isOutputName(entry.path().filename().string()) || !entry.is_regular_file()) {
            d88fuzz::fail("a file other than the twelve outputs was created");
        }
        fs::remove(entry.path());
    }
    return 0;
}
