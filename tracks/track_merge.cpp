// SPDX-License-Identifier: MIT
#include "track_merge.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "d88_format.h"
#include "field_vote.h"
#include "mfm_track.h"

namespace {

using d88::SectorHeader;

bool isGood(const std::uint8_t* record)
{
    return !d88::isErrorStatus(record[SectorHeader::kStatusOffset]);
}

bool isBadId(const std::uint8_t* record)
{
    return record[SectorHeader::kStatusOffset] == d88::kStatusIdCrcError;
}

bool sameId(const std::uint8_t* a, const std::uint8_t* b)
{
    return std::equal(a + SectorHeader::kCylinderOffset,
                      a + SectorHeader::kCylinderOffset + d88::kSectorIdSize,
                      b + SectorHeader::kCylinderOffset);
}

bool sameData(const std::uint8_t* a, const std::uint8_t* b)
{
    const std::int32_t size = d88::recordSize(a);
    return size == d88::recordSize(b) &&
           std::memcmp(a + d88::kSectorHeaderSize, b + d88::kSectorHeaderSize,
                       static_cast<std::size_t>(size - d88::kSectorHeaderSize)) == 0;
}

}  // namespace

std::int32_t TrackMerger::find(const std::uint8_t* id, std::int32_t place) const
{
    for (std::int32_t i = 0; i < count; ++i) {
        if (sectors[i].place == place && std::equal(id, id + d88::kSectorIdSize, sectors[i].id)) {
            return i;
        }
    }
    return -1;
}

// Takes one read's record of a sector, with the data CRC the read found
// (null if it keeps none); false when there is no room for another sector.
bool TrackMerger::add(const std::uint8_t* record, std::int32_t place, std::int32_t read,
                      const std::uint8_t* crc, const mfm::FieldMend* mend, std::int32_t position)
{
    const std::uint8_t* id = record + SectorHeader::kCylinderOffset;
    const bool good = isGood(record);
    const std::int32_t found = find(id, place);
    if (found < 0) {
        if (count == kMaxSectors) {
            return false;
        }
        Sector& sector = sectors[count++];
        std::copy(id, id + d88::kSectorIdSize, sector.id);
        sector.heldBy = static_cast<std::uint8_t>(1U << static_cast<unsigned>(read));
        sector.place = place;
        sector.chosen = record;
        sector.good = good ? record : nullptr;
        sector.reads = SectorReads{0, static_cast<std::uint8_t>(good ? 1 : 0), false, 0, false, {0, 0}};
        sector.badCount = 0;
        std::fill(std::begin(sector.position), std::end(sector.position), std::int16_t{-1});
        sector.absorbed = false;
        sector.into = -1;
        sector.movedTo = -1;
    }
    Sector& sector = sectors[found < 0 ? count - 1 : found];
    sector.position[read] = static_cast<std::int16_t>(position);
    const std::uint8_t status = record[SectorHeader::kStatusOffset];
    if ((status == d88::kStatusDataCrcError || status == d88::kStatusIdCrcError) && crc != nullptr) {
        sector.bad[sector.badCount] = record;
        sector.badCrcs[sector.badCount] = crc;
        sector.badMends[sector.badCount] = mend;
        ++sector.badCount;  // a read holds a sector once: at most kMaxReads
    }
    if (found < 0) {
        return true;
    }
    sector.heldBy = static_cast<std::uint8_t>(sector.heldBy | (1U << static_cast<unsigned>(read)));
    if (!good) {
        // A read that found the data field, though its CRC failed, is
        // shown before one that found none: the bytes are there to check,
        // and to rebuild the sector from.
        if (sector.good == nullptr && sector.chosen[SectorHeader::kStatusOffset] == d88::kStatusNoDataMark &&
            status == d88::kStatusDataCrcError) {
            sector.chosen = record;
        }
        return true;
    }
    ++sector.reads.good;
    if (sector.good == nullptr) {
        sector.good = record;
        sector.chosen = record;
    } else if (!sameData(sector.good, record)) {
        sector.reads.disagree = true;
    }
    return true;
}

