// SPDX-License-Identifier: MIT
// What d88cut must write for a disk, worked out from the fixture itself:
// the twelve files as runs of 256-byte sectors, in the order of writing.
#ifndef D88CUT_TESTS_EXPECTED_PIECES_H
#define D88CUT_TESTS_EXPECTED_PIECES_H

#include <string>
#include <vector>

#include "d88_builder.h"

namespace d88test {

struct SectorRunSpec {
    int track;
    int firstSector;
    int sectors;
};

struct PieceSpec {
    const char* name;
    std::vector<SectorRunSpec> runs;
};

// OPMDRV, PSGDRV, MA000-MA004, MB000-MB004 in the order they are written.
const std::vector<PieceSpec>& pieceSpecs();

// The bytes of one piece. A run stops at the first sector that the disk
// does not hold as ID C = track >> 1, H = track & 1, R, N 1 with at least
// 256 bytes (the first such ID in storage order counts); the rest of that
// run is zeros.
Bytes expectedPiece(const Disk& disk, const PieceSpec& piece);

// How many of the piece's bytes come from the disk.
int deliveredBytes(const Disk& disk, const PieceSpec& piece);

// A sector of a piece, read in full, that the dump marks with an error
// status.
struct SuspectSpec {
    int track;
    int r;
    std::uint8_t status;
};

// The piece's suspect sectors in the order of reading: those before the
// first missing or short sector of each run whose status is neither 0x00
// (normal) nor 0x10 (deleted-data mark).
std::vector<SuspectSpec> suspectSectors(const Disk& disk, const PieceSpec& piece);

// stdout of a run that recognises `disks` disks A.
std::string expectedStdout(int disks);

}  // namespace d88test

#endif
