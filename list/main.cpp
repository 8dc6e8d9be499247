// SPDX-License-Identifier: MIT
// d88ls IMAGE...: shows what D88 images hold, disk by disk and track by
// track, without writing anything.
#include <csignal>
#include <cstdio>

#include "d88_image.h"
#include "disk_listing.h"
#include "japanese_text.h"
#include "messages.h"
#include "utf8_arguments.h"

namespace {

// Fixed-size, so it lives outside the stack; reopened for each image.
D88Image image;

// Windows has no man: the zip holds the manual page as text beside the
// program.
#ifdef _WIN32
#define D88LS_REFERENCE "d88ls-manual.txt"
#else
#define D88LS_REFERENCE "man d88ls"
#endif

constexpr HelpText kHelp = {
    "d88file...", "Shows what floppy disk images (D88, raw 2D, HFE, HxC MFM, SCP, KryoFlux stream\n"
                  "files by their folder or one of them) hold: each disk with its name and\n"
                  "media, each track's sectors in storage order, and for disk A whether d88cut\n"
                  "can read each of its twelve pieces in full. Nothing is written.\n"
                  "  --help     show this text\n"
                  "  --version  show the version\n"
                  "Exit status:\n"
                  "  0  Every image was listed.\n"
                  "  1  Anything else: an image that cannot be opened or read, a listing not\n"
                  "     written in full, or a wrong command line.\n"
                  "The listing line by line, the messages and exit statuses: " D88LS_REFERENCE ".\n"};

// Several images are listed in turn, a blank line between, as ls lists
// directories; one that cannot be read is reported with the reason and
// the others are still listed.
int programMain(int argc, char* argv[])
{
    setProgramName("d88ls");
    chooseTerminalText();
    if (answerOption(argc, argv, kHelp)) {
        return finishOutput() ? 0 : 1;
    }
    if (argc < 2) {
        printUsage(argc, argv, kHelp.arguments);
        return 1;
    }
    // A closed pipe ends a listing quietly, as it ends ls; a listing past a
    // size limit is a write error reported.
#ifdef SIGXFSZ
    (void)std::signal(SIGXFSZ, SIG_IGN);
#endif
    int status = 0;
    bool listedOne = false;
    for (int index = 1; index < argc; ++index) {
        if (!image.open(argv[index], Decoding::whole)) {
            reportImageFault(image.fault(), argv[index], true);
            status = 1;
            continue;
        }
        if (listedOne) {
            (void)std::putchar('\n');
        }
        listedOne = true;
        if (!listImage(image, argv[index])) {
            reportImageFault(image.fault(), argv[index], true);
            status = 1;
        }
    }
    return finishOutput() ? status : 1;
}

}  // namespace

D88CUT_MAIN(programMain)
