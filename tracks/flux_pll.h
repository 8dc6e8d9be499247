// SPDX-License-Identifier: MIT
// The cells of an MFM recording from the times between its flux
// transitions, as a floppy controller's data separator finds them: a
// clock of one cell's length, whose phase and period follow the
// transitions, each transition put in the cell in whose window it falls.
//
// The design is the phase-locked loop of the field's flux decoders. Each
// transition's distance from the middle of its cell (its phase error)
// moves the clock's phase by a part of it, so that jitter of one
// transition moves the windows little, and its period by a smaller part,
// so that a spindle turning a few per cent fast or slow, or drifting
// within a revolution, is followed. The period is
// held within a range around the nominal cell; after a run of zeros
// longer than MFM writes (the clock has slipped, or the track is
// unformatted there) it is drawn back towards the nominal instead.
#ifndef D88CUT_TRACKS_FLUX_PLL_H
#define D88CUT_TRACKS_FLUX_PLL_H

#include <cstdint>

namespace flux {

// The gains and the range, as parts of the error and of the nominal cell.
struct PllTuning {
    double phaseGain;
    double periodGain;
    double range;
};

// A tenth of each phase error taken, a thousandth into the period, within
// 10 % of the nominal cell. The field's common gains (0.6 and 0.05) follow
// each transition so closely that a jitter of a tenth of a cell already
// loses sectors; these, measured on flux with gaussian jitter of 150 to
// 300 ns and a speed off by 3 % or wobbling by 5 % over a revolution,
// read nearly all sectors at 200 ns and four in five at 250 ns, while the
// period still follows the wobble.
constexpr PllTuning kTuning = {0.10, 0.001, 0.10};
// The second reading of a revolution in which a sector failed: under a
// third of the phase gain, which holds the clock steadier through a
// stretch of heavy jitter, as greaseweazle reads a track again with a
// calmer loop. Measured on the bench's degraded flux, it gets most of the
// sectors the first reading loses at 250 to 300 ns.
constexpr PllTuning kSteadyTuning = {0.03, 0.001, 0.10};

// Whether a tuning is kTuning, the one revolutions decoded ahead of the
// reader are decoded with.
inline bool isUsualTuning(const PllTuning& tuning)
{
    return tuning.phaseGain == kTuning.phaseGain && tuning.periodGain == kTuning.periodGain &&
           tuning.range == kTuning.range;
}

// Cells written MSB first into a buffer of the caller's, up to a capacity,
// the buffer cleared first so that a zero costs nothing; with no buffer,
// only counted (a PLL run to lock on before the cells that are kept).
class CellWriter {
public:
    CellWriter(std::uint8_t* dest, std::int32_t capacity);

    // Writes `zeros` zeros and a one; false, with the writer full, when
    // they do not all fit.
    bool putOne(std::int32_t zeros)
    {
        if (zeros >= room - written) {
            written = room;
            return false;
        }
        written += zeros;
        if (bytes != nullptr) {
            bytes[written >> 3] = static_cast<std::uint8_t>(bytes[written >> 3] | (0x80U >> (written & 7)));
        }
        ++written;
        return true;
    }
    std::int32_t count() const { return written; }

private:
    std::uint8_t* bytes;
    std::int32_t room;
    std::int32_t written = 0;
};

// The whole number nearest a value of 0 or more, halves up: rounded by
// hand, as the programs need no maths library.
inline std::int64_t nearestWhole(double value)
{
    const auto whole = static_cast<std::int64_t>(value);
    return value - static_cast<double>(whole) >= 0.5 ? whole + 1 : whole;
}

// Times in the PLL are fixed point: 1/256 ns, in 64 bits, so that a
// transition costs a few integer operations and every platform computes
// the same cells.
constexpr std::int64_t kTimeUnitsPerNs = 256;

class Pll {
public:
    // A clock of the nominal cell length, in nanoseconds.
    void start(double cellNs, const PllTuning& tuning = kTuning);