// Takes the ID of a sector that read `read` ended inside, when no read
// holds a sector of that ID whole: a record of the ID with no data.
bool TrackMerger::addUnread(const std::uint8_t* id, std::int32_t read)
{
    for (std::int32_t i = 0; i < count; ++i) {
        if (std::equal(id, id + d88::kSectorIdSize, sectors[i].id)) {
            return true;
        }
    }
    if (count == kMaxSectors) {
        return false;
    }
    std::uint8_t* record = unread[read];
    std::fill(record, record + d88::kSectorHeaderSize, std::uint8_t{0});
    std::copy(id, id + d88::kSectorIdSize, record + SectorHeader::kCylinderOffset);
    record[SectorHeader::kStatusOffset] = d88::kStatusNoDataMark;
    Sector& sector = sectors[count++];
    std::copy(id, id + d88::kSectorIdSize, sector.id);
    sector.heldBy = 0;
    sector.place = 0;
    sector.chosen = record;
    sector.good = nullptr;
    sector.reads = SectorReads{0, 0, false, 0, false, {0, 0}};
    sector.badCount = 0;
    std::fill(std::begin(sector.position), std::end(sector.position), std::int16_t{-1});
    sector.absorbed = false;
    sector.into = -1;
    sector.movedTo = -1;
    return true;
}

// The sector at a place of a read, or -1.
std::int32_t TrackMerger::atPosition(std::int32_t read, std::int32_t position) const
{
    for (std::int32_t i = 0; i < count; ++i) {
        if (sectors[i].position[read] == position && !sectors[i].absorbed) {
            return i;
        }
    }
    return -1;
}

// For a sector of an ID that failed its CRC in the one read that holds
// it: a sector of a good ID that another read holds in the same place,
// after the same sector, before the same one, or both, and this read
// lacks, with data of the same size; else -1.
std::int32_t TrackMerger::placeOfBadId(const Sector& sector) const
{
    std::int32_t read = 0;
    while (read < kMaxReads && sector.position[read] < 0) {
        ++read;
    }
    const std::int32_t before = sector.position[read] > 0 ? atPosition(read, sector.position[read] - 1) : -1;
    const std::int32_t after = atPosition(read, sector.position[read] + 1);
    for (std::int32_t other = 0; other < kMaxReads && (before >= 0 || after >= 0); ++other) {
        const std::int32_t anchor = before >= 0 ? sectors[before].position[other] : -1;
        const std::int32_t next = after >= 0 ? sectors[after].position[other] : -1;
        const bool placed = (before < 0 || anchor >= 0) && (after < 0 || next >= 0) &&
                            (before < 0 || after < 0 || next == anchor + 2);
        if (other == read || !placed) {
            continue;
        }
        const std::int32_t found = atPosition(other, before >= 0 ? anchor + 1 : next - 1);
        if (found >= 0 && sectors[found].position[read] < 0 && !isBadId(sectors[found].chosen) &&
            d88::recordSize(sectors[found].chosen) == d88::recordSize(sector.chosen)) {
            return found;
        }
    }
    return -1;
}

// Takes each sector of a bad ID that one read holds for the sector another
// read holds in its place: a read of that sector, whose data can help
// rebuild it, and no sector of its own.
void TrackMerger::absorbBadIds()
{
    for (std::int32_t i = 0; i < count; ++i) {
        Sector& sector = sectors[i];
        const bool oneRead = sector.heldBy != 0 && (sector.heldBy & (sector.heldBy - 1)) == 0;
        const std::int32_t into =
            oneRead && sector.good == nullptr && isBadId(sector.chosen) ? placeOfBadId(sector) : -1;
        if (into < 0) {
            continue;
        }
        Sector& target = sectors[into];
        target.heldBy = static_cast<std::uint8_t>(target.heldBy | sector.heldBy);
        for (std::int32_t read = 0; read < kMaxReads; ++read) {
            target.position[read] =
                sector.position[read] >= 0 ? sector.position[read] : target.position[read];
        }
        for (std::int32_t b = 0; b < sector.badCount && target.badCount < kMaxReads; ++b) {
            target.bad[target.badCount] = sector.bad[b];
            target.badCrcs[target.badCount] = sector.badCrcs[b];
            target.badMends[target.badCount] = sector.badMends[b];
            ++target.badCount;
        }
        sector.absorbed = true;
        sector.into = into;
        // The sector takes the place of its read of a bad ID, when that
        // comes first: the order is the first read's.
        if (into > i && target.movedTo < 0) {
            target.movedTo = i;
        }
    }
}

