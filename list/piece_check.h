// SPDX-License-Identifier: MIT
// The check a user runs before cutting: for a disk that carries the
// identification text, each of the twelve pieces with where it is read
// from and whether the reads that d88cut makes find it complete.
#ifndef D88CUT_LIST_PIECE_CHECK_H
#define D88CUT_LIST_PIECE_CHECK_H

#include "d88_image.h"

// Prints the pieces section for the current disk. Sets the geometry of
// disk A on the reader.
void printPieceCheck(D88Image& image);

#endif
