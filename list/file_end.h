// SPDX-License-Identifier: MIT
// Where a D88 file that ends before its disks do ends: inside the header
// of a disk, inside a track, or right after one.
#ifndef D88CUT_LIST_FILE_END_H
#define D88CUT_LIST_FILE_END_H

#include <cstdint>

#include "d88_image.h"

// For the current disk, when the file ends before the disk's size field
// says it does: "  the file ends at byte X, inside track N of disk K: it
// is cut short" (or "after track N").
void printWhereTheDiskIsCutShort(const D88Image& image, std::int32_t disk);

// After the last disk, when the file ends inside the header of a next one:
// "the file ends at byte X, inside the header of disk K: it is cut short".
void printWhereTheChainIsCutShort(const D88Image& image);

#endif
