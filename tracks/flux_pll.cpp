// SPDX-License-Identifier: MIT
#include "flux_pll.h"

#include <cstring>

namespace flux {

namespace {

// A run of zeros longer than MFM writes (at most three between ones).
constexpr std::int32_t kMostZeros = 3;
// More zeros than any writer holds: the cells of a revolution end there.
constexpr std::int64_t kMaxZerosAtOnce = 1 << 24;

// The cells of the data rates of double and high density, and of a double
// density disk in a drive that turns at 360 rpm.
constexpr double kCandidateCells[] = {1000.0, 2000.0 * 300.0 / 360.0, 2000.0};

}  // namespace

CellWriter::CellWriter(std::uint8_t* dest, std::int32_t capacity)
    : bytes(dest), room(capacity < 0 ? 0 : capacity)
{
    if (bytes != nullptr) {
        std::memset(bytes, 0, static_cast<std::size_t>(room + 7) / 8);
    }
}

void Pll::start(double cellNs, const PllTuning& tuning)
{
    const auto units = [](double value) { return nearestWhole(value); };
    nominal = units(cellNs * kTimeUnitsPerNs);
    period = nominal;
    least = units(cellNs * kTimeUnitsPerNs * (1.0 - tuning.range));
    most = units(cellNs * kTimeUnitsPerNs * (1.0 + tuning.range));
    phaseGain = units(tuning.phaseGain * kGainOne);
    periodGain = units(tuning.periodGain * kGainOne);
    phase = 0;
}

bool Pll::take(std::int64_t interval, CellWriter& out)
{
    phase += interval;
    const std::int64_t half = period / 2;
    if (phase < half) {
        return true;
    }
    // The cells the transition lies past: a few, counted one by one; a
    // long gap in the flux (an unformatted stretch, a crafted file) at once.
    std::int64_t zeros = 0;
    for (phase -= period; phase >= half && zeros <= kMostZeros; phase -= period) {
        ++zeros;
    }
    if (phase >= half) {
        const std::int64_t past = (phase - half) / period + 1;
        zeros += past;
        phase -= past * period;
    }
    if (zeros >= kMaxZerosAtOnce || !out.putOne(static_cast<std::int32_t>(zeros))) {
        return false;
    }
    // phase is now the transition's distance from the middle of its cell.
    period += (zeros <= kMostZeros ? phase : nominal - period) * periodGain / kGainOne;
    period = period < least ? least : (period > most ? most : period);
    phase -= phase * phaseGain / kGainOne;
    return true;
}

double nominalCell(const double* intervalsNs, std::int32_t count)
{
    double best = kCandidateCells[0];
    double bestError = -1;
    for (const double cell : kCandidateCells) {
        double error = 0;
        for (std::int32_t i = 0; i < count; ++i) {
            // Compared by hand: the programs need no maths library.
            const double cells = intervalsNs[i] / cell;
            const double nearest = cells < 2 ? 2 : (cells > 4 ? 4 : static_cast<double>(nearestWhole(cells)));
            error += cells > nearest ? cells - nearest : nearest - cells;
        }
        if (bestError < 0 || error < bestError) {
            best = cell;
            bestError = error;
        }
    }
    return best;
}

}  // namespace flux
