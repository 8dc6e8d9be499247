// SPDX-License-Identifier: MIT
#include "piece_check.h"

#include <cstdint>
#include <cstdio>

#include "cut_list.h"
#include "disk_a.h"
#include "sector_status.h"

namespace {

// Console output is best effort throughout: a listing that cannot be
// printed has no one to report to.

void printSector(const SectorId& id)
{
    (void)std::printf("C %u H %u R %u", static_cast<unsigned>(id.c), static_cast<unsigned>(id.h),
                      static_cast<unsigned>(id.r));
}

// "track 74, sectors 9-16, track 76, sector 16"
void printSource(const Piece& piece)
{
    const char* separator = "";
    for (const CutEntry& run : piece.runs) {
        // A run of size 0 names no sectors; printed, it would give a range that ends one before
        // its first sector.
        if (run.size == 0) {
            continue;
        }
        // The last sector is inclusive, hence the - 1: a run from sector 9 that is eight sectors
        // long ends at 9 + 8 - 1 = 16.
        const std::int32_t last = run.firstSector + run.size / kPieceSectorSize - 1;
        (void)std::printf("%strack %d, ", separator, static_cast<int>(run.track));
        if (last == run.firstSector) {
            (void)std::printf("sector %d", static_cast<int>(run.firstSector));
        } else {
            (void)std::printf("sectors %d-%d", static_cast<int>(run.firstSector), static_cast<int>(last));
        }
        separator = ", ";
    }
}

// A gap and suspects can both be told of one piece, and "complete" stands only when there is
// neither. Rebuilt sectors do not take that word away: "complete; rebuilt: C 0 H 0 R 5 from 3
// reads".
void printVerdict(const PieceRead& read)
{
    if (read.gap) {
        (void)std::printf("incomplete, %d of %d bytes: ", static_cast<int>(read.delivered),
                          static_cast<int>(read.size));
        printSector(read.gapSector);
        (void)std::printf(read.gapIsShort ? " short" : " missing");
    }
    if (read.suspectCount > 0) {
        (void)std::printf("%s", read.gap ? "; suspect: " : "suspect: ");
        for (std::int32_t i = 0; i < read.suspectCount; ++i) {
            (void)std::printf("%s", i == 0 ? "" : ", ");
            printSector(read.suspects[i].id);
            // Differing reads are told in place of the status, so each suspect carries a single
            // reason.
            if (read.suspects[i].disagree) {
                (void)std::printf(" read differently in two reads");
                continue;
            }
            (void)std::printf(" status 0x%02X %s", static_cast<unsigned>(read.suspects[i].status),
                              statusName(read.suspects[i].status));
        }
    }
    if (!read.gap && read.suspectCount == 0) {
        (void)std::printf("complete");
    }
    // The list can open with "; " because a gap, a suspect or "complete" has been printed before
    // it.
    for (std::int32_t i = 0; i < read.rebuiltCount; ++i) {
        (void)std::printf(i == 0 ? "; rebuilt: " : ", ");
        printSector(read.rebuilt[i].id);
        (void)std::printf(" from %u read%s", static_cast<unsigned>(read.rebuilt[i].reads),
                          read.rebuilt[i].reads == 1 ? "" : "s");
    }
}

}  // namespace

// A failed read is not returned: the caller learns of it from the image.
void printPieceCheck(D88Image& image)
{
    // Static to keep it off the stack; each piece overwrites the last, as only the PieceRead is
    // used here.
    static std::uint8_t buffer[kLargestPiece];
    // Set before the first readPiece and not restored on return.
    image.setSectorRange(kFirstSector, kLastSector);
    (void)std::printf("  pieces d88cut writes from this disk:\n");
    for (const Piece& piece : cutList) {
        const PieceRead read = readPiece(image, piece, buffer);
        // Asked before anything of this piece is printed, so the listing stops between lines, with
        // the earlier pieces already shown.
        if (image.readFailed()) {
            return;  // a failing file, no verdict on the disk
        }
        (void)std::printf("    %-6s %5d bytes from ", piece.name, static_cast<int>(read.size));
        printSource(piece);
        (void)std::printf(": ");
        printVerdict(read);
        (void)std::putchar('\n');
    }
}
