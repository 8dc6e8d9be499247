// SPDX-License-Identifier: MIT
// The flux layer's core at the boundaries that no capture reaches on its
// own: the PLL at half a cell and over a long run of zeros, and which
// density a revolution's intervals and length say.
#include <gtest/gtest.h>

#include <vector>

#include "flux_pll.h"

namespace {

constexpr double kCellNs = 2000;
constexpr std::int64_t kPeriod = static_cast<std::int64_t>(kCellNs) * flux::kTimeUnitsPerNs;

// The cells a writer holds, as '0' and '1'.
std::string cellsOf(const std::vector<std::uint8_t>& bytes, std::int32_t count)
{
    std::string text;
    for (std::int32_t i = 0; i < count; ++i) {
        text += ((bytes[static_cast<std::size_t>(i / 8)] >> (7 - i % 8)) & 1) != 0 ? '1' : '0';
    }
    return text;
}

struct Taken {
    bool taken;
    std::string cells;
};

Taken take(const std::vector<std::int64_t>& intervals, std::int32_t room = 64)
{
    flux::Pll pll;
    pll.start(kCellNs);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(room / 8 + 1), 0);
    flux::CellWriter out(bytes.data(), room);
    bool taken = true;
    for (const std::int64_t interval : intervals) {
        taken = taken && pll.take(interval, out);
    }
    return Taken{taken, cellsOf(bytes, out.count())};
}

// A transition less than half a cell after the last is that one again; at
// half a cell it falls in the next cell, where MFM never writes one (no
// two ones are neighbours): noise, which writes no cell and leaves the
// clock as it was, so that the next transition falls where it would
// without it. From 1.4 cells on it is the cell after, come early.
TEST(Pll, ATransitionInTheNextCellIsNoise)
{
    EXPECT_EQ(take({kPeriod / 2 - 1}).cells, "");
    EXPECT_EQ(take({kPeriod / 2}).cells, "");
    EXPECT_EQ(take({kPeriod + kPeriod * 2 / 5 - 1}).cells, "");
    EXPECT_EQ(take({kPeriod + kPeriod * 2 / 5}).cells, "01");
    EXPECT_EQ(take({kPeriod + kPeriod / 2}).cells, "01");
    // Come early, it moves the clock as a transition of its cell does: the
    // next one two cells on falls two cells on.
    EXPECT_EQ(take({kPeriod + kPeriod * 9 / 20, 2 * kPeriod + kPeriod / 20}).cells, "0101");
    EXPECT_EQ(take({2 * kPeriod, 3 * kPeriod, 4 * kPeriod}).cells, "010010001");
    // Just short of the middle between two and three cells: two.
    EXPECT_EQ(take({2 * kPeriod + kPeriod / 2 - 1}).cells, "01");
    // A spurious transition inside a run of zeros, early or late in it, and
    // one just after a one: the cells of the flux without it.
    for (const std::int64_t spurious : {kPeriod / 2, kPeriod, kPeriod + kPeriod / 3}) {
        EXPECT_EQ(take({2 * kPeriod, spurious, 4 * kPeriod - spurious, 3 * kPeriod}).cells, "010001001")
            << spurious;
    }
    EXPECT_EQ(take({2 * kPeriod, kPeriod, kPeriod, 2 * kPeriod}).cells, "010101");
}

// A transition falls in the cell whose window holds it, however many
// cells on: just before the middle between k and k + 1 cells on it is the
// k-th cell, at it the next; past four cells the gap is counted at once.
TEST(Pll, ATransitionFallsInTheCellWhoseWindowHoldsIt)
{
    for (std::int64_t k = 2; k <= 8; ++k) {
        const std::string ones = std::string(static_cast<std::size_t>(k - 1), '0') + "1";
        EXPECT_EQ(take({k * kPeriod + kPeriod / 2 - 1}).cells, ones) << k;
        EXPECT_EQ(take({k * kPeriod + kPeriod / 2}).cells, "0" + ones) << k;
    }
}

// The clock as a plain loop writes it, one cell at a time: what the PLL's
// faster arithmetic must give, cell for cell, on any flux.
std::string referenceCells(const std::vector<std::int64_t>& intervals, std::int32_t room)
{
    const std::int64_t least = kPeriod * 9 / 10;
    const std::int64_t most = kPeriod * 11 / 10;
    const std::int64_t phaseGain = 6554;  // 0.10 of 65,536
    const std::int64_t periodGain = 66;   // 0.001
    std::int64_t period = kPeriod;
    std::int64_t phase = 0;
    std::string cells;
    for (const std::int64_t interval : intervals) {
        phase += interval;
        if (phase < period / 2) {
            continue;
        }
        std::int64_t zeros = -1;
        while (phase >= period / 2) {
            phase -= period;
            ++zeros;
        }
        if (zeros == 0) {
            if (phase < period * 40 / 100) {
                phase += period;
                continue;
            }
            zeros = 1;
            phase -= period;
        }
        if (static_cast<std::int64_t>(cells.size()) + zeros >= room) {
            break;
        }
        cells += std::string(static_cast<std::size_t>(zeros), '0') + "1";
        period += (zeros <= 3 ? phase : kPeriod - period) * periodGain / 65536;
        period = period < least ? least : (period > most ? most : period);
        phase -= phase * phaseGain / 65536;
    }
    return cells;
}

