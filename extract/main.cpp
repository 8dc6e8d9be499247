// SPDX-License-Identifier: MIT
// d88cut IMAGE: cuts the sound drivers and data blocks out of disk A of the
// X1 turbo program wherever it is found in a D88 image.
#include <csignal>
#include <cstdint>

#include "cut_list.h"
#include "d88_image.h"
#include "disk_a.h"
#include "disk_scan.h"
#include "japanese_text.h"
#include "messages.h"
#include "utf8_arguments.h"

namespace {

// The one reader and the one buffer of the run; the reader's destructor
// closes the image at exit.
D88Image image;
std::uint8_t workBuffer[kWorkBufferSize];

// A closed pipe on standard output or a file size limit would kill the
// process between two files; ignored, each becomes a failed write that is
// reported, and the remaining files are still written.
void ignoreWriteSignals()
{
#ifdef SIGPIPE
    (void)std::signal(SIGPIPE, SIG_IGN);
#endif
#ifdef SIGXFSZ
    (void)std::signal(SIGXFSZ, SIG_IGN);
#endif
}

// The sectors of each track that are cut or recognised: the revolutions
// of a flux capture's track are read until each of them is good in one,
// and the rest of the track is not cut.
struct CutSectors {
    std::uint32_t ofTrack[DecodedDisk::kMaxTracks];
};

constexpr CutSectors cutSectors()
{
    CutSectors wanted{};
    wanted.ofTrack[0] = std::uint32_t{1}
                        << static_cast<std::uint32_t>(kLastSector - 1);  // the identification
    for (const Piece& piece : cutList) {
        for (const CutEntry& run : piece.runs) {
            const std::int32_t count = run.size / kPieceSectorSize;
            for (std::int32_t r = run.firstSector; r < run.firstSector + count; ++r) {
                wanted.ofTrack[run.track] |= std::uint32_t{1} << static_cast<std::uint32_t>(r - 1);
            }
        }
    }
    return wanted;
}

constexpr CutSectors kCutSectors = cutSectors();

bool openImage(const char* path)
{
    image.checkReads();
    image.wantSectors(kCutSectors.ofTrack);
    if (image.open(path)) {
        return true;
    }
    reportImageFault(image.fault(), path, false);
    return false;
}

// Windows has no man: the zip holds the manual page as text beside the
// program.
#ifdef _WIN32
#define D88CUT_REFERENCE "d88cut-manual.txt"
#else
#define D88CUT_REFERENCE "man d88cut"
#endif

constexpr HelpText kHelp = {"[d88file]",
                            "Finds disk A of the X1 turbo program in a floppy disk image (D88, raw 2D,\n"
                            "HFE, HxC MFM, an SCP flux capture, or KryoFlux stream files: their folder or\n"
                            "one of them) and writes its twelve pieces (OPMDRV, PSGDRV, MA000-MA004,\n"
                            "MB000-MB004) into the current directory, replacing files of those names.\n"
                            "The image is never written to.\n"
                            "  --help     show this text\n"
                            "  --version  show the version\n"
                            "Exit status:\n"
                            "  0  Every piece of every disk A was read in full and written, or the image\n"
                            "     holds no disk A and nothing was written; a sector named as suspect does\n"
                            "     not change it.\n"
                            "  1  Anything else: a piece not read in full or not written, an image that\n"
                            "     cannot be opened or read, or a wrong command line.\n"
                            "The messages and exit statuses: " D88CUT_REFERENCE ".\n"};

int programMain(int argc, char* argv[])
{
    setProgramName("d88cut");
    chooseTerminalText();
    if (answerOption(argc, argv, kHelp)) {
        return finishOutput() ? 0 : 1;
    }
    if (argc != 2) {
        printUsage(argc, argv, kHelp.arguments);
        return 1;
    }
    ignoreWriteSignals();
    const bool opened = openImage(argv[1]);
    const bool complete = opened && scanDisks(image, argv[1], workBuffer);
    const bool delivered = finishOutput();
    return (complete && delivered) ? 0 : 1;
}

}  // namespace

D88CUT_MAIN(programMain)