    // Takes the time to the next transition, in time units: writes the
    // cells up to and including the one it falls in (zeros, then a one).
    // A transition that comes within half a cell of the last is taken as
    // that one; one that falls in the cell after the last one written,
    // where MFM writes none (no two ones side by side), is the cell after
    // that's come early when it lies at the end of that cell's window, and
    // else noise (a dirty disk or a weak head gives such pulses), which
    // writes nothing and leaves the clock as it was. False once the writer
    // is full.
    bool take(std::int64_t interval, CellWriter& out);

private:
    // The gains as parts of 65,536.
    static constexpr std::int64_t kGainOne = 65536;
    // A run of zeros longer than MFM writes (at most three between ones).
    static constexpr std::int32_t kMostZeros = 3;
    // Where in the window of the cell after a one (in hundredths of a cell
    // past its middle) a transition is taken for the next cell's, come
    // early, not for noise: on the bench's degraded flux, 20 to 45 read
    // alike, and far more than noise alone at 250 to 300 ns of jitter.
    static constexpr std::int64_t kEarlyFrom = 40;
    // More zeros than any writer holds: the cells of a revolution end there.
    static constexpr std::int64_t kMaxZerosAtOnce = 1 << 24;

    std::int64_t nominal = 0;
    std::int64_t period = 0;
    std::int64_t least = 0;
    std::int64_t most = 0;
    std::int64_t phase = 0;  // time since the middle of the last cell written
    std::int64_t phaseGain = 0;
    std::int64_t periodGain = 0;
};

// Inline: it is called once a transition, from the readers' loops. The
// cells a transition lies past are counted by comparisons made side by
// side, not one by one in a loop: their number follows the data, so a
// loop's branch is mispredicted at nearly every transition.
inline bool Pll::take(std::int64_t interval, CellWriter& out)
{
    phase += interval;
    const std::int64_t half = period / 2;
    if (phase < half) {
        return true;
    }
    // Cells passed: one, and one more for each further cell's window the
    // transition lies at or past, up to kMostZeros + 1 more.
    const std::int64_t past = phase - half;
    std::int64_t zeros =
        static_cast<std::int64_t>(past >= period) + static_cast<std::int64_t>(past >= 2 * period) +
        static_cast<std::int64_t>(past >= 3 * period) + static_cast<std::int64_t>(past >= 4 * period);
    phase -= (zeros + 1) * period;
    if (phase >= half) {
        // A long gap in the flux (an unformatted stretch, a crafted file),
        // at once.
        const std::int64_t beyond = (phase - half) / period + 1;
        zeros += beyond;
        phase -= beyond * period;
    }
    if (zeros == 0) {
        // In the next cell's window, where MFM writes no one: late in it, a
        // transition of the cell after that come early; else noise.
        if (phase < period * kEarlyFrom / 100) {
            phase += period;  // as if it had not come
            return true;
        }
        zeros = 1;
        phase -= period;
    }
    if (zeros >= Pll::kMaxZerosAtOnce || !out.putOne(static_cast<std::int32_t>(zeros))) {
        return false;
    }
    // phase is now the transition's distance from the middle of its cell.
    period += (zeros <= Pll::kMostZeros ? phase : nominal - period) * periodGain / kGainOne;
    period = period < least ? least : (period > most ? most : period);
    phase -= phase * phaseGain / kGainOne;
    return true;
}

// The cells that one revolution of a track holds, whatever the speed of
// the drive that reads it: a double-density track 100,000 (250 kbit/s at
// 300 rpm, or 300 kbit/s at 360), a high-density one 200,000 (500 kbit/s
// at 300 rpm) or 166,667 (at 360). A revolution's nominal cell is its
// length over these, so that a spindle 15 % slow is followed as well as
// one on time.
constexpr double kCellsPerRevolution[] = {100000.0, 200000.0, 500000.0 / 3.0};

// Which of kCellsPerRevolution a recording holds, from intervals (in
// nanoseconds) of a revolution of revolutionNs: the count in whose cells
// the intervals lie closest to the 2, 3 and 4 cells MFM writes. The
// intervals should come from all over the revolution: a stretch of data
// such as 0xAA (every interval 4 cells at 500 kbit/s, 2 at 250) fits two.
double cellsPerRevolution(const double* intervalsNs, std::int32_t count, double revolutionNs);

// The data rate a capture is said to hold, in kbit/s: of 250, 300 and
// 500, the nearest to what a revolution of that many cells and that
// length measures.
std::int32_t shownRate(double cellsPerRevolution, double revolutionNs);

}  // namespace flux

#endif
