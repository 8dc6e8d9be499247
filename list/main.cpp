// SPDX-License-Identifier: MIT
// d88ls IMAGE...: shows what D88 images hold, disk by disk and track by
// track, without writing anything.
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "d88_image.h"
#include "disk_listing.h"
#include "messages.h"

namespace {

// Fixed-size, so it lives outside the stack; reopened for each image.
D88Image image;

}  // namespace

int main(int argc, char* argv[])
{
    if (argc < 2) {
        printUsage(argc, argv, "d88ls");
        return 1;
    }
    if (argc == 2) {
        if (!image.open(argv[1])) {
            printOpenFailure();
            return 1;
        }
        listImage(image, argv[1]);
        return 0;
    }
    // Several images are listed in turn, a blank line between, as ls lists
    // directories; one that cannot be opened is named with the system's
    // reason and the others are still listed.
    int status = 0;
    bool listedOne = false;
    for (int index = 1; index < argc; ++index) {
        if (!image.open(argv[index])) {
            const char* reason = std::strerror(errno);
            (void)std::fflush(stdout);
            (void)std::fprintf(stderr, "d88ls: %s: cannot open: %s\n", argv[index], reason);
            status = 1;
            continue;
        }
        if (listedOne) {
            (void)std::putchar('\n');
        }
        listImage(image, argv[index]);
        listedOne = true;
    }
    return status;
}
