// SPDX-License-Identifier: MIT
// Writing the twelve pieces of a disk A as files in the current
// directory, with a word on stderr for each one that is not exact.
#ifndef D88CUT_EXTRACT_PIECE_FILES_H
#define D88CUT_EXTRACT_PIECE_FILES_H

#include <cstdint>

#include "d88_image.h"

// Where the pieces come from: the disk A current in image, the
// buffer that every read goes to, and what diagnostics name.
struct CutSource {
    D88Image& image;
    std::uint8_t* workBuffer;
    const char* imagePath;
    std::int32_t disk;
};

// Cuts all twelve files of a disk A, in the order of the cut
// list. False when any of them was not read in full or not written; a
// sector dumped with an error status is reported but does not count.
bool cutDiskA(const CutSource& source);

#endif
