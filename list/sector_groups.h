// SPDX-License-Identifier: MIT
// The sectors of a track as d88ls prints them: in storage order, runs of
// consecutive R folded, and each sector whose recording is not the
// ordinary one set apart with its oddity in brackets.
#ifndef D88CUT_LIST_SECTOR_GROUPS_H
#define D88CUT_LIST_SECTOR_GROUPS_H

#include <cstdint>

#include "d88_format.h"
#include "recorded_image.h"

// Prints "C 0 H 0 R 1-4 N 1, C 0 H 0 R 5 N 1 [status 0xB0 data CRC error], ..."
// for count headers. mediaType tells which density is the ordinary one.
// reads (one a header) says what the reads of each sector found: a sector
// good in some reads but not all, whose good reads disagree, or rebuilt
// from reads that each failed its CRC, is set apart with "good in 1 of 2
// reads", "reads disagree" or "rebuilt from 3 reads".
void printSectorGroups(const d88::SectorHeader* headers, const SectorReads* reads, std::int32_t count,
                       std::int32_t mediaType);

#endif
