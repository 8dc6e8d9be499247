// SPDX-License-Identifier: MIT
// What d88merge says on standard output: a line for each disk, one for
// each sector that was not good in every dump, and the tracks to read
// again.
#ifndef D88CUT_MERGE_MERGE_REPORT_H
#define D88CUT_MERGE_MERGE_REPORT_H

#include <cstdint>

#include "d88_format.h"
#include "decoded_disk.h"
#include "dump_set.h"
#include "sector_numbers.h"
#include "sector_vote.h"

// How many sectors of a disk came to each verdict.
struct VerdictCounts {
    std::int32_t of[4];  // indexed by Verdict
};

// "disk 0: 1280 sectors: 1275 good in every dump, 3 good in some, 1 still
// bad, 1 conflict".
void printDiskLine(std::int32_t disk, const VerdictCounts& counts);

// "disk 0: A.d88 and B.d88 differ in the name; A.d88's kept", for each
// fact of the disk header (name, write-protect flag, media type) in which
// a D88 dump differs from the one whose header is kept.
void printHeaderDifferences(DumpSet& dumps, std::int32_t disk);

// The line of a sector of the current track that was not good in every
// dump: where it comes from, or why it is still bad or in conflict.
void printSectorLine(const DumpSet& dumps, std::int32_t disk, std::int32_t track, const MergedSector& sector);

// "disk 0 track 79: 15 of the 16 sectors its headers count are in no dump".
void printLostSectors(std::int32_t disk, std::int32_t track, std::int32_t held, std::int32_t claimed);

// "disk 0 track 9: R 1 not found (its other sectors run R 2-16)".
void printLack(std::int32_t disk, std::int32_t track, const SectorNumbers& numbers, SectorRun usual);

// "disk 0 track 1 is recorded in FM, which is not read".
void printFmTrack(std::int32_t disk, std::int32_t track);

// "read again: disk 0 tracks 46, 47 (cylinder 23, heads 0 and 1)": the
// tracks marked, and the cylinders and heads that hold them as the disk
// was recorded.
void printReadAgain(std::int32_t disk, const bool (&tracks)[d88::kTrackCount], Stepping stepping);

#endif
