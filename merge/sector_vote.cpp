// SPDX-License-Identifier: MIT
#include "sector_vote.h"

#include <algorithm>
#include <cstring>

#include "field_vote.h"

namespace {

bool sameId(const d88::SectorHeader& a, const d88::SectorHeader& b)
{
    return a.c == b.c && a.h == b.h && a.r == b.r && a.n == b.n;
}

// How many sectors before sector i of the track have its ID.
std::int32_t placeOf(const TrackContents& track, std::int32_t i)
{
    std::int32_t place = 0;
    for (std::int32_t before = 0; before < i; ++before) {
        place += sameId(track.headers[before], track.headers[i]) ? 1 : 0;
    }
    return place;
}

// Where the sector of that ID and place lies on the track, -1 for none.
std::int32_t findSector(const TrackContents& track, const d88::SectorHeader& id, std::int32_t place)
{
    std::int32_t seen = 0;
    for (std::int32_t i = 0; i < track.count; ++i) {
        if (sameId(track.headers[i], id) && seen++ == place) {
            return i;
        }
    }
    return -1;
}

Copy copyOf(const TrackContents& track, std::int32_t i)
{
    if (d88::isErrorStatus(track.headers[i].status)) {
        return Copy::bad;
    }
    return track.reads[i].disagree ? Copy::disagree : Copy::good;
}

bool sameData(const TrackContents& a, std::int32_t i, const TrackContents& b, std::int32_t j)
{
    const std::int32_t size = a.headers[i].dataSize;
    return size == b.headers[j].dataSize &&
           std::memcmp(a.data + a.dataAt[i], b.data + b.dataAt[j], static_cast<std::size_t>(size)) == 0;
}

struct Dumps {
    const TrackContents* const* tracks;
    std::int32_t count;

