// SPDX-License-Identifier: MIT
#include "flux_pll.h"

#include <cstring>

namespace flux {

CellWriter::CellWriter(std::uint8_t* dest, std::int32_t capacity)
    : bytes(dest), room(capacity < 0 ? 0 : capacity)
{
    if (bytes != nullptr) {
        // Rounded up to whole bytes, so 9 cells clear 2. putOne only sets bits, so a stale one
        // left here would read as a transition.
        std::memset(bytes, 0, static_cast<std::size_t>(room + 7) / 8);
    }
}

// Must run before take, which divides by the period, 0 until set here.
void Pll::start(double cellNs, const PllTuning& tuning)
{
    const auto units = [](double value) { return nearestWhole(value); };
    nominal = units(cellNs * kTimeUnitsPerNs);
    period = nominal;
    // A cell of 2000 ns with a range of 0.10 holds the period between 460,800 and 563,200 units.
    least = units(cellNs * kTimeUnitsPerNs * (1.0 - tuning.range));
    most = units(cellNs * kTimeUnitsPerNs * (1.0 + tuning.range));
    phaseGain = units(tuning.phaseGain * kGainOne);
    periodGain = units(tuning.periodGain * kGainOne);
    phase = 0;
}

double cellsPerRevolution(const double* intervalsNs, std::int32_t count, double revolutionNs)
{
    double best = kCellsPerRevolution[0];
    double bestError = -1;
    for (const double cells : kCellsPerRevolution) {
        const double cell = revolutionNs / cells;
        double error = 0;
        for (std::int32_t i = 0; i < count; ++i) {
            // Compared by hand: the programs need no maths library.
            const double length = intervalsNs[i] / cell;
            // Lengths outside 2 to 4 are measured from the nearer end: 1 cell costs 1, 6 cells
            // cost 2.
            const double nearest =
                length < 2 ? 2 : (length > 4 ? 4 : static_cast<double>(nearestWhole(length)));
            error += length > nearest ? length - nearest : nearest - length;
        }
        // On equal errors the earlier count stays, so with no intervals the result is 100,000.
        if (bestError < 0 || error < bestError) {
            best = cells;
            bestError = error;
        }
    }
    return best;
}

std::int32_t shownRate(double cellsPerRevolution, double revolutionNs)
{
    // Bits of MFM data a second at one cell a microsecond, in kbit/s.
    constexpr double kCellsToKbit = 500000.0;
    constexpr std::int32_t kRates[] = {250, 300, 500};
    // 100,000 cells in 200,000,000 ns give 250; a length of 0 or less gives 0, shown as 250.
    const double kbit = revolutionNs > 0 ? kCellsToKbit * cellsPerRevolution / revolutionNs : 0;
    std::int32_t rate = kRates[0];
    for (const std::int32_t candidate : kRates) {
        const double off = kbit > candidate ? kbit - candidate : candidate - kbit;
        const double best = kbit > rate ? kbit - rate : rate - kbit;
        // A tie keeps the lower rate: 400 is shown as 300.
        rate = off < best ? candidate : rate;
    }
    return rate;
}

}  // namespace flux
