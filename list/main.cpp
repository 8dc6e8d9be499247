// d88ls IMAGE: shows what a D88 image holds, disk by disk and track by
// track, without writing anything.
#include "d88_image.h"
#include "disk_listing.h"
#include "messages.h"

int main(int argc, char* argv[])
{
    if (argc != 2) {
        printUsage(argc, argv, "d88ls");
        return 1;
    }
    D88Image image;
    if (!image.open(argv[1])) {
        printOpenFailure();
        return 1;
    }
    listImage(image, argv[1]);
    return 0;
}
