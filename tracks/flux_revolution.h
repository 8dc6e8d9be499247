// SPDX-License-Identifier: MIT
// The cells of one revolution of a flux capture, whatever the container
// keeps its flux in (SCP, KryoFlux streams): the PLL locked first on the
// end of the same revolution, then run from the index to the next and on
// into the next revolution as far as a sector runs past the index. The
// same flux gives the same cells from every container.
#ifndef D88CUT_TRACKS_FLUX_REVOLUTION_H
#define D88CUT_TRACKS_FLUX_REVOLUTION_H

#include <cstdint>

#include "flux_pll.h"
#include "mfm_track.h"

namespace flux {

// Cells decoded past the next index: room for a sector of 1024 bytes
// (16,384 cells) whose ID came just before it, with its gaps.
constexpr std::int32_t kCellsPastIndex = 20000;
// Flux values of the next revolution that the cells past the index are
// decoded from, at most: each transition but noise writes two cells at
// least, so these hold those cells on any floppy's flux, and the next
// revolution need not be read whole.
constexpr std::int32_t kValuesPastIndex = kCellsPastIndex;
// Transitions the PLL is run over before the index, from the end of the
// same revolution (the same stretch of the track, one turn later): it
// starts the revolution locked to the speed of that turn.
constexpr std::int32_t kWarmUpValues = 2000;
// Cells shorter or longer than any floppy's, by far: a revolution that
// would give one (no flux, a length of a crafted file) holds no cells.
constexpr double kLeastCellNs = 500;
constexpr double kMostCellNs = 4000;

// Whether a revolution's nominal cell is one of a floppy's.
inline bool isFloppyCell(double cellNs)
{
    return cellNs >= kLeastCellNs && cellNs <= kMostCellNs;
}

// With the PLL of `tuning`. `run(part, from, limit, pll, out)` feeds the
// flux values of the revolution (part 0, `ownValues` of them) or of the
// one after it (part 1), from value `from` on, to the PLL until `limit`
// cells are written; false when the cells ran out first. The cells go to
// cellBytes (mfm::kMaxCells / 8 bytes); false when the revolution alone
// holds more.
template <typename Run>
bool revolutionCells(Run run, std::int32_t ownValues, double cellNs, std::uint8_t* cellBytes,
                     mfm::Cells& cells, const PllTuning& tuning)
{
    Pll pll;
    pll.start(cellNs, tuning);
    CellWriter warmUp(nullptr, mfm::kMaxCells);
    (void)run(0, ownValues > kWarmUpValues ? ownValues - kWarmUpValues : 0, mfm::kMaxCells, pll, warmUp);
    CellWriter out(cellBytes, mfm::kMaxCells);
    if (!run(0, 0, mfm::kMaxCells, pll, out)) {
        return false;
    }
    const std::int32_t revolutionCells = out.count();
    const std::int32_t past = revolutionCells > mfm::kMaxCells - kCellsPastIndex
                                  ? mfm::kMaxCells
                                  : revolutionCells + kCellsPastIndex;
    (void)run(1, 0, past, pll, out);
    cells.bytes = cellBytes;
    cells.count = out.count();
    cells.lsbFirst = false;
    cells.index = 0;
    cells.revolution = revolutionCells > 0 ? revolutionCells : 0;
    return true;
}

}  // namespace flux

#endif
