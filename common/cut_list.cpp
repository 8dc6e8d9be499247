// SPDX-License-Identifier: MIT
#include "cut_list.h"

#include <algorithm>

namespace {

// Evaluated at compile time by the static_assert below, so a bad edit to the cut list stops the
// build. A run of size 0 is an unused slot and skips the sector range check.
constexpr bool runsFit()
{
    for (const Piece& piece : cutList) {
        for (const CutEntry& run : piece.runs) {
            // Eight sectors from sector 9 end at 9 + 8 - 1 = 16, the last one allowed.
            const std::int32_t lastSector = run.firstSector + run.size / kPieceSectorSize - 1;
            if (run.size % kPieceSectorSize != 0 ||
                (run.size > 0 && (run.firstSector < 1 || lastSector > 16))) {
                return false;
            }
        }
        if (pieceSize(piece) > kLargestPiece) {
            return false;
        }
    }
    return true;
}
static_assert(runsFit(), "every run is of whole sectors within one track, every piece fits the buffer");

SectorId idOf(const CutEntry& run, std::int32_t sector)
{
    // Track 75 gives 37 and 1: the track number halved, then its lowest bit.
    return SectorId{static_cast<std::uint8_t>(run.track >> 1), static_cast<std::uint8_t>(run.track & 1),
                    static_cast<std::uint8_t>(run.firstSector + sector)};
}

// Reads one run to dest, zeroing what it did not deliver so that no byte
// of an earlier read can reach a piece, and notes what was found.
void readRun(D88Image& image, const CutEntry& run, std::uint8_t* dest, PieceRead& read)
{
    FoundSector found[kMaxPieceSectors];
    const std::int32_t got = image.readSectors(run.track, run.track >> 1, run.track & 1, run.firstSector,
                                               kPieceSizeCode, dest, run.size, found, kMaxPieceSectors);
    std::fill(dest + got, dest + run.size, std::uint8_t{0});
    read.delivered += got;
    // Rounds down, so a sector delivered in part is not checked for errors here but becomes the
    // gap below.
    const std::int32_t whole = got / kPieceSectorSize;
    for (std::int32_t sector = 0; sector < whole; ++sector) {
        const FoundSector& it = found[sector];
        // A suspect sector's bytes stay in the piece; it is only noted, and may be listed as
        // rebuilt too.
        if ((d88::isErrorStatus(it.header.status) || it.reads.disagree) &&
            read.suspectCount < kMaxPieceSectors) {
            read.suspects[read.suspectCount] =
                SuspectSector{idOf(run, sector), it.header.status, it.reads.disagree};
            ++read.suspectCount;
        }
        if (it.reads.rebuilt > 0 && read.rebuiltCount < kMaxPieceSectors) {
            read.rebuilt[read.rebuiltCount++] = RebuiltSector{idOf(run, sector), it.reads.rebuilt};
        }
    }
    // Only the piece's first gap is kept, though later runs are still read. As run.size is whole
    // sectors, got < run.size means `whole` indexes a sector of this run.
    if (got < run.size && !read.gap) {
        read.gap = true;
        read.gapSector = idOf(run, whole);
        read.gapIsShort = found[whole].found;
    }
}

}  // namespace

// The buffer must hold pieceSize(piece) bytes.
PieceRead readPiece(D88Image& image, const Piece& piece, std::uint8_t* buffer)
{
    PieceRead read;
    read.size = pieceSize(piece);
    std::int32_t offset = 0;
    for (const CutEntry& run : piece.runs) {
        if (run.size > 0) {
            readRun(image, run, buffer + offset, read);
            // Advances by the full size even after a short read, so the next run keeps its place.
            offset += run.size;
        }
    }
    return read;
}
