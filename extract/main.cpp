// SPDX-License-Identifier: MIT
// d88cut IMAGE: cuts the sound drivers and data blocks out of disk A of the
// X1 turbo program wherever it is found in a D88 image.
#include <cstdint>

#include "d88_image.h"
#include "disk_scan.h"
#include "messages.h"

namespace {

// The one reader and the one buffer of the run; the reader's destructor
// closes the image at exit.
D88Image image;
std::uint8_t workBuffer[kWorkBufferSize];

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        printUsage(argc, argv, "d88cut");
        return 1;
    }
    if (!image.open(argv[1])) {
        printOpenFailure();
        return 1;
    }
    return scanDisks(image, argv[1], workBuffer) ? 0 : 1;
}
