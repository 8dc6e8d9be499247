// SPDX-License-Identifier: MIT
// The merge of dumps into one D88 image, in three passes over their
// disks: a survey that judges every sector, sizes every track and
// compares the dumps; the writing of the image; the report, which reads
// again only the tracks it has lines for. Each pass reads its tracks
// again (a recorded dump decodes each once), so that no pass holds more
// than one track of each dump.
#ifndef D88CUT_MERGE_MERGE_RUN_H
#define D88CUT_MERGE_MERGE_RUN_H

#include <cstdint>

#include "d88_format.h"
#include "dump_set.h"
#include "merge_report.h"
#include "output_file.h"
#include "sector_numbers.h"
#include "sector_vote.h"

class MergeRun {
public:
    explicit MergeRun(DumpSet& set) : dumps(set) {}

    // False, with the reason reported, when a dump cannot be read, two of
    // them are not dumps of the same disks, or they hold no sector.
    bool survey();

    // Writes the image to the file `name`, replacing it at the end; false,
    // with the reason reported and nothing left of the new image, when it
    // could not be written or a dump changed meanwhile.
    bool write(const char* name);

    // Prints the report. False when it could not read the dumps again.
    bool report();

    // Whether every sector of the output is good and no good copies differ.
    bool allGood() const;

private:
    bool voteOn(std::int32_t disk, std::int32_t track);
    bool surveyTrack(std::int32_t disk, std::int32_t track);
    void findLacks(std::int32_t disk);
    bool reportTrack(std::int32_t disk, std::int32_t track);
    bool needsLine(const MergedSector& sector) const;
    std::int32_t encodeTrack();
    bool sameDisks() const;
    bool readSome() const;
    bool writeDisk(std::int32_t disk);
    bool writeOut(const std::uint8_t* data, std::int32_t size);
    Stepping recording();

    static constexpr std::int32_t kTrackRoom =
        TrackContents::kMaxSectors * d88::kSectorHeaderSize + TrackContents::kMaxBytes;

    DumpSet& dumps;
    const char* outputName = nullptr;
    OutputFile output;
    TrackVote vote = {};
    VerdictCounts counts[d88::kMaxDisks] = {};
    std::int32_t trackBytes[d88::kMaxDisks][d88::kTrackCount] = {};
    bool readAgain[d88::kMaxDisks][d88::kTrackCount] = {};
    bool reported[d88::kMaxDisks][d88::kTrackCount] = {};  // a track with a line of the report
    std::int32_t lostSectors = 0;                          // counted by tracks' headers, held by no dump
    // The sector numbers of each track written, and the run that the
    // tracks of each disk usually hold, for the tracks that lack some.
    SectorNumbers numbers[d88::kMaxDisks][d88::kTrackCount];
    SectorRun usual[d88::kMaxDisks] = {};
    std::int32_t lackingTracks = 0;
    bool fm[d88::kMaxDisks][d88::kTrackCount] = {};  // a track of no sector recorded in FM
    std::int32_t fmTracks = 0;
    PairTally pairs[kMaxDumps][kMaxDumps] = {};
    // Left uninitialised: each track's records are written before they are read.
    std::uint8_t records[kTrackRoom];
};

#endif
