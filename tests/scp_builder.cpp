// SPDX-License-Identifier: MIT
#include "scp_builder.h"

#include <cmath>
#include <random>
#include <stdexcept>

namespace d88test {

namespace {

// Turns a disk's recorded cells into flux intervals, then packs those as an SCP image. buildScp
// chains the two halves: fluxOfDisk runs sideFlux for each side wanted, and scpOfFlux lays out the
// header, the offset table and the track blocks, with appendFlux coding the values. Both halves
// must be given the same revolution count, or scpOfFlux throws. One Gaussian serves all sides in
// turn, so with jitter on, the order of the sides decides which numbers each gets.
constexpr double kPi = 3.14159265358979323846;
// Also the shortest interval that sideFlux lets through.
constexpr double kTickNs = 25.0;

// Gaussian numbers from a fixed seed, the same on every platform
// (Box-Muller over the engine's own integers).
class Gaussian {
public:
    explicit Gaussian(std::uint32_t seed) : engine(seed) {}
    // Box-Muller gives two numbers a draw; the second is kept for the next call.
    double next()
    {
        if (kept) {
            kept = false;
            return second;
        }
        // The engine gives 32 bits, so adding 1 puts u1 above 0 and up to 1, where the logarithm
        // is finite. u2 may be 0.
        const double u1 = (static_cast<double>(engine()) + 1.0) / 4294967296.0;
        const double u2 = static_cast<double>(engine()) / 4294967296.0;
        const double radius = std::sqrt(-2.0 * std::log(u1));
        second = radius * std::sin(2.0 * kPi * u2);
        kept = true;
        return radius * std::cos(2.0 * kPi * u2);
    }

private:
    std::mt19937 engine;
    double second = 0;
    bool kept = false;
};

bool cellAt(const Bytes& cells, std::size_t i)
{
    // The high bit of a byte comes first: cell 10 is bit 5 of byte 1.
    return ((static_cast<unsigned>(cells[i / 8]) >> (7U - static_cast<unsigned>(i % 8))) & 1U) != 0;
}

// The disk's logical track that a physical side holds, as the recording
// steps, for the damage of one revolution; -1 for none.
int trackOn(int physical, int head, const HfeOptions& options)
{
    if (options.doubleStep) {
        // With double stepping only even cylinders hold a track: physical 6, head 1 gives track 7,
        // and physical 5 gives none.
        return physical % 2 == 1 ? -1 : physical / 2 * 2 + head;
    }
    // With a ghost, two neighbouring cylinders share one track: physical 6 and 7 both give
    // cylinder 3.
    const int cylinder = options.ghost == GhostOdd::none ? physical : physical / 2;
    return cylinder * 2 + head;
}

// The intervals of every revolution of one side.
std::vector<std::vector<double>> sideFlux(const Disk& disk, int physical, int head, const ScpOptions& options,
                                          Gaussian& gaussian)
{
    // 250 kbit/s gives cells of 2000 ns, 500 kbit/s cells of 1000 ns.
    const double cellNs = 2000.0 * 250.0 / options.recording.kbitPerSecond;
    std::vector<std::vector<double>> revolutions;
    // Both run on across revolutions, so the first interval of a later revolution reaches back to
    // the last transition of the one before.
    double time = 0;
    double previous = 0;
    for (int revolution = 0; revolution < options.revolutions; ++revolution) {
        // A fresh copy each time, so that one revolution's damage does not stay for the next.
        HfeOptions recording = options.recording;
        for (const auto& [where, damage] : options.revolutionDamage) {
            if (std::get<2>(where) == revolution &&
                std::get<0>(where) == trackOn(physical, head, recording)) {
                // Replaces damage that the recording already has for the same track and R.
                recording.damage[{std::get<0>(where), std::get<1>(where)}] = damage;
            }
        }
        const Bytes cells = recordedSideCells(disk, physical, head, recording);
        const std::size_t count = cells.size() * 8;
        // The remainder brings an index at 1.0 back to cell 0.
        const auto start = static_cast<std::size_t>(options.indexAt * static_cast<double>(count)) % count;
        // Speeds repeat when there are fewer than revolutions: of two, the third revolution takes
        // the first.
        const double speed =
            options.speeds.empty()
                ? 1.0
                : options.speeds[static_cast<std::size_t>(revolution) % options.speeds.size()];
        std::vector<double> intervals;
        intervals.reserve(count / 2);
        for (std::size_t k = 0; k < count; ++k) {
            const double part = static_cast<double>(k) / static_cast<double>(count);
            // A sinusoid and a gaussian only where asked for: they take most
            // of the time of writing a capture.
            const double wobble =
                options.wobble == 0 ? 1.0 : 1.0 + options.wobble * std::sin(2.0 * kPi * part);
            const double here = speed * (1.0 + options.drift * part) * wobble;
            // Counted in nominal cell time from the index, so speed, drift and wobble do not
            // change which cells fall silent. The count restarts with each revolution, so a
            // silence is cut off at the index.
            const double since = (part - options.silenceAt) * static_cast<double>(count) * cellNs;
            const bool silent = options.silenceAt >= 0 && since >= 0 && since < options.silenceNs;
            if (cellAt(cells, (start + k) % count) && !silent) {
                // Jitter moves the transition but not the running time, so it does not add up. A
                // late transition lengthens its own interval and shortens the next.
                const double at = time + (options.jitterNs == 0 ? 0.0 : gaussian.next() * options.jitterNs);
                // Large jitter can put a transition before the last one; the floor keeps the
                // interval positive.
                intervals.push_back(at - previous > kTickNs ? at - previous : kTickNs);
                previous = at;
            }
            // Silent cells take their time too, so the next interval spans the whole gap. A faster
            // disk has shorter cells: at speed 1.25, 2000 ns become 1600.
            time += cellNs / here;
        }
        revolutions.push_back(std::move(intervals));
    }
    return revolutions;
}

// The flux values of a revolution: ticks, 16 bits big-endian, 0 carrying
// 65,536 to the next. Returns the revolution's ticks in all.
std::uint32_t appendFlux(Bytes& out, const std::vector<double>& intervals, double tickNs,
                         std::uint32_t& values)
{
    std::uint32_t total = 0;
    for (const double interval : intervals) {
        auto ticks = static_cast<std::uint32_t>(std::lround(interval / tickNs));
        // A value of 0 would read as a carry, so the shortest interval is one tick.
        ticks = ticks == 0 ? 1 : ticks;
        // Added before the loop below takes ticks away.
        total += ticks;
        for (; ticks > 65535; ticks -= 65536) {
            out.push_back(0);
            out.push_back(0);
            // The count is of 16-bit words, carries included, as a reader needs it to find the end
            // of the data.
            ++values;
        }
        out.push_back(static_cast<std::uint8_t>(ticks >> 8));
        out.push_back(static_cast<std::uint8_t>(ticks & 0xFF));
        ++values;
    }
    return total;
}

}  // namespace

Bytes scpOfFlux(const FluxSides& sides, const ScpOptions& options)
{
    // Resolution 1 gives ticks of 50 ns.
    const double tickNs = kTickNs * (options.resolution + 1);
    // Bytes 6 and 7, the first and last track, and 12 to 15, the checksum, stay 0 until the tracks
    // are written.
    Bytes out = {'S',
                 'C',
                 'P',
                 options.version,
                 0x80,
                 static_cast<std::uint8_t>(options.revolutions),
                 0,
                 0,
                 options.flags,
                 0,
                 static_cast<std::uint8_t>(options.heads),
                 static_cast<std::uint8_t>(options.resolution),
                 0,
                 0,
                 0,
                 0};
    // The table has one 4-byte offset for each of 168 tracks, so the first track block starts at
    // 688. An entry left 0 is a track not there.
    out.resize(16 + 168 * 4, 0);
    int first = 167;
    int last = 0;
    for (const auto& [side, revolutions] : sides) {
        // Cylinder 40, head 1 is track 81, or 40 by cylinder. By cylinder, both heads get one
        // number and the later would take over the table entry, so give one side only.
        const int number = options.cylinderNumbering ? side.first : side.first * 2 + side.second;
        // The header has a single revolution count, so every side must match it.
        if (number > 167 || static_cast<int>(revolutions.size()) != options.revolutions) {
            throw std::out_of_range("an SCP track");
        }
        first = std::min(first, number);
        last = std::max(last, number);
        const std::size_t header = out.size();
        putLe32(out, 16 + 4 * static_cast<std::size_t>(number), static_cast<std::uint32_t>(header));
        out.insert(out.end(), {'T', 'R', 'K', static_cast<std::uint8_t>(number)});
        // Room for 12 bytes a revolution, ahead of the flux data; they are filled in below, once
        // each length is known.
        out.resize(out.size() + 12 * revolutions.size(), 0);
        for (std::size_t r = 0; r < revolutions.size(); ++r) {
            const std::size_t data = out.size();
            std::uint32_t values = 0;
            const std::uint32_t ticks = appendFlux(out, revolutions[r], tickNs, values);
            putLe32(out, header + 4 + 12 * r, ticks);
            putLe32(out, header + 8 + 12 * r, values);
            // The offset counts from the track's own header, not from the file's start: with two
            // revolutions the first is 4 + 24 = 28.
            putLe32(out, header + 12 + 12 * r, static_cast<std::uint32_t>(data - header));
        }
    }
    out[6] = static_cast<std::uint8_t>(first);
    out[7] = static_cast<std::uint8_t>(last);
    // Sums every byte after the 16-byte header, modulo 2^32, so it must follow the last write to
    // the table and the tracks.
    std::uint32_t sum = 0;
    for (std::size_t i = 16; i < out.size(); ++i) {
        sum += out[i];
    }
    putLe32(out, 12, sum);
    return out;
}

FluxSides fluxOfDisk(const Disk& disk, const ScpOptions& options)
{
    // The highest track number gives the cylinders: 79 makes 40. A disk without tracks still gets
    // one.
    const int diskCylinders = disk.tracks.empty() ? 1 : disk.tracks.rbegin()->first / 2 + 1;
    // The capture's own count wins, then the recording's. Failing both, it comes from the disk,
    // doubled where each of its cylinders takes two physical ones: 40 become 80.
    const int cylinders = options.cylinders > 0             ? options.cylinders
                          : options.recording.cylinders > 0 ? options.recording.cylinders
                          : options.recording.doubleStep || options.recording.ghost != GhostOdd::none
                              ? 2 * diskCylinders
                              : diskCylinders;
    Gaussian gaussian(options.seed);
    FluxSides sides;
    for (int cylinder = 0; cylinder < cylinders; ++cylinder) {
        for (int head = 0; head < 2; ++head) {
            if ((options.heads == 1 && head != 0) || (options.heads == 2 && head != 1)) {
                continue;
            }
            sides[{cylinder, head}] = sideFlux(disk, cylinder, head, options, gaussian);
        }
    }
    return sides;
}

Bytes buildScp(const Disk& disk, const ScpOptions& options)
{
    return scpOfFlux(fluxOfDisk(disk, options), options);
}

}  // namespace d88test
