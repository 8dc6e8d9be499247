// d88cut IMAGE: cuts the sound drivers and data blocks out of disk A of the
// X1 turbo program wherever it is found in a D88 image.
#include <cstdint>
#include <cstdio>

#include "d88_image.h"
#include "disk_scan.h"

namespace {

// The one reader and the one buffer of the run; the reader's destructor
// closes the image at exit.
D88Image image;
std::uint8_t workBuffer[kWorkBufferSize];

// "Cannot open the file." in Shift-JIS.
constexpr char kOpenFailureText[] =
    "\x83\x74\x83\x40\x83\x43\x83\x8B\x82\xF0\x83\x49\x81\x5B\x83\x76\x83\x93\x82\xC5\x82\xAB\x82\xDC"
    "\x82\xB9\x82\xF1\x2E\n";

}  // namespace

int main(int argc, char* argv[])
{
    if (argc != 2) {
        // A program started with no argument vector at all still gets a name.
        const char* program = (argc > 0 && argv[0] != nullptr) ? argv[0] : "d88cut";
        (void)std::fprintf(stderr, "Usage: %s [d88file]\n", program);
        return 1;
    }
    if (!image.open(argv[1])) {
        (void)std::fputs(kOpenFailureText, stderr);
        return 1;
    }
    return scanDisks(image, argv[1], workBuffer) ? 0 : 1;
}
