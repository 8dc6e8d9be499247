// SPDX-License-Identifier: MIT
// Writes the images that the page's tests run the native and the
// WebAssembly programs on, made by the tests' image builder:
//   make_fixture_images DIR
#include <map>
#include <string>

#include "d88_builder.h"
#include "hfe_builder.h"
#include "scp_builder.h"
#include "stream_builder.h"

using d88test::Bytes;
using d88test::Disk;

namespace {

// Disk A as a worn dump: track 77 lost, a sector of track 46 cut short and
// one of track 9 read with a data CRC error.
Disk damagedDiskA()
{
    Disk disk = d88test::diskA(3);
    disk.tracks.erase(77);
    d88test::sectorOf(disk, 46, 3).data.resize(128);
    d88test::sectorOf(disk, 9, 5).status = 0xB0;
    return disk;
}

// Disk A as a flux capture of two revolutions, its index inside a sector.
Bytes captured(const d88test::Disk& disk)
{
    d88test::ScpOptions options;
    options.revolutions = 2;
    options.jitterNs = 100;
    options.indexAt = 0.3;
    return d88test::buildScp(disk, options);
}

// The same capture's flux as KryoFlux stream files, in a folder of their own.
void addStreams(std::map<std::string, Bytes>& images, const d88test::Disk& disk)
{
    d88test::ScpOptions options;
    options.revolutions = 2;
    options.jitterNs = 100;
    options.indexAt = 0.3;
    for (auto& [name, bytes] : d88test::streamsOfFlux(d88test::fluxOfDisk(disk, options), {})) {
        images["kryoflux/" + name] = std::move(bytes);
    }
}

// Three HFE reads of one worn disk A, each with data CRC errors where the
// others read right, the first also missing a data field: merged, every
// sector is good. And an HFE of another disk, which they do not merge with.
void addDumps(std::map<std::string, Bytes>& images)
{
    using d88test::Damage;
    const std::map<std::pair<int, int>, Damage> damage[] = {
        {{{9, 5}, Damage::dataBit}, {{46, 3}, Damage::dataBit}, {{75, 3}, Damage::noDataMark}},
        {{{74, 2}, Damage::dataBit}, {{9, 7}, Damage::dataBit}},
        {{{77, 4}, Damage::dataBit}, {{46, 10}, Damage::dataBit}, {{75, 3}, Damage::dataBit}},
    };
    for (int read = 0; read < 3; ++read) {
        d88test::HfeOptions options;
        options.damage = damage[read];
        images["worn-read-" + std::to_string(read + 1) + ".hfe"] =
            d88test::buildHfe(d88test::diskA(1), options);
    }
    // Another disk that shares its first half with disk A, as a sister disk
    // of a program may: too many sectors differ for one disk.
    Disk other = d88test::diskA(1);
    const Disk second = d88test::standardDisk(4);
    for (int track = 40; track < 80; ++track) {
        other.tracks[track] = second.tracks.at(track);
    }
    images["other-disk.hfe"] = d88test::buildHfe(other, d88test::HfeOptions{});
    // Eight reads of disk A in an 80-track drive that recorded 84 cylinders,
    // each track twice: the most a merge takes, each read with a bad sector
    // of its own, in a folder of their own.
    const int pieceTracks[] = {8, 9, 46, 47, 74, 75, 76, 77};
    for (int read = 0; read < 8; ++read) {
        d88test::HfeOptions options;
        options.ghost = d88test::GhostOdd::sameTrack;
        options.cylinders = 84;
        options.damage = {{{pieceTracks[read], read + 1}, Damage::dataBit}};
        images["eight-reads/read-" + std::to_string(read + 1) + ".hfe"] =
            d88test::buildHfe(d88test::diskA(1), options);
    }
}

// Disk A as a capture of three revolutions in each of which a sector of
// OPMDRV fails its data CRC at another bit: rebuilt from the three.
Bytes rebuiltCapture()
{
    d88test::ScpOptions options;
    options.revolutions = 3;
    options.jitterNs = 100;
    options.revolutionDamage[{9, 5, 0}] = d88test::Damage::dataBit;
    options.revolutionDamage[{9, 5, 1}] = d88test::Damage::dataBitLate;
    options.revolutionDamage[{9, 5, 2}] = d88test::Damage::dataCrcBit;
    return d88test::buildScp(d88test::diskA(1), options);
}

// Disk A as a capture of one revolution in which a transition of a
// sector of OPMDRV was lost: mended where its cells show it.
Bytes mendedCapture()
{
    d88test::ScpOptions options;
    options.revolutions = 1;
    options.jitterNs = 100;
    options.recording.damage[{9, 5}] = d88test::Damage::lostTransition;
    return d88test::buildScp(d88test::diskA(1), options);
}

std::map<std::string, Bytes> fixtures()
{
    const Bytes diskA = d88test::buildDisk(d88test::diskA(1));
    std::map<std::string, Bytes> images = {
        {"full-disk-a.d88", diskA},
        {"two-disks.d88", d88test::concat({d88test::buildDisk(d88test::standardDisk(2)), diskA})},
        {"damaged-disk-a.d88", d88test::buildDisk(damagedDiskA())},
        {"no-disk-a.d88", d88test::buildDisk(d88test::standardDisk(4))},
        {"empty.d88", {}},
        {"MA000", diskA},  // named like an output file: d88cut must not write over it
        {"full-disk-a.2d", d88test::buildRaw2d(d88test::diskA(1))},  // a raw 2D image of the same disk
        {"full-disk-a.hfe", d88test::buildHfe(d88test::diskA(1), d88test::HfeOptions{})},  // and an HFE image
        {"full-disk-a.scp", captured(d88test::diskA(1))},                                  // and a capture
    };
    addStreams(images, d88test::diskA(1));
    addDumps(images);
    images["rebuilt.scp"] = rebuiltCapture();
    images["mended.scp"] = mendedCapture();
    return images;
}

}  // namespace

int main(int argc, char* argv[])
{
    return d88test::writeImageSet(argc, argv, "make_fixture_images", fixtures);
}
