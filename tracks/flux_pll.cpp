// SPDX-License-Identifier: MIT
#include "flux_pll.h"

namespace flux {

namespace {

// A run of zeros longer than MFM writes (at most three between ones).
constexpr std::int32_t kMostZeros = 3;

// The cells of the data rates of double and high density, and of a double
// density disk in a drive that turns at 360 rpm.
constexpr double kCandidateCells[] = {1000.0, 2000.0 * 300.0 / 360.0, 2000.0};

}  // namespace

bool CellWriter::put(bool one)
{
    if (written >= room) {
        return false;
    }
    const auto mask = static_cast<std::uint8_t>(0x80U >> static_cast<unsigned>(written & 7));
    std::uint8_t& byte = bytes[written >> 3];
    byte = static_cast<std::uint8_t>(one ? (byte | mask) : (byte & ~mask));
    ++written;
    return true;
}

void Pll::start(double cellNs, const PllTuning& tuning)
{
    tuning_ = tuning;
    nominal = cellNs;
    period = cellNs;
    least = cellNs * (1.0 - tuning.range);
    most = cellNs * (1.0 + tuning.range);
    phase = 0;
}

bool Pll::take(double intervalNs, CellWriter& out)
{
    phase += intervalNs;
    if (phase < period / 2) {
        return true;
    }
    std::int32_t zeros = 0;
    for (phase -= period; phase >= period / 2; phase -= period) {
        ++zeros;
        if (!out.put(false)) {
            return false;
        }
    }
    if (!out.put(true)) {
        return false;
    }
    // phase is now the transition's distance from the middle of its cell.
    period += zeros <= kMostZeros ? phase * tuning_.periodGain : (nominal - period) * tuning_.periodGain;
    period = period < least ? least : (period > most ? most : period);
    phase -= phase * tuning_.phaseGain;
    return true;
}

double nominalCell(const double* intervalsNs, std::int32_t count)
{
    double best = kCandidateCells[0];
    double bestError = -1;
    for (const double cell : kCandidateCells) {
        double error = 0;
        for (std::int32_t i = 0; i < count; ++i) {
            // Rounded and compared by hand: the programs need no maths library.
            const double cells = intervalsNs[i] / cell;
            const double nearest =
                cells < 2 ? 2 : (cells > 4 ? 4 : static_cast<double>(static_cast<std::int32_t>(cells + 0.5)));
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