// Rebuilds a sector that no read holds good from its reads whose data CRC
// failed, of one size and mark, into `rebuilt`: by the vote of two or
// more of them, else from those mended where their cells showed a misread
// transition. Returns the reads it was rebuilt from; 0 when it was not.
std::int32_t TrackMerger::rebuild(const Sector& sector)
{
    if (sector.good != nullptr || sector.badCount == 0 || !rebuildable(sector)) {
        return 0;
    }
    const std::uint8_t* first = sector.chosen;
    const std::int32_t size = d88::recordSize(first) - d88::kSectorHeaderSize;
    const bool deleted = first[SectorHeader::kDeletedOffset] == d88::kDeletedData;
    std::int32_t tried = 0;
    if (sector.badCount >= kLeastReadsToRebuild && vote(sector, size, deleted, tried)) {
        return sector.badCount;
    }
    return fromMends(sector, size, deleted, kMostCandidates - tried);
}

// The header written is the sector's own (a read of a bad ID may be among
// the reads): its bad reads must be of its size and mark. Its ID must have
// passed its CRC in one read at least: an ID damaged on the disk reads
// alike in every read, and its sector is no sector of that ID.
bool TrackMerger::rebuildable(const Sector& sector)
{
    const std::uint8_t* first = sector.chosen;
    bool idRight = false;
    for (std::int32_t read = 0; read < sector.badCount; ++read) {
        const std::uint8_t* other = sector.bad[read];
        if (d88::recordSize(other) != d88::recordSize(first) ||
            other[SectorHeader::kDeletedOffset] != first[SectorHeader::kDeletedOffset]) {
            return false;
        }
        idRight = idRight || !isBadId(other);
    }
    return idRight;
}

// The vote of the bad reads (see mfm::voteField), into `rebuilt`.
bool TrackMerger::vote(const Sector& sector, std::int32_t size, bool deleted, std::int32_t& tried)
{
    const std::uint8_t* data[kMaxReads];
    for (std::int32_t read = 0; read < sector.badCount; ++read) {
        data[read] = sector.bad[read] + d88::kSectorHeaderSize;
    }
    return mfm::voteField(data, sector.badCrcs, sector.badCount, size, deleted, rebuilt, tried);
}

// The sector from its mended reads (see mfm::findMend): two or more
// mended to the same bytes, when no mended read differs; or one mended
// read alone, when the ways its mend tried are within `budget`, what the
// vote left of the kMostCandidates that a sector's rebuilding tries. Each
// candidate tried passes a wrong field once in 65,536, so a sector is
// rebuilt wrong 4 times in 65,536 at most; two reads mended alike are not
// wrong alike. Returns the reads mended alike; 0 for none.
std::int32_t TrackMerger::fromMends(const Sector& sector, std::int32_t size, bool deleted,
                                    std::int32_t budget)
{
    std::int32_t alike = 0;
    std::int32_t ways = 0;
    for (std::int32_t read = 0; read < sector.badCount; ++read) {
        const mfm::FieldMend* mend = sector.badMends[read];
        if (mend == nullptr || mend->flips == 0) {
            continue;
        }
        ways = mend->ways;
        std::uint8_t* field = alike == 0 ? rebuilt : mendedToo;
        std::memcpy(field, sector.bad[read] + d88::kSectorHeaderSize, static_cast<std::size_t>(size));
        std::copy(sector.badCrcs[read], sector.badCrcs[read] + 2, field + size);
        mfm::applyMend(*mend, field);
        if (alike > 0 && std::memcmp(rebuilt, mendedToo, static_cast<std::size_t>(size) + 2) != 0) {
            return 0;
        }
        ++alike;
    }
    const bool enough = alike >= 2 || (alike == 1 && ways <= budget);
    return enough && mfm::fieldPasses(rebuilt, size, deleted) ? alike : 0;
}

// The reads of a sector: every read, less those that lack it because they
// ended inside it. A read that lacks it otherwise did not find it.
std::uint8_t TrackMerger::readsOf(const Sector& sector, const TrackRead* reads, std::int32_t readCount)
{
    std::int32_t counted = 0;
    for (std::int32_t read = 0; read < readCount; ++read) {
        const bool held = ((sector.heldBy >> static_cast<unsigned>(read)) & 1U) != 0;
        const std::uint8_t* unread = reads[read].unreadId;
        const bool cutOff =
            !held && unread != nullptr && std::equal(unread, unread + d88::kSectorIdSize, sector.id);
        counted += cutOff ? 0 : 1;
    }
    return static_cast<std::uint8_t>(counted);
}

