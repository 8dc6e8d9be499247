// SPDX-License-Identifier: MIT
#include "flux_pll.h"

#include <cstring>

namespace flux {

namespace {

// A run of zeros longer than MFM writes (at most three between ones).
constexpr std::int32_t kMostZeros = 3;
// More zeros than any writer holds: the cells of a revolution end there.
constexpr std::int64_t kMaxZerosAtOnce = 1 << 24;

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
            const double nearest =
                length < 2 ? 2 : (length > 4 ? 4 : static_cast<double>(nearestWhole(length)));
            error += length > nearest ? length - nearest : nearest - length;
        }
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
    const double kbit = revolutionNs > 0 ? kCellsToKbit * cellsPerRevolution / revolutionNs : 0;
    std::int32_t rate = kRates[0];
    for (const std::int32_t candidate : kRates) {
        const double off = kbit > candidate ? kbit - candidate : candidate - kbit;
        const double best = kbit > rate ? kbit - rate : rate - kbit;
        rate = off < best ? candidate : rate;
    }
    return rate;
}

}  // namespace flux
