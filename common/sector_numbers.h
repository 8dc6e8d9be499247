// SPDX-License-Identifier: MIT
// The sector numbers (R) of a track, against the run of them that the
// disk's tracks usually hold: a track that holds most of that run and
// nothing outside it, but lacks some of it, lost those sectors (a dump
// whose drive missed an ID), where the disk's other tracks lost none.
#ifndef D88CUT_COMMON_SECTOR_NUMBERS_H
#define D88CUT_COMMON_SECTOR_NUMBERS_H

#include <cstddef>
#include <cstdint>

// Which of the 256 numbers a track holds.
class SectorNumbers {
public:
    void clear();
    void add(std::uint8_t r) { bits[r >> 6U] |= std::uint64_t{1} << (r & 63U); }
    bool holds(std::int32_t r) const { return ((bits[r >> 6] >> (r & 63)) & 1U) != 0; }
    bool empty() const;

private:
    std::uint64_t bits[4] = {};
};

// Numbers first to last; first 0 for none.
struct SectorRun {
    std::int32_t first = 0;
    std::int32_t last = 0;
};

// The run that more than half of the tracks that hold a sector hold
// exactly, all of it and nothing else; none when no run is that usual.
// At most a track table's tracks are looked at.
SectorRun usualRun(const SectorNumbers* tracks, std::int32_t count);

// Whether a track lacks numbers of the usual run while holding more than
// half of it and none outside it.
bool lacksSome(const SectorNumbers& track, SectorRun run);

// "R 1 not found (its other sectors run R 2-16)", "R 3, 7-8 not found
// (its other sectors run R 1-2, 4-6, 9-16)", into text (size bytes, cut
// short to fit).
void describeLack(const SectorNumbers& track, SectorRun run, char* text, std::size_t size);

#endif
