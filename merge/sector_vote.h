// SPDX-License-Identifier: MIT
// One track merged from its copies in several dumps: which copy of each
// sector is written, in which order, and what the copies were.
#ifndef D88CUT_MERGE_SECTOR_VOTE_H
#define D88CUT_MERGE_SECTOR_VOTE_H

#include <cstdint>

#include "d88_image.h"

constexpr std::int32_t kMaxDumps = 8;

// What a dump holds of a sector.
enum class Copy : std::uint8_t {
    missing,   // no sector of that identity on its track
    good,      // a status without error, and reads that agree
    bad,       // dumped with an error status
    disagree,  // good reads of it hold different data
};

// The sector as the output has it, counted as one of these.
enum class Verdict : std::uint8_t {
    goodEverywhere,  // good in every dump, the same data in all
    goodInSome,      // good in some, the same data in each of those
    stillBad,        // good in none
    conflict,        // good copies that differ, or a copy whose reads disagree
};

struct MergedSector {
    std::int32_t from;   // the dump whose copy is written
    std::int32_t index;  // its place on that dump's track
    Verdict verdict;
    Copy copies[kMaxDumps];      // what each dump holds
    std::int32_t at[kMaxDumps];  // where on each dump's track, -1 where missing
    std::uint8_t differing;      // bit per dump: a good copy whose data differs from the one written
    // Bit per dump whose bad copy the sector was rebuilt from (see
    // voteTrack), 0 for none; its bytes then lie at rebuiltAt in the vote.
    std::uint8_t rebuiltFrom;
    std::int32_t rebuiltAt;
};

// Of two dumps: sectors good in both, and how many of those differ.
struct PairTally {
    std::int32_t goodInBoth;
    std::int32_t differ;
};

struct TrackVote {
    MergedSector sectors[TrackContents::kMaxSectors];
    std::int32_t count;
    bool overflow;  // the dumps together hold more sectors than there is room for
    // The most sectors that the first header of a dump's track counts (a
    // count beyond the room left out: 16 stored big-endian reads 4096),
    // which more than `count` when the dumps lost sectors whose IDs no
    // dump holds: a file cut short inside the track.
    std::int32_t claimed;
    PairTally pairs[kMaxDumps][kMaxDumps];  // [i][j] for i < j
    // The data of the sectors rebuilt from the copies of several dumps.
    std::uint8_t rebuilt[TrackContents::kMaxBytes];
    std::int32_t rebuiltBytes;
};

// Merges the copies of one track: tracks[d] is dump d's, null where that
// dump has no such track. A sector is known by its ID and, among sectors
// of one track with equal IDs, by its place among them; at most
// TrackContents::kMaxSectors are kept. A sector that no dump holds good is
// rebuilt, when it can be, from the copies of two dumps or more that
// failed their data CRC and kept it (recordings and flux, whose CRCs are
// read; see mfm::voteField): good in some, it is then written with the
// bytes rebuilt.
void voteTrack(const TrackContents* const* tracks, std::int32_t dumpCount, TrackVote& vote);

#endif
