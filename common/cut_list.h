// SPDX-License-Identifier: MIT
// The twelve pieces cut out of disk A, as one table, and the reading of a
// piece with what the reads found: d88cut writes what readPiece reads, and
// d88ls checks the same reads, so the two cannot disagree.
#ifndef D88CUT_COMMON_CUT_LIST_H
#define D88CUT_COMMON_CUT_LIST_H

#include <cstdint>

#include "d88_image.h"

// Every piece is made of 256-byte sectors (size code 1).
constexpr std::int32_t kPieceSectorSize = 256;
constexpr std::int32_t kPieceSizeCode = 1;

// One run of a piece: size bytes of sectors from sector firstSector of a
// track index on (ID C = track >> 1, H = track & 1). No run crosses a track.
struct CutEntry {
    std::int32_t track;
    std::int32_t firstSector;
    std::int32_t size;
};

constexpr std::int32_t kMaxRuns = 2;

// A piece is one run or two; an unused second run has size 0.
struct Piece {
    const char* name;
    CutEntry runs[kMaxRuns];
};

constexpr std::int32_t kPieceCount = 12;

// In the order of writing. MA001 is eight sectors of track 74 followed by
// the last sector of track 76, which MA004 ends with too.
inline constexpr Piece cutList[kPieceCount] = {
    {"OPMDRV", {{9, 1, 3072}, {0, 0, 0}}},  {"PSGDRV", {{8, 1, 3072}, {0, 0, 0}}},
    {"MA000", {{74, 1, 2048}, {0, 0, 0}}},  {"MA001", {{74, 9, 2048}, {76, 16, 256}}},
    {"MA002", {{75, 1, 2816}, {0, 0, 0}}},  {"MA003", {{76, 1, 2304}, {0, 0, 0}}},
    {"MA004", {{76, 10, 1792}, {0, 0, 0}}}, {"MB000", {{46, 1, 2304}, {0, 0, 0}}},
    {"MB001", {{46, 10, 1792}, {0, 0, 0}}}, {"MB002", {{47, 1, 2048}, {0, 0, 0}}},
    {"MB003", {{47, 9, 2048}, {0, 0, 0}}},  {"MB004", {{77, 1, 2560}, {0, 0, 0}}},
};

constexpr std::int32_t pieceSize(const Piece& piece)
{
    return piece.runs[0].size + piece.runs[1].size;
}

// The largest piece, and the most sectors in one run or one piece.
constexpr std::int32_t kLargestPiece = 3072;
constexpr std::int32_t kMaxPieceSectors = kLargestPiece / kPieceSectorSize;

struct SectorId {
    std::uint8_t c = 0;
    std::uint8_t h = 0;
    std::uint8_t r = 0;
};

// A sector read with an error status, or whose good reads disagree.
struct SuspectSector {
    SectorId id;
    std::uint8_t status = 0;
    bool disagree = false;
};

// A sector that no read held good, rebuilt from several that each failed
// its CRC: good, and named as such.
struct RebuiltSector {
    SectorId id;
    std::uint8_t reads = 0;
};

struct PieceRead {
    std::int32_t size = 0;                     // the piece's size
    std::int32_t delivered = 0;                // bytes of it that came from the disk
    bool gap = false;                          // a sector is missing or short
    SectorId gapSector;                        // the first such sector
    bool gapIsShort = false;                   // it is there but holds fewer than 256 bytes
    SuspectSector suspects[kMaxPieceSectors];  // sectors read with an error status or disagreeing reads
    std::int32_t suspectCount = 0;
    RebuiltSector rebuilt[kMaxPieceSectors];
    std::int32_t rebuiltCount = 0;
};

// Reads a piece of the current disk into buffer (room for kLargestPiece
// bytes), with zeros wherever it could not be read, and says what the
// reads found. The disk's geometry is set with setSectorRange(1, 16).
PieceRead readPiece(D88Image& image, const Piece& piece, std::uint8_t* buffer);

#endif
