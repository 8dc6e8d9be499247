// SPDX-License-Identifier: MIT
// Writes the fuzzers' seed corpus, built in code by the tests' image
// builder: make_seed_corpus DIR.
#include <map>
#include <string>

#include "d88_builder.h"
#include "hfe_builder.h"
#include "scp_builder.h"
#include "stream_builder.h"

using d88test::Bytes;
using d88test::Disk;

namespace {

// Only the tracks that recognition and the cut list read, to keep the
// seed small enough for quick mutation.
Disk sparseDiskA(std::uint32_t seed)
{
    Disk disk = d88test::diskA(seed);
    for (auto it = disk.tracks.begin(); it != disk.tracks.end();) {
        const int track = it->first;
        const bool wanted = track == 0 || track == 8 || track == 9 || track == 46 || track == 47 ||
                            (track >= 74 && track <= 77);
        it = wanted ? std::next(it) : disk.tracks.erase(it);
    }
    return disk;
}

Disk oddTrack()
{
    Disk disk;
    auto& sectors = disk.tracks[0];
    sectors.push_back(d88test::makeSector(0, 0, 1, 1, d88test::pattern(100, 1)));
    sectors.push_back(d88test::makeSector(0, 0, 1, 1, d88test::pattern(256, 2)));
    sectors.push_back(d88test::makeSector(0, 0, 2, 3, d88test::pattern(1024, 3)));
    sectors.push_back(d88test::makeSector(0, 0, 3, 0, d88test::pattern(128, 4)));
    sectors[1].sectorCount = 0;
    sectors[2].sectorCount = 2;
    sectors[3].dataSizeField = 0xFFFF;
    return disk;
}

Disk hugeFields()
{
    Disk disk = sparseDiskA(5);
    disk.diskSizeField = 0xFFFFFFF0;
    disk.trackEntryOverrides = {{1, 0x80000000}, {2, 0x7FFFFFFF}, {3, 0x2B0}, {163, 0x10}};
    return disk;
}

// Cylinder 0 of disk A (its identification sector), as HFE or HxC MFM,
// small enough for quick mutation.
Disk firstCylinder(std::uint32_t seed)
{
    Disk disk = d88test::diskA(seed);
    disk.tracks.erase(disk.tracks.upper_bound(1), disk.tracks.end());
    return disk;
}

Bytes recorded(int revision, bool opcodes)
{
    d88test::HfeOptions options;
    options.revision = revision;
    options.opcodes = opcodes;
    return d88test::buildHfe(firstCylinder(6), options);
}

// Side 0 of cylinder 0 of disk A as a capture of two revolutions, its
// index inside a sector.
d88test::ScpOptions seedCapture()
{
    d88test::ScpOptions options;
    options.recording.cylinders = 1;
    options.heads = 1;
    options.revolutions = 2;
    options.indexAt = 0.4;
    options.jitterNs = 100;
    return options;
}

// That capture as SCP: some 160 KB, which the SCP target takes whole.
Bytes scpSeed()
{
    return d88test::buildScp(firstCylinder(10), seedCapture());
}

// The same side as a KryoFlux stream file, with Nop and stream
// information blocks among its flux.
Bytes streamSeed()
{
    d88test::StreamOptions stream;
    stream.nopEvery = 500;
    stream.streamInfoEvery = 4000;
    return d88test::streamOfSide(d88test::fluxOfDisk(firstCylinder(10), seedCapture()).at({0, 0}), stream);
}

Bytes truncated(const Disk& disk, std::size_t keep)
{
    Bytes bytes = d88test::buildDisk(disk);
    bytes.resize(std::min(bytes.size(), keep));
    return bytes;
}

// Two images as the merge target takes them: the first one's length in
// four bytes, little-endian, then both.
Bytes pair(const Bytes& first, const Bytes& second)
{
    const auto size = static_cast<std::uint32_t>(first.size());
    Bytes bytes = {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8U),
                   static_cast<std::uint8_t>(size >> 16U), static_cast<std::uint8_t>(size >> 24U)};
    bytes.insert(bytes.end(), first.begin(), first.end());
    bytes.insert(bytes.end(), second.begin(), second.end());
    return bytes;
}

Disk misreadSparse(std::uint32_t seed)
{
    Disk disk = sparseDiskA(seed);
    disk.tracks[46][2].status = 0xB0;
    disk.tracks[46][2].data[5] ^= 0xFF;
    disk.tracks[9].pop_back();
    return disk;
}

std::map<std::string, Bytes> seeds()
{
    Disk shortTable = sparseDiskA(3);
    shortTable.trackTableEntries = 160;
    Disk zeroSize;
    zeroSize.diskSizeField = 0;
    const Bytes sparse = d88test::buildDisk(sparseDiskA(1));
    return {
        {"full-disk-a", d88test::buildDisk(d88test::diskA(7))},
        {"sparse-disk-a", sparse},
        {"three-disks", d88test::concat({d88test::buildDisk(d88test::standardDisk(2)), sparse, sparse})},
        {"160-entry-table", d88test::buildDisk(shortTable)},
        {"odd-track", d88test::buildDisk(oddTrack())},
        {"huge-fields", d88test::buildDisk(hugeFields())},
        {"zero-size-chain", d88test::buildDisk(zeroSize)},
        {"truncated-disk-a", truncated(sparseDiskA(4), 30000)},
        {"short-header", Bytes(600, 0)},
        {"hfe-v1-cylinder-0", recorded(1, false)},
        {"hfe-v3-cylinder-0-opcodes", recorded(3, true)},
        {"hxcmfm-cylinder-0", d88test::buildHxcMfm(firstCylinder(8))},
        {"scp-cylinder-0", scpSeed()},
        {"stream-cylinder-0", streamSeed()},
        {"pair-of-dumps", pair(sparse, d88test::buildDisk(misreadSparse(1)))},
        {"pair-d88-and-hfe", pair(d88test::buildDisk(firstCylinder(6)), recorded(1, false))},
        {"pair-of-other-disks", pair(sparse, d88test::buildDisk(sparseDiskA(9)))},
    };
}

}  // namespace

int main(int argc, char* argv[])
{
    return d88test::writeImageSet(argc, argv, "make_seed_corpus", seeds);
}