TEST(Pll, GivesThePlainLoopsCells)
{
    std::uint32_t seed = 12345;
    const auto next = [&seed]() {
        seed = seed * 1103515245U + 12345U;
        return seed >> 8;
    };
    for (const std::int64_t spread : {kPeriod / 20, kPeriod / 4, kPeriod / 2}) {
        std::vector<std::int64_t> intervals;
        for (std::int32_t i = 0; i < 20000; ++i) {
            // MFM's 2 to 4 cells, jittered; now and then a pulse of noise or
            // a transition lost (the two intervals as one), rarely a long gap.
            const std::uint32_t kind = next() % 100;
            const std::int64_t cells = kind < 3 ? 0 : (kind < 6 ? 6 : (kind == 6 ? 30 : 2 + next() % 3));
            const std::int64_t jitter = static_cast<std::int64_t>(next() % (2 * spread + 1)) - spread;
            intervals.push_back(cells == 0 ? kPeriod / 3 + jitter / 2 : cells * kPeriod + jitter);
        }
        const std::int32_t room = 100000;
        EXPECT_EQ(take(intervals, room).cells, referenceCells(intervals, room)) << spread;
    }
}

// A gap longer than MFM writes is counted whole, and the clock is drawn
// back to the nominal cell over it, not moved by the gap's phase: the
// cells after it fall where they would without it.
TEST(Pll, ARunOfZerosKeepsTheClock)
{
    const Taken gap = take({2 * kPeriod, 40 * kPeriod + kPeriod / 3, 2 * kPeriod, 2 * kPeriod}, 128);
    EXPECT_TRUE(gap.taken);
    EXPECT_EQ(gap.cells, "01" + std::string(39, '0') + "1" + "0101");
}

// A gap longer than the room left fills the writer and ends the cells.
TEST(Pll, AGapPastTheRoomEndsTheCells)
{
    const Taken full = take({2 * kPeriod, 100 * kPeriod}, 64);
    EXPECT_FALSE(full.taken);
    EXPECT_EQ(full.cells.size(), 64U);
}

// The writer takes cells up to its room exactly and no more: the cell
// past it is refused, and the byte after its buffer is never written (a
// revolution of 262,145 cells is one too many, not one byte more).
TEST(CellWriter, TakesItsRoomAndNotACellMore)
{
    std::vector<std::uint8_t> bytes(3, 0xEE);
    flux::CellWriter out(bytes.data(), 16);
    EXPECT_TRUE(out.putOne(14));
    EXPECT_TRUE(out.putOne(0));
    EXPECT_EQ(out.count(), 16);
    EXPECT_FALSE(out.putOne(0));
    EXPECT_EQ(out.count(), 16);
    EXPECT_EQ(bytes[0], 0x00);
    EXPECT_EQ(bytes[1], 0x03);
    EXPECT_EQ(bytes[2], 0xEE);
    flux::CellWriter full(bytes.data(), 8);
    EXPECT_FALSE(full.putOne(8));
    EXPECT_EQ(bytes[1], 0x03);  // past its room: neither cleared nor written
}

// Intervals of 2, 3 and 4 cells of a revolution's length over one of the
// counts: that count, at any speed; 0xAA data alone (every interval 4
// cells of 500 kbit/s) fits 250 kbit/s too, which the sample of a whole
// revolution settles.
TEST(CellsPerRevolution, IsTheCountTheIntervalsFit)
{
    struct Case {
        double cells;  // of the recording, a revolution
        double rpm;
        std::vector<double> lengths;  // in cells
        double expected;
    };
    const std::vector<double> mixed = {2, 3, 4, 2, 2, 3, 4, 3, 2, 2};
    for (const Case& c : {Case{100000, 300, mixed, 100000}, Case{100000, 255, mixed, 100000},
                          Case{100000, 360, mixed, 100000}, Case{200000, 300, mixed, 200000},
                          Case{200000, 270, mixed, 200000}, Case{500000.0 / 3.0, 360, mixed, 500000.0 / 3.0},
                          Case{200000, 300, {4, 4, 4, 4}, 100000}}) {
        const double revolutionNs = 60e9 / c.rpm;
        const double cellNs = revolutionNs / c.cells;
        std::vector<double> intervals;
        for (const double length : c.lengths) {
            intervals.push_back(length * cellNs);
        }
        EXPECT_EQ(flux::cellsPerRevolution(intervals.data(), static_cast<std::int32_t>(intervals.size()),
                                           revolutionNs),
                  c.expected)
            << c.cells << " cells at " << c.rpm << " rpm";
    }
}

}  // namespace
