// SPDX-License-Identifier: MIT
// The bench's flux, from floptool's MFI image of disk A (flux that this
// project's encoder never made), and the count of right piece sectors:
//   flux_images MAKE DISK.mfi DIR   writes into DIR, for each profile P
//     (A: the speed wobbling by 5 % in a sinusoid of one period a
//     revolution; B: by 3 %, five periods a revolution, 2 % slow; C: as A,
//     with peak shift of up to 150 ns; D: as A, one transition in 1,000
//     lost and one in 1,000 spurious) and each jitter sigma of 150, 200,
//     250 and 300 ns (each transition moved on its own, fixed seeds):
//     P-S.mfi and P-S-1.scp, one revolution of the same degraded flux, and
//     P-S-3.scp, three revolutions each degraded afresh; and disk-a-3.scp, three revolutions of the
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
constexpr double kRevolutionNs = 200e6;
constexpr std::size_t kSectorBytes = 256;

// What old disks and drives do to flux, besides the jitter of each
// transition: the spindle's speed wobbling in a sinusoid, a mean speed off
// nominal, neighbouring transitions pushed apart (peak shift), and
// transitions lost or read where there is none.
struct Profile {
    char name;
    double wobble;       // the speed's swing, a part of nominal
    int wobbles;         // its periods a revolution
    double slow;         // the mean speed below nominal, a part of it
    double peakShiftNs;  // the most a transition is pushed from its nearer neighbour
    double lost;         // the chance that a transition is not read
    double spurious;     // the chance that an interval holds a transition more
};

constexpr Profile kProfiles[] = {
    {'A', 0.05, 1, 0.0, 0.0, 0.0, 0.0},
    {'B', 0.03, 5, 0.02, 0.0, 0.0, 0.0},
    {'C', 0.05, 1, 0.0, 150.0, 0.0, 0.0},
    {'D', 0.05, 1, 0.0, 0.0, 0.001, 0.001},
};

// The time at which a spindle of the profile puts a point recorded at
// `nominal` ns after the revolution's start.
double spun(const Profile& profile, double nominal)
{
    const double cycle = kRevolutionNs / profile.wobbles;
    return nominal * (1 + profile.slow) -
           profile.wobble * cycle / (2 * kPi) * std::cos(2 * kPi * nominal / cycle);
}

// Peak shift: a transition closer to one neighbour than to the other is
// pushed from it, by up to the profile's most.
double shifted(const Profile& profile, double before, double after)
{
    return profile.peakShiftNs * (after - before) / std::max(after, before);
}

// Revolutions of each track, each transition at its time as the profile's
// spindle and head put it, moved by jitter; the first revolution's first
// interval from the index.
Sides degrade(const std::map<std::pair<int, int>, d88test::MfiTrack>& tracks, int revolutions, double sigma,
              std::uint32_t seed, const Profile& profile)
{
    std::mt19937 engine(seed);
    std::normal_distribution<double> jitter(0.0, sigma);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    Sides sides;
    for (const auto& [side, track] : tracks) {
        double nominal = 0;  // the time as recorded, from the first index
        double last = 0;
        for (int r = 0; r < revolutions; ++r) {
            std::vector<double> revolution;
            const double start = nominal;
            nominal += r == 0 ? 0 : track.toIndex;
            const std::size_t count = track.intervals.size();
            for (std::size_t i = 0; i < count; ++i) {
                const double interval = track.intervals[i];
                if (profile.spurious > 0 && chance(engine) < profile.spurious) {
                    const double at = spun(profile, nominal - start + interval * chance(engine)) + start;
                    revolution.push_back(std::max(50.0, at - last));
                    last = at;
                }
                nominal += interval;
                if (profile.lost > 0 && chance(engine) < profile.lost) {
                    continue;
                }
                const double next = i + 1 < count ? track.intervals[i + 1] : interval;
                const double at = spun(profile, nominal - start) + start + shifted(profile, interval, next) +
                                  jitter(engine);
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
    for (const Profile& profile : kProfiles) {
        for (const int sigma : {150, 200, 250, 300}) {
            const std::string name = dir + "/" + profile.name + "-" + std::to_string(sigma);
            const auto seed = static_cast<std::uint32_t>(sigma);
            const Sides single = degrade(tracks, 1, sigma, seed, profile);
            d88test::writeFile(name + ".mfi", d88test::writeMfi(image, firstRevolution(single)));
            d88test::writeFile(name + "-1.scp", d88test::scpOfFlux(single, one));
            d88test::writeFile(name + "-3.scp",
                               d88test::scpOfFlux(degrade(tracks, 3, sigma, seed + 1, profile), three));
        }
    }
    d88test::writeFile(dir + "/disk-a-3.scp",
                       d88test::scpOfFlux(degrade(tracks, 3, 50, 1, kProfiles[0]), three));
    d88test::ScpOptions large;
    large.revolutions = 5;
    large.jitterNs = 100;
    large.recording.cylinders = 84;
    d88test::writeFile(dir + "/capture-84-5.scp", d88test::buildScp(d88test::diskA(2), large));
    // The same flux as SCP and as KryoFlux stream files: five revolutions
    // of floptool's flux, and the large capture's.
    d88test::ScpOptions five;
    five.revolutions = 5;
    const Sides fiveRevolutions = degrade(tracks, 5, 50, 2, kProfiles[0]);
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
