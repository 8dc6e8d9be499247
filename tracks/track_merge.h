// SPDX-License-Identifier: MIT
// One track read more than once (a 40-track disk captured in an 80-track
// drive holds each logical track on two cylinders, a flux capture each
// track once a revolution) presented as one: each sector once, from the
// first read in which its ID and data CRCs are right; else rebuilt from
// its reads whose data CRC failed, each bit of its data and CRC as most of
// them read it, or as a read's mend (a misread transition put right, see
// mfm::findMend) makes it, when the CRC then checks (see rebuild()); else
// from the first read of it that holds its data field, or else its first
// read, with its status. In the order of the first read, the sectors that
// only a later read found following in that read's order. A sector is known by its ID and, among sectors of
// one read with equal IDs, by its place among them. A read whose ID failed its CRC is taken for the sector
// that another read holds in its place (between the same neighbours) and this read lacks, not listed as a
// sector of its own. A sector whose ID a read ended inside and that no read holds whole comes last, with no
// data (status 0xF0): its ID was read, its data was not.
#ifndef D88CUT_TRACKS_TRACK_MERGE_H
#define D88CUT_TRACKS_TRACK_MERGE_H

#include <cstdint>

#include "d88_format.h"
#include "field_mend.h"
#include "recorded_image.h"

// One read of the track: D88 sector records, a header and its data each;
// and the ID (C, H, R, N) of a sector that the read did not read whole
// because the read ended inside it (the last revolution of a flux
// capture, for the sector across its index), which does not count as
// read there. Null when there is none.
struct TrackRead {
    const std::uint8_t* records = nullptr;
    std::int32_t length = 0;
    const std::uint8_t* unreadId = nullptr;
    // The data CRC of each record as recorded, in the order of the records
    // (for the first TrackMerger::kMaxSectors); null when the read keeps
    // none (a D88 dump's, which keeps no CRC).
    const std::uint8_t (*dataCrcs)[2] = nullptr;
    // For each of those records, the mend of its data field where its
    // cells showed one (flux alone); null for none.
    const mfm::FieldMend* mends = nullptr;
};

struct MergeResult {
    std::int32_t bytes = 0;    // D88 bytes written
    std::int32_t sectors = 0;  // sectors written, each with its reads
    bool overflow = false;     // more sectors or bytes than there is room for
};

class TrackMerger {
public:
    // More sectors than a floppy track holds many times over.
    static constexpr std::int32_t kMaxSectors = 256;
    static constexpr std::int32_t kMaxReads = 8;

    // Merges the reads (at most kMaxReads) into records at dest (at most
    // capacity bytes), the sector count of every header set to the sectors
    // written, and what the reads of each sector found into tallies (room
    // for kMaxSectors).
    MergeResult merge(const TrackRead* reads, std::int32_t readCount, std::uint8_t* dest,
                      std::int32_t capacity, SectorReads* tallies);

private:
    // Plain, so that the array of them costs nothing until used; add()
    // sets every field.
    struct Sector {
        std::uint8_t id[4];
        std::uint8_t heldBy;         // bit per read that holds it
        std::int32_t place;          // among the sectors of its read with this ID
        const std::uint8_t* chosen;  // the record presented
        const std::uint8_t* good;    // the first good record, if any
        SectorReads reads;
        // The records of the reads whose data CRC alone failed (or, for a
        // sector of a bad ID, whose ID failed), and the CRC each read:
        // what the sector can be rebuilt from.
        std::int32_t badCount;
        const std::uint8_t* bad[kMaxReads];
        const std::uint8_t* badCrcs[kMaxReads];
        const mfm::FieldMend* badMends[kMaxReads];  // null where the read has none
        std::int16_t position[kMaxReads];           // its place in each read, -1 where the read lacks it
        bool absorbed;                              // a bad ID's, taken for sectors[into]
        std::int32_t into;
        std::int32_t movedTo;  // written in the place of sectors[movedTo], an absorbed one before it; or -1
    };

    // The fewest reads a sector is rebuilt from by a vote.
    static constexpr std::int32_t kLeastReadsToRebuild = 2;
    // The most candidates tried for a sector, by the vote and a mend.
    static constexpr std::int32_t kMostCandidates = 4;
    // The largest data field, and its CRC.
    static constexpr std::int32_t kMaxFieldBytes = (128 << 7) + 2;

    bool takeRead(const TrackRead& given, std::int32_t read);
    bool add(const std::uint8_t* record, std::int32_t place, std::int32_t read, const std::uint8_t* crc,
             const mfm::FieldMend* mend, std::int32_t position);
    std::int32_t rebuild(const Sector& sector);
    static bool rebuildable(const Sector& sector);
    bool vote(const Sector& sector, std::int32_t size, bool deleted, std::int32_t& tried);
    std::int32_t fromMends(const Sector& sector, std::int32_t size, bool deleted, std::int32_t budget);
    std::int32_t atPosition(std::int32_t read, std::int32_t position) const;
    std::int32_t placeOfBadId(const Sector& sector) const;
    void absorbBadIds();
    bool put(const Sector& sector, const TrackRead* reads, std::int32_t readCount, std::uint8_t* dest,
             std::int32_t capacity, std::int32_t shown, MergeResult& result, SectorReads& tally);
    bool addUnread(const std::uint8_t* id, std::int32_t read);
    static std::uint8_t readsOf(const Sector& sector, const TrackRead* reads, std::int32_t readCount);
    std::int32_t find(const std::uint8_t* id, std::int32_t place) const;

    std::int32_t count = 0;
    // The bytes of the sector last rebuilt, its CRC after them; and those
    // of another mended read, to compare.
    std::uint8_t rebuilt[kMaxFieldBytes];
    std::uint8_t mendedToo[kMaxFieldBytes];
    Sector sectors[kMaxSectors];
    // The records of sectors whose ID only was read, one a read at most.
    std::uint8_t unread[kMaxReads][d88::kSectorHeaderSize];
};

#endif
