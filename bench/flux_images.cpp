// SPDX-License-Identifier: MIT
// The bench's flux, from floptool's MFI image of disk A (flux that this
// project's encoder never made), and the count of right piece sectors:
//   flux_images MAKE DISK.mfi DIR   writes into DIR, for each jitter sigma
//     of 150, 200, 250 and 300 ns (each transition moved on its own, the
//     speed wobbling by 5 % in a sinusoid of one period a revolution,
//     fixed seeds): degraded-S.mfi and degraded-S-1.scp, one revolution
//     of the same degraded flux, and degraded-S-3.scp, three revolutions
//     each degraded afresh; and disk-a-3.scp, three revolutions of the
//     flux with 50 ns of jitter, for the timed rows; and capture-84-5.scp,
//     five revolutions of 84 cylinders of disk A from the tests' encoder
//     (some 64 MB), for the peak memory; disk-a-5.scp and the folder
//     disk-a-5 of KryoFlux stream files, five revolutions of the same
//     flux, and streams-84-5, the large capture's flux as stream files.
//   flux_images COUNT EXPECTED GOT  prints how many of the 110 sectors of
//     the twelve pieces in directory GOT equal those in EXPECTED.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "expected_pieces.h"
#include "mfi_flux.h"
#include "scp_builder.h"
#include "stream_builder.h"

namespace {

using Sides = std::map<std::pair<int, int>, std::vector<std::vector<double>>>;

constexpr double kPi = 3.14159265358979323846;
constexpr double kWobble = 0.05;
constexpr std::size_t kSectorBytes = 256;

// Revolutions of each track, each transition at its time as the wobbling
// spindle puts it, moved by jitter; the first revolution's first interval
// from the index.
Sides degrade(const std::map<std::pair<int, int>, d88test::MfiTrack>& tracks, int revolutions, double sigma,
              std::uint32_t seed)
{
    std::mt19937 engine(seed);
    std::normal_distribution<double> jitter(0.0, sigma);
    Sides sides;
    for (const auto& [side, track] : tracks) {
        double nominal = 0;  // the time as recorded, from the first index
        double last = 0;
        for (int r = 0; r < revolutions; ++r) {
            std::vector<double> revolution;
            const double start = nominal;
            nominal += r == 0 ? 0 : track.toIndex;
            for (const double interval : track.intervals) {
                nominal += interval;
                const double part = (nominal - start) / 200e6;
                const double at =
                    nominal - kWobble * 200e6 / (2 * kPi) * std::cos(2 * kPi * part) + jitter(engine);
                revolution.push_back(std::max(50.0, at - last));
                last = at;
            }
            sides[side].push_back(std::move(revolution));
        }
    }
    return sides;
}

std::map<std::pair<int, int>, d88test::MfiTrack> firstRevolution(const Sides& sides)
{
    std::map<std::pair<int, int>, d88test::MfiTrack> tracks;
    for (const auto& [side, revolutions] : sides) {
        tracks[side].intervals = revolutions.front();
    }
    return tracks;
}

int make(const char* mfi, const std::string& dir)
{
    const d88test::Bytes image = d88test::readFile(mfi);
    const auto tracks = d88test::readMfi(image);
    d88test::ScpOptions one;
    one.revolutions = 1;
    d88test::ScpOptions three;
    three.revolutions = 3;
    for (const int sigma : {150, 200, 250, 300}) {
        const std::string name = dir + "/degraded-" + std::to_string(sigma);
        const Sides single = degrade(tracks, 1, sigma, static_cast<std::uint32_t>(sigma));
        d88test::writeFile(name + ".mfi", d88test::writeMfi(image, firstRevolution(single)));
        d88test::writeFile(name + "-1.scp", d88test::scpOfFlux(single, one));
        d88test::writeFile(
            name + "-3.scp",
            d88test::scpOfFlux(degrade(tracks, 3, sigma, static_cast<std::uint32_t>(sigma) + 1), three));
    }
    d88test::writeFile(dir + "/disk-a-3.scp", d88test::scpOfFlux(degrade(tracks, 3, 50, 1), three));
    d88test::ScpOptions large;
    large.revolutions = 5;
    large.jitterNs = 100;
    large.recording.cylinders = 84;
    d88test::writeFile(dir + "/capture-84-5.scp", d88test::buildScp(d88test::diskA(2), large));
    // The same flux as SCP and as KryoFlux stream files: five revolutions
    // of floptool's flux, and the large capture's.
    d88test::ScpOptions five;
    five.revolutions = 5;
    const Sides fiveRevolutions = degrade(tracks, 5, 50, 2);
    d88test::writeFile(dir + "/disk-a-5.scp", d88test::scpOfFlux(fiveRevolutions, five));
    d88test::writeStreams(dir + "/disk-a-5", d88test::streamsOfFlux(fiveRevolutions, {}));
    d88test::writeStreams(dir + "/streams-84-5",
                          d88test::streamsOfFlux(d88test::fluxOfDisk(d88test::diskA(2), large), {}));
    return 0;
}

int count(const std::string& expected, const std::string& got)
{
    int right = 0;
    for (const auto& piece : d88test::pieceSpecs()) {
        const d88test::Bytes want = d88test::readFile(expected + "/" + piece.name);
        d88test::Bytes have;
        try {
            have = d88test::readFile(got + "/" + piece.name);
        } catch (const std::exception&) {
            continue;  // not written: none of its sectors is right
        }
        for (std::size_t at = 0; at + kSectorBytes <= want.size(); at += kSectorBytes) {
            right += at + kSectorBytes <= have.size() &&
                             std::memcmp(want.data() + at, have.data() + at, kSectorBytes) == 0
                         ? 1
                         : 0;
        }
    }
    std::printf("%d\n", right);
    return 0;
}

}  // namespace

int main(int argc, char* argv[])
{
    if (argc == 4 && std::strcmp(argv[1], "make") == 0) {
        return make(argv[2], argv[3]);
    }
    if (argc == 4 && std::strcmp(argv[1], "count") == 0) {
        return count(argv[2], argv[3]);
    }
    std::fprintf(stderr, "Usage: flux_images make DISK.mfi DIR | flux_images count EXPECTED GOT\n");
    return 2;
}
