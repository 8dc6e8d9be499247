// SPDX-License-Identifier: MIT
#include "sector_index.h"

#include <algorithm>
#include <iterator>

namespace {

constexpr std::int32_t kByteLimit = 0xFF;

// The ID asked for in one word; false when a part of it is no byte, as no
// header can carry it.
bool packWanted(std::int32_t c, std::int32_t h, std::int32_t r, std::int32_t n, std::uint32_t& id)
{
    for (const std::int32_t part : {c, h, r, n}) {
        if (part < 0 || part > kByteLimit) {
            return false;
        }
    }
    id = ChainIndex::packId(static_cast<std::uint32_t>(c), static_cast<std::uint32_t>(h),
                            static_cast<std::uint32_t>(r), static_cast<std::uint32_t>(n));
    return true;
}

}  // namespace

void SectorIndex::clear()
{
    used = 0;
    stretchesUsed = 0;
    walking = -1;
    anyComplete = false;
    std::fill(std::begin(state), std::end(state), State::unknown);
}

bool SectorIndex::holds(std::int32_t track) const
{
    return track >= 0 && track < d88::kTrackCount && state[track] == State::complete;
}

// Some images give several tracks one track's offset (a copy protection,
// or a crafted image); their walks are one walk.
bool SectorIndex::share(std::int32_t track, std::int32_t start)
{
    if (!anyComplete) {
        return false;  // the first track of a disk: most disks read no other
    }
    for (std::int32_t other = 0; other < d88::kTrackCount; ++other) {
        if (state[other] == State::complete && starts[other] == start) {
            starts[track] = start;
            first[track] = first[other];
            count[track] = count[other];
            firstStretch[track] = firstStretch[other];
            stretchCount[track] = stretchCount[other];
            state[track] = State::complete;
            return true;
        }
    }
    return false;
}

void SectorIndex::begin(std::int32_t track, std::int32_t start)
{
    if (kCapacity - used < kMaxWalk) {
        clear();
    }
    walking = track;
    firstsBegin = -1;  // its entries may be written again
    starts[track] = start;
    first[track] = used;
    count[track] = 0;
    firstStretch[track] = stretchesUsed;
    stretchCount[track] = 0;
    state[track] = State::partial;
}

void SectorIndex::add(const d88::SectorHeader& header, std::int32_t offset)
{
    if (walking < 0 || count[walking] >= kMaxWalk) {
        return;
    }
    entries[used] = Entry{ChainIndex::packId(header.c, header.h, header.r, header.n), offset};
    ++used;
    ++count[walking];
}

bool SectorIndex::addStretch(std::int32_t from, std::int32_t to)
{
    if (walking < 0 || stretchesUsed == kMaxStretches) {
        return false;
    }
    stretches[stretchesUsed++] = Stretch{from, to, count[walking]};
    ++stretchCount[walking];
    return true;
}

void SectorIndex::finish(bool complete)
{
    if (walking >= 0) {
        state[walking] = complete ? State::complete : State::partial;
        anyComplete = anyComplete || complete;
        walking = -1;
    }
}

std::int32_t SectorIndex::find(std::int32_t track, std::int32_t c, std::int32_t h, std::int32_t r,
                               std::int32_t n, const ChainIndex& chain)
{
    std::uint32_t id = 0;
    if (track < 0 || track >= d88::kTrackCount || state[track] == State::unknown ||
        !packWanted(c, h, r, n, id)) {
        return -1;
    }
    const Entry* begin = entries + first[track];
    const Entry* end = begin + count[track];
    const Entry* match = nullptr;
    if (count[track] > kScannedUpTo) {
        match = findLong(track, id);
    } else {
        match = std::find_if(begin, end, [id](const Entry& entry) { return entry.id == id; });
        match = match == end ? nullptr : match;
    }
    // A stretch before the entry found, or any when none was, may hold the
    // ID first.
    const std::int32_t before = match == nullptr ? count[track] : static_cast<std::int32_t>(match - begin);
    const Stretch* stretch = stretches + firstStretch[track];
    for (const Stretch* last = stretch + stretchCount[track]; stretch != last && stretch->after <= before;
         ++stretch) {
        const std::int32_t offset = chain.firstOf(id, stretch->from, stretch->to);
        if (offset >= 0) {
            return offset;
        }
    }
    return match == nullptr ? -1 : match->offset;
}

const SectorIndex::Entry* SectorIndex::findLong(std::int32_t track, std::uint32_t id)
{
    if (firstsBegin != first[track] || firstsCount != count[track]) {
        makeFirsts(first[track], count[track]);
    }
    const std::int32_t at = firsts.find(id);
    return at < 0 ? nullptr : entries + at;
}

// Each ID's first entry in storage order; a walk holds at most kMaxWalk
// entries, so the table never fills past half.
void SectorIndex::makeFirsts(std::int32_t begin, std::int32_t walked)
{
    static_assert(KeyIndex::kSlots >= 2 * kMaxWalk, "the table of firsts stays at most half full");
    firsts.clear();
    firstsBegin = begin;
    firstsCount = walked;
    for (std::int32_t i = begin; i < begin + walked; ++i) {
        (void)firsts.put(entries[i].id, i);
    }
}
