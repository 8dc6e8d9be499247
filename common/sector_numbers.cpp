// SPDX-License-Identifier: MIT
#include "sector_numbers.h"

#include <cstdio>

#include "d88_format.h"

namespace {

// Finds the run of sector numbers that is usual on a disk, tells whether a track falls short of
// it, and puts the gap into words. usualRun reduces each track to its run through runOf and counts
// equal ones; its result is the yardstick that lacksSome and describeLack measure a track by. A
// first of 0 means no run, which lacksSome accepts and describeLack does not check for. Nothing is
// kept between calls.
constexpr std::int32_t kNumbers = 256;
constexpr std::int32_t kMostTracks = d88::kTrackCount;

// The run that `track` holds exactly, or none; a run from R 0 is none
// (its first would read as no run).
SectorRun runOf(const SectorNumbers& track)
{
    SectorRun run;
    if (track.holds(0)) {
        return run;
    }
    for (std::int32_t r = 1; r < kNumbers; ++r) {
        if (!track.holds(r)) {
            continue;
        }
        // A gap ends the search with no run: for 1, 2, 4, run.last is still 2 when r is 4.
        if (run.first != 0 && r != run.last + 1) {
            return SectorRun{};
        }
        run.first = run.first == 0 ? r : run.first;
        run.last = r;
    }
    return run;
}

// Appends the numbers of [first, last] that are held (or not) as ranges:
// "1-2, 4-6".
void putRanges(const SectorNumbers& track, SectorRun run, bool held, char* text, std::size_t size,
               std::size_t& used)
{
    const char* between = "";
    for (std::int32_t r = run.first; r <= run.last; ++r) {
        if (track.holds(r) != held || used >= size) {
            continue;
        }
        std::int32_t end = r;
        while (end < run.last && track.holds(end + 1) == held) {
            ++end;
        }
        const int wrote = end == r
                              ? std::snprintf(text + used, size - used, "%s%d", between, static_cast<int>(r))
                              : std::snprintf(text + used, size - used, "%s%d-%d", between,
                                              static_cast<int>(r), static_cast<int>(end));
        used += wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
        // snprintf returns the length it wanted, not what fitted, so used can pass size. Set back
        // to size - 1, it leaves room for the terminator alone.
        used = used < size ? used : size - 1;
        between = ", ";
        r = end;
    }
}

}  // namespace

void SectorNumbers::clear()
{
    for (std::uint64_t& word : bits) {
        word = 0;
    }
}

bool SectorNumbers::empty() const
{
    return (bits[0] | bits[1] | bits[2] | bits[3]) == 0;
}

SectorRun usualRun(const SectorNumbers* tracks, std::int32_t count)
{
    SectorRun runs[kMostTracks];
    count = count < kMostTracks ? count : kMostTracks;
    std::int32_t holding = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        // Tracks with a gap or with R 0 have no run but still count here: of 5 holding tracks 3
        // must agree, and 2 of 4 are not enough.
        holding += tracks[i].empty() ? 0 : 1;
        runs[i] = runOf(tracks[i]);
    }
    for (std::int32_t i = 0; i < count; ++i) {
        std::int32_t same = 0;
        for (std::int32_t j = 0; j < count && runs[i].first != 0; ++j) {
            same += runs[j].first == runs[i].first && runs[j].last == runs[i].last ? 1 : 0;
        }
        if (2 * same > holding) {
            return runs[i];
        }
    }
    return SectorRun{};
}

bool lacksSome(const SectorNumbers& track, SectorRun run)
{
    if (run.first == 0) {
        return false;
    }
    std::int32_t held = 0;
    for (std::int32_t r = 0; r < kNumbers; ++r) {
        const bool inside = r >= run.first && r <= run.last;
        if (track.holds(r) && !inside) {
            return false;
        }
        held += track.holds(r) ? 1 : 0;
    }
    const std::int32_t length = run.last - run.first + 1;
    // Nothing outside the run got this far, so held counts only numbers inside it. For a run of
    // 1-16, 15 held is a lack (30 > 16), while 8 held is not (16 > 16 fails).
    return held < length && 2 * held > length;
}

void describeLack(const SectorNumbers& track, SectorRun run, char* text, std::size_t size)
{
    // Must come first: size is unsigned, so size - 1 would wrap round for 0.
    if (size == 0) {
        return;
    }
    text[0] = '\0';
    std::size_t used = 0;
    const auto put = [&](const char* words) {
        const int wrote = std::snprintf(text + used, size - used, "%s", words);
        used += wrote > 0 ? static_cast<std::size_t>(wrote) : 0;
        used = used < size ? used : size - 1;
    };
    put("R ");
    putRanges(track, run, false, text, size, used);
    put(" not found (its other sectors run R ");
    putRanges(track, run, true, text, size, used);
    put(")");
}