// Takes the records of read `read`; false when they overflow the room.
bool TrackMerger::takeRead(const TrackRead& given, std::int32_t read)
{
    const std::uint8_t* seen[kMaxSectors];
    std::int32_t seenCount = 0;
    for (std::int32_t at = 0; at + d88::kSectorHeaderSize <= given.length;) {
        const std::uint8_t* record = given.records + at;
        if (d88::recordSize(record) > given.length - at) {
            break;
        }
        if (seenCount == kMaxSectors) {
            return false;
        }
        const auto place = static_cast<std::int32_t>(std::count_if(
            seen, seen + seenCount, [record](const std::uint8_t* other) { return sameId(other, record); }));
        const std::uint8_t* crc = given.dataCrcs != nullptr ? given.dataCrcs[seenCount] : nullptr;
        const mfm::FieldMend* mend = given.mends != nullptr ? given.mends + seenCount : nullptr;
        seen[seenCount] = record;
        if (!add(record, place, read, crc, mend, seenCount)) {
            return false;
        }
        ++seenCount;
        at += d88::recordSize(record);
    }
    return true;
}

// Writes a sector's record after those written: its chosen read, or the
// bytes rebuilt from its reads; false when it does not fit.
bool TrackMerger::put(const Sector& sector, const TrackRead* reads, std::int32_t readCount,
                      std::uint8_t* dest, std::int32_t capacity, std::int32_t shown, MergeResult& result,
                      SectorReads& tally)
{
    const std::int32_t rebuiltFrom = rebuild(sector);
    const bool made = rebuiltFrom > 0;
    const std::int32_t size = d88::recordSize(sector.chosen);
    if (size > capacity - result.bytes) {
        return false;
    }
    std::uint8_t* to = dest + result.bytes;
    std::memcpy(to, sector.chosen, made ? d88::kSectorHeaderSize : static_cast<std::size_t>(size));
    if (made) {
        std::memcpy(to + d88::kSectorHeaderSize, rebuilt,
                    static_cast<std::size_t>(size - d88::kSectorHeaderSize));
        to[SectorHeader::kStatusOffset] = d88::kStatusNormal;
    }
    to[SectorHeader::kSectorCountOffset] = static_cast<std::uint8_t>(shown & 0xFF);
    to[SectorHeader::kSectorCountOffset + 1] = static_cast<std::uint8_t>((shown >> 8) & 0xFF);
    tally = sector.reads;
    tally.reads = readsOf(sector, reads, readCount);
    tally.rebuilt = static_cast<std::uint8_t>(rebuiltFrom);
    for (std::int32_t read = 0; !made && read < sector.badCount; ++read) {
        if (sector.bad[read] == sector.chosen && !isBadId(sector.chosen)) {
            tally.crcKept = true;
            std::copy(sector.badCrcs[read], sector.badCrcs[read] + 2, tally.dataCrc);
        }
    }
    result.bytes += size;
    return true;
}

MergeResult TrackMerger::merge(const TrackRead* reads, std::int32_t readCount, std::uint8_t* dest,
                               std::int32_t capacity, SectorReads* tallies)
{
    MergeResult result;
    count = 0;
    readCount = std::min(readCount, kMaxReads);
    for (std::int32_t read = 0; read < readCount; ++read) {
        if (!takeRead(reads[read], read)) {
            result.overflow = true;
            return result;
        }
    }
    absorbBadIds();
    for (std::int32_t read = 0; read < readCount; ++read) {
        if (reads[read].unreadId != nullptr && !addUnread(reads[read].unreadId, read)) {
            result.overflow = true;
            return result;
        }
    }
    const auto shown = static_cast<std::int32_t>(
        std::count_if(sectors, sectors + count, [](const Sector& sector) { return !sector.absorbed; }));
    std::int32_t written = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const Sector& sector = sectors[i];
        const bool here = sector.absorbed ? sectors[sector.into].movedTo == i : sector.movedTo < 0;
        const Sector& put = sector.absorbed ? sectors[sector.into] : sector;
        if (here && !this->put(put, reads, readCount, dest, capacity, shown, result, tallies[written++])) {
            result.overflow = true;
            return result;
        }
    }
    result.sectors = written;
    return result;
}
