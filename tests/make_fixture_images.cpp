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
    return images;
}

}  // namespace

int main(int argc, char* argv[])
{
    return d88test::writeImageSet(argc, argv, "make_fixture_images", fixtures);
}
