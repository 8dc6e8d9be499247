// SPDX-License-Identifier: MIT
// The dumps of one merge, each read by a reader of its own, and the
// copies of a track that they hold.
#ifndef D88CUT_MERGE_DUMP_SET_H
#define D88CUT_MERGE_DUMP_SET_H

#include <cstdint>

#include "d88_image.h"
#include "sector_vote.h"

class DumpSet {
public:
    // The readers, one a dump, held by the program in static storage.
    explicit DumpSet(D88Image* readers) : readers_(readers) {}

    // Opens every dump by its name as given (names that outlive the set)
    // and checks that they hold the same number of disks; false, with the
    // reason reported, when one cannot be read or the counts differ.
    bool open(const char* const* paths, std::int32_t count);

    std::int32_t count() const { return count_; }
    std::int32_t disks() const { return disks_; }
    const char* path(std::int32_t dump) const { return paths_[dump]; }
    D88Image& image(std::int32_t dump) { return readers_[dump]; }

    // Makes disk `disk` current in every dump.
    bool selectDisk(std::int32_t disk);

    // Reads every dump's copy of a track of the current disk; tracks()
    // then holds each, null where a dump has no such track. False, with
    // the reason reported, when a dump cannot be read or its track holds
    // more than there is room for.
    bool readTrack(std::int32_t disk, std::int32_t track);
    const TrackContents* const* tracks() const { return tracks_; }

    // The first dump that is a D88 image, whose disk header is the one
    // kept; the first dump when none is.
    std::int32_t headerDump() const;

    // The dump whose copy of the track read last holds the most sectors
    // (the first of those): the one a track too full for the merge is
    // said to be in.
    std::int32_t fullest() const;

    // Reports that a track of a dump holds more than a track is taken with.
    void reportTooFull(std::int32_t dump, std::int32_t disk, std::int32_t track) const;

    // Whether any dump was written to since it was opened, as its size,
    // its times or the bytes read show; reported.
    bool anyChanged();

private:
    bool reportFault(std::int32_t dump);

    D88Image* readers_;
    const char* const* paths_ = nullptr;
    std::int32_t count_ = 0;
    std::int32_t disks_ = 0;
    std::int32_t tableEnds[kMaxDumps] = {};
    const TrackContents* tracks_[kMaxDumps] = {};
    TrackContents contents[kMaxDumps];
};

#endif