    bool same(const MergedSector& sector, std::int32_t d, std::int32_t e) const
    {
        return sameData(*tracks[d], sector.at[d], *tracks[e], sector.at[e]);
    }
};

// The good copy that most good copies equal, the earliest on a tie; -1
// when none is good.
std::int32_t majority(const Dumps& dumps, const MergedSector& sector)
{
    std::int32_t winner = -1;
    std::int32_t most = 0;
    for (std::int32_t d = 0; d < dumps.count; ++d) {
        std::int32_t equal = 0;
        for (std::int32_t e = 0; e < dumps.count && sector.copies[d] == Copy::good; ++e) {
            equal += (sector.copies[e] == Copy::good && dumps.same(sector, d, e)) ? 1 : 0;
        }
        if (equal > most) {
            winner = d;
            most = equal;
        }
    }
    return winner;
}

Verdict verdictOf(const MergedSector& sector, std::int32_t dumpCount, bool anyGood)
{
    bool everywhere = true;
    bool disagree = false;
    for (std::int32_t d = 0; d < dumpCount; ++d) {
        everywhere = everywhere && sector.copies[d] == Copy::good;
        disagree = disagree || sector.copies[d] == Copy::disagree;
    }
    if (disagree || sector.differing != 0) {
        return Verdict::conflict;
    }
    if (!anyGood) {
        return Verdict::stillBad;
    }
    return everywhere ? Verdict::goodEverywhere : Verdict::goodInSome;
}

void tallyPairs(const Dumps& dumps, const MergedSector& sector, TrackVote& vote)
{
    for (std::int32_t d = 0; d < dumps.count; ++d) {
        for (std::int32_t e = d + 1; e < dumps.count; ++e) {
            if (sector.copies[d] == Copy::good && sector.copies[e] == Copy::good) {
                ++vote.pairs[d][e].goodInBoth;
                vote.pairs[d][e].differ += dumps.same(sector, d, e) ? 0 : 1;
            }
        }
    }
}

// Finds the copies of the sector at place i of dump d's track and
// decides which is written.
MergedSector judge(const Dumps& dumps, std::int32_t d, std::int32_t i)
{
    MergedSector sector = {};
    const d88::SectorHeader& id = dumps.tracks[d]->headers[i];
    const std::int32_t place = placeOf(*dumps.tracks[d], i);
    for (std::int32_t e = 0; e < dumps.count; ++e) {
        const TrackContents* track = dumps.tracks[e];
        sector.at[e] = track == nullptr ? -1 : findSector(*track, id, place);
        sector.copies[e] = sector.at[e] < 0 ? Copy::missing : copyOf(*track, sector.at[e]);
    }
    const std::int32_t winner = majority(dumps, sector);
    sector.from = winner;
    for (std::int32_t e = 0; e < dumps.count && sector.from < 0; ++e) {
        sector.from = sector.at[e] >= 0 ? e : -1;  // no good copy: the first there is, as it is
    }
    sector.index = sector.at[sector.from];
    for (std::int32_t e = 0; e < dumps.count && winner >= 0; ++e) {
        const bool differs = sector.copies[e] == Copy::good && !dumps.same(sector, e, winner);
        sector.differing = static_cast<std::uint8_t>(sector.differing | (differs ? 1U << e : 0U));
    }
    sector.verdict = verdictOf(sector, dumps.count, winner >= 0);
    return sector;
}

// Whether dump d's copy of a sector failed its data CRC alone and the
// dump kept the CRC it read.
bool keptBadCrc(const Dumps& dumps, const MergedSector& sector, std::int32_t d)
{
    const std::int32_t at = sector.at[d];
    return at >= 0 && dumps.tracks[d]->headers[at].status == d88::kStatusDataCrcError &&
           dumps.tracks[d]->reads[at].crcKept;
}

// Rebuilds a sector good in no dump from the bad copies whose data CRC
// the dumps kept, two or more of the size and mark of the first; marks
// it, written from that first copy's header with the bytes kept in the
// vote, when the CRC then checks.
void rebuildFromCopies(const Dumps& dumps, MergedSector& sector, TrackVote& vote)
{
    std::int32_t first = 0;
    while (first < dumps.count && !keptBadCrc(dumps, sector, first)) {
        ++first;
    }
    if (first == dumps.count) {
        return;
    }
    const d88::SectorHeader& header = dumps.tracks[first]->headers[sector.at[first]];
    const std::uint8_t* data[kMaxDumps];
    const std::uint8_t* crcs[kMaxDumps];
    std::int32_t voters = 0;
    std::uint8_t from = 0;
    for (std::int32_t d = first; d < dumps.count; ++d) {
        const TrackContents* track = dumps.tracks[d];
        const std::int32_t at = sector.at[d];
        if (keptBadCrc(dumps, sector, d) && track->headers[at].dataSize == header.dataSize &&
            track->headers[at].deleted == header.deleted) {
            data[voters] = track->data + track->dataAt[at];
            crcs[voters++] = track->reads[at].dataCrc;
            from = static_cast<std::uint8_t>(from | (1U << static_cast<unsigned>(d)));
        }
    }
    std::int32_t tried = 0;
    if (voters < 2 || header.dataSize + 2 > TrackContents::kMaxBytes - vote.rebuiltBytes ||
        !mfm::voteField(data, crcs, voters, header.dataSize, header.deleted == d88::kDeletedData,
                        vote.rebuilt + vote.rebuiltBytes, tried)) {
        return;
    }
    sector.from = first;
    sector.index = sector.at[first];
    sector.rebuiltFrom = from;
    sector.rebuiltAt = vote.rebuiltBytes;
    sector.verdict = Verdict::goodInSome;
    vote.rebuiltBytes += header.dataSize + 2;
}

// The dump whose order the track takes: the one that read the most good
// sectors of it, the earliest on a tie.
std::int32_t orderingDump(const Dumps& dumps)
{
    std::int32_t best = -1;
    std::int32_t most = -1;
    for (std::int32_t d = 0; d < dumps.count; ++d) {
        const TrackContents* track = dumps.tracks[d];
        std::int32_t good = 0;
        for (std::int32_t i = 0; track != nullptr && i < track->count; ++i) {
            good += copyOf(*track, i) == Copy::good ? 1 : 0;
        }
        if (track != nullptr && good > most) {
            best = d;
            most = good;
        }
    }
    return best;
}

// Whether a dump before this one in the order holds sector i of dump d's
// track.
bool givenBefore(const Dumps& dumps, std::int32_t d, std::int32_t i, const bool (&before)[kMaxDumps])
{
    const TrackContents& track = *dumps.tracks[d];
    const std::int32_t place = placeOf(track, i);
    for (std::int32_t e = 0; e < dumps.count; ++e) {
        if (before[e] && findSector(*dumps.tracks[e], track.headers[i], place) >= 0) {
            return true;
        }
    }
    return false;
}

// Adds the sectors of dump d's track that no dump before it in the order
// gave.
void addSectorsOf(const Dumps& dumps, std::int32_t d, const bool (&before)[kMaxDumps], TrackVote& vote)
{
    const TrackContents& track = *dumps.tracks[d];
    for (std::int32_t i = 0; i < track.count; ++i) {
        if (givenBefore(dumps, d, i, before)) {
            continue;
        }
        MergedSector sector = judge(dumps, d, i);
        if (vote.count == TrackContents::kMaxSectors) {
            vote.overflow = true;
            return;
        }
        if (sector.verdict == Verdict::stillBad) {
            rebuildFromCopies(dumps, sector, vote);
        }
        tallyPairs(dumps, sector, vote);
        vote.sectors[vote.count++] = sector;
    }
}

}  // namespace

void voteTrack(const TrackContents* const* tracks, std::int32_t dumpCount, TrackVote& vote)
{
    vote.count = 0;
    vote.overflow = false;
    vote.claimed = 0;
    vote.rebuiltBytes = 0;
    for (std::int32_t d = 0; d < dumpCount; ++d) {
        const std::int32_t claimed =
            (tracks[d] == nullptr || tracks[d]->count == 0) ? 0 : tracks[d]->headers[0].sectorCount;
        vote.claimed = claimed <= TrackContents::kMaxSectors ? std::max(vote.claimed, claimed) : vote.claimed;
    }
    std::memset(vote.pairs, 0, sizeof vote.pairs);
    const Dumps dumps = {tracks, dumpCount};
    const std::int32_t first = orderingDump(dumps);
    if (first < 0) {
        return;
    }
    bool before[kMaxDumps] = {};
    addSectorsOf(dumps, first, before, vote);
    before[first] = true;
    for (std::int32_t d = 0; d < dumpCount; ++d) {
        if (d != first && tracks[d] != nullptr) {
            addSectorsOf(dumps, d, before, vote);
            before[d] = true;
        }
    }
}
